#pragma once

#include <QString>

namespace recovery {

// The work root: the private temporary folder followed by "MthTemp". Computed afresh at every
// call; empty when there is no private folder (callers then refuse to repair).
QString GetWorkRoot();

// The work folder of the file with list text `listText` at list index `index`: the work root, a
// separator, the file name part of the list text and the index in decimal.
QString MakeWorkFolderPath(const QString& listText, int index);

// Deletes every file and folder below `folder`; the folder itself stays. Symbolic links are
// removed, never followed. Failures are ignored; the walk goes on.
void DeleteFolderTree(const QString& folder);

// Deletes the tree and removes the folder itself. Failures are ignored. A caller that shows a
// picture from the folder lets go of it first.
void RemoveWorkTree(const QString& folder);

} // namespace recovery
