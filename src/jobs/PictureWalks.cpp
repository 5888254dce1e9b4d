#include "jobs/PictureWalks.h"

#include "jobs/ViewOperations.h"
#include "workfolder/NativePath.h"
#include "workfolder/UserFileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ext = fileName.mid(dot + 1).toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("bmp") || ext == QLatin1String("png")
        || ext == QLatin1String("gif") || ext == QLatin1String("emf") || ext == QLatin1String("jpeg");
}

int CopyMediaFiles(const QString& workFolder, const QString& mediaFolder, int* copied, MediaCopyFailures* failures)
{
    for (const QFileInfo& item : ListFolder(workFolder)) {
        const QString path = recovery::JoinPath(workFolder, item.fileName());
        if (item.isDir()) {
            CopyMediaFiles(path, mediaFolder, copied, failures);
        } else if (IsPictureName(item.fileName())) {
            const QString target = recovery::JoinPath(mediaFolder, item.fileName());
            QFile::remove(target);
            QFile source(path);
            if (source.copy(target)) {
                recovery::GiveUserFileMode(QFile::encodeName(target).constData());
                if (copied)
                    ++*copied;
            } else if (failures) {
                if (failures->count++ == 0)
                    failures->reason = source.errorString();
            }
        }
    }
    return 1;
}

int FindFirstPicture(const QString& folder, int& pictureFound, ViewOperations& view)
{
    for (const QFileInfo& item : ListFolder(folder)) {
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
