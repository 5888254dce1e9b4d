#pragma once

#include <QString>

namespace jobs {

class ViewOperations;

// A picture is a file whose name ends, behind its last ".", in jpg, bmp, png, gif, emf or jpeg
// (any letter case). Only the name counts, never the folders above it.
bool IsPictureName(const QString& fileName);

// Pictures that could not be copied, and the reason the first one gave.
struct MediaCopyFailures {
    int count = 0;
    QString reason;
};

// Copies every picture below `workFolder` straight into `mediaFolder` (no subfolders; a later
// picture of the same name replaces an earlier one), each with the mode of the user's new files.
// A failed copy does not end the walk; `failures` counts them. Returns 1 when the walk ran
// through, 0 when an unexpected failure ended it. `copied` counts the copies made.
int CopyMediaFiles(const QString& workFolder, const QString& mediaFolder, int* copied = nullptr,
    MediaCopyFailures* failures = nullptr);

// Shows the first picture below `folder` (depth first, name order) in the preview pane and sets
// `pictureFound`; every level stops as soon as the flag reads 1. Returns 1 when a picture was
// shown, else 0. Interface thread.
int FindFirstPicture(const QString& folder, int& pictureFound, ViewOperations& view);

} // namespace jobs
