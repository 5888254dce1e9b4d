#pragma once

#include <QString>
#include <QStringList>

#include <stop_token>

namespace recovery {

// The work root: the private temporary folder followed by "MthTemp". Computed afresh at every
// call; empty when there is no private folder (callers then refuse to repair).
QString GetWorkRoot();

// The work folder of the file with list text `listText` at list index `index`: the work root, a
// separator, the file name part of the list text and the index in decimal.
QString MakeWorkFolderPath(const QString& listText, int index);

// Deletes every file and folder below `folder`; the folder itself stays. Symbolic links are
// removed, never followed. Failures are ignored; the walk goes on. On POSIX the walk works on
// folder descriptors (openat, unlinkat) and the types the listing gives, as fast as `rm -rf`;
// a stop request ends it between two entries, leaving the rest.
void DeleteFolderTree(const QString& folder, std::stop_token stop = {});

// Deletes the tree and removes the folder itself. Failures are ignored. A caller that shows a
// picture from the folder lets go of it first.
void RemoveWorkTree(const QString& folder, std::stop_token stop = {});

// Renames `folder` into `into` (default: the private folder) under a name of the form
// "trash-<random>" that no command uses, so its path is free at once and the tree can be deleted
// later, off the interface thread. Returns the new path; empty when there is nothing there (or a
// link, or a file) or the rename is refused, in which case `folder` is left as it was.
QString MoveAside(const QString& folder, const QString& into = QString());

// True for a name MoveAside() gives: such a folder is only ever waiting to be deleted.
bool IsMovedAsideName(const QString& name);

} // namespace recovery
