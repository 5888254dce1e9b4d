#pragma once

#include <QString>

namespace recovery {
class EncryptedPartOpener;
}

namespace jobs {

class ViewOperations;

// A picture is a file whose name ends, behind its last ".", in jpg, bmp, png, gif, emf or jpeg
// (any letter case). Only the name counts, never the folders above it.
bool IsPictureName(const QString& fileName);

// Pictures that could not be copied, and the reason the first one gave; and the encrypted pictures
// of a protected document that were not copied because no password, or a wrong one, was given, or
// because they cannot be decrypted.
struct MediaCopyFailures {
    int count = 0;
    QString reason;
    int withoutPassword = 0;
    int wrongPassword = 0;
    int undecryptable = 0;
};

// Copies every picture below `workFolder` straight into `mediaFolder` (no subfolders; a later
// picture of the same name replaces an earlier one), each with the mode of the user's new files.
// A picture that `opener` (the manifest of a protected document) says is encrypted is written
// decrypted, its plain bytes going to the media folder only, never to the work folder; without the
// password, or with a wrong one, it is not copied. A failed copy does not end the walk; `failures`
// counts them. Returns 1 when the walk ran through, 0 when an unexpected failure ended it. `copied`
// counts the copies made.
int CopyMediaFiles(const QString& workFolder, const QString& mediaFolder, int* copied = nullptr,
    MediaCopyFailures* failures = nullptr, const recovery::EncryptedPartOpener* opener = nullptr);

// Shows the first picture below `folder` (depth first, name order) in the preview pane and sets
// `pictureFound`; every level stops as soon as the flag reads 1. Returns 1 when a picture was
// shown, else 0. Interface thread.
int FindFirstPicture(const QString& folder, int& pictureFound, ViewOperations& view);

} // namespace jobs
