/*
 * Walks a work folder depth first, either to copy its pictures into one flat media folder or to
 * show the first one found. Both walks share the same folder listing and the same name test, so
 * they meet pictures in the same order. While copying, a picture the opener reports as encrypted
 * takes a decrypting path and the rest are plain file copies. Results travel through counters and
 * a flag that the caller owns and the recursion passes down.
 */
#include "jobs/PictureWalks.h"

#include "document/EncryptedPartOpener.h"
#include "jobs/ViewOperations.h"
#include "workfolder/NativePath.h"
#include "workfolder/UserFileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace jobs {

namespace {
    QFileInfoList ListFolder(const QString& folder)
    {
        // Links are left alone: a work folder only ever holds what the extraction wrote.
        return QDir(folder).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
            QDir::Name | QDir::IgnoreCase);
    }
}

bool IsPictureName(const QString& fileName)
{
    // The part behind the last dot decides: "a.png.bak" gives "bak" and fails, while ".PNG" has
    // its dot at 0, gives "png" and passes.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ext = fileName.mid(dot + 1).toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("bmp") || ext == QLatin1String("png")
        || ext == QLatin1String("gif") || ext == QLatin1String("emf") || ext == QLatin1String("jpeg");
}

namespace {
    void NoteFailure(MediaCopyFailures* failures, const QString& reason)
    {
        // The old count is compared, so only the first failure stores its reason; later ones just
        // raise the count.
        if (failures && failures->count++ == 0)
            failures->reason = reason;
    }

    // An encrypted picture, decrypted on its way from the work folder to the media folder.
    void CopyDecrypted(const QString& source, const QString& target, const QString& fullPath,
        const recovery::EncryptedPartOpener& opener, int* copied, MediaCopyFailures* failures)
    {
        // Stands in when the caller passed no counters, so the increments below need no null
        // check.
        MediaCopyFailures ignored;
        MediaCopyFailures& notCopied = failures ? *failures : ignored;
        if (!opener.HasPassword()) {
            ++notCopied.withoutPassword;
            return;
        }
        QFile ciphertext(source);
        if (!ciphertext.open(QIODevice::ReadOnly)) {
            NoteFailure(failures, ciphertext.errorString());
            return;
        }
        // Checked before readAll, so an oversized file is never loaded into memory.
        if (ciphertext.size() > recovery::EncryptedPartOpener::kMaxPart) {
            ++notCopied.undecryptable;
            return;
        }
        const recovery::OpenedPart opened = opener.Open(fullPath, ciphertext.readAll());
        if (opened.result == recovery::OpenedPartResult::WrongPassword) {
            ++notCopied.wrongPassword;
            return;
        }
        if (opened.result != recovery::OpenedPartResult::Opened) {
            ++notCopied.undecryptable;
            return;
        }
        QFile::remove(target);
        QSaveFile out(target);
        // The order matters: commit runs only after every byte was written, and until then nothing
        // appears under the target name.
        if (!out.open(QIODevice::WriteOnly) || out.write(opened.plain) != opened.plain.size() || !out.commit()) {
            NoteFailure(failures, out.errorString());
            return;
        }
        recovery::GiveUserFileMode(QFile::encodeName(target).constData());
        if (copied)
            ++*copied;
    }

    // `root` stays the same at every level while `folder` descends; with root "/w", the file
    // "/w/Pictures/a.png" is looked up as "Pictures/a.png".
    int CopyPictures(const QString& root, const QString& folder, const QString& mediaFolder, int* copied,
        MediaCopyFailures* failures, const recovery::EncryptedPartOpener* opener)
    {
        for (const QFileInfo& item : ListFolder(folder)) {
            const QString path = recovery::JoinPath(folder, item.fileName());
            if (item.isDir()) {
                CopyPictures(root, path, mediaFolder, copied, failures, opener);
                continue;
            }
            if (!IsPictureName(item.fileName()))
                continue;
            const QString target = recovery::JoinPath(mediaFolder, item.fileName());
            // The manifest names parts relative to the package's root, with "/".
            const QString fullPath = QDir::fromNativeSeparators(QDir(root).relativeFilePath(path));
            if (opener && opener->IsEncrypted(fullPath)) {
                CopyDecrypted(path, target, fullPath, *opener, copied, failures);
                continue;
            }
            // QFile::copy refuses to overwrite, so a picture of the same name copied earlier has
            // to go first.
            QFile::remove(target);
            QFile source(path);
            if (source.copy(target)) {
                recovery::GiveUserFileMode(QFile::encodeName(target).constData());
                if (copied)
                    ++*copied;
            } else {
                NoteFailure(failures, source.errorString());
            }
        }
        // Failed copies show only in the counters; the result is 1 regardless.
        return 1;
    }
}

int CopyMediaFiles(const QString& workFolder, const QString& mediaFolder, int* copied, MediaCopyFailures* failures,
    const recovery::EncryptedPartOpener* opener)
{
    return CopyPictures(workFolder, workFolder, mediaFolder, copied, failures, opener);
}

int FindFirstPicture(const QString& folder, int& pictureFound, ViewOperations& view)
{
    // Files and folders are sorted together by name, so a folder "a" is searched before a file
    // "b.png".
    for (const QFileInfo& item : ListFolder(folder)) {
        // Ends this level once a nested call has set the flag. A caller must not pass in 1, or
        // nothing is shown and 1 is still returned.
        if (pictureFound == 1)
            break;
        const QString path = recovery::JoinPath(folder, item.fileName());
        if (item.isDir()) {
            FindFirstPicture(path, pictureFound, view);
        } else if (IsPictureName(item.fileName())) {
            view.ShowPreview(path, kPreviewNothing);
            pictureFound = 1;
            break;
        }
    }
    return pictureFound == 1 ? 1 : 0;
}

} // namespace jobs
