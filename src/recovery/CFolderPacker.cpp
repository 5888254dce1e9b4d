/*
 * Packs the files below a folder into a zip archive that replaces the target only when it is
 * complete. PackFolder reserves a temporary name, has the kit create the archive there, lets
 * AddFolderToZip collect the files in m_queued and hands over the whole queue at once.
 * m_rootLength must be set before the walk, because the entry names are cut from the full paths
 * with it. On an early return the reservation's destructor removes the temporary.
 */
#include "recovery/CFolderPacker.h"

#include "recovery/AtomicFileWriter.h"
#include "recovery/NativePath.h"
#include "recovery/SystemError.h"
#include "zipkit/ZipWriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace recovery {

namespace {
    QString WithoutTrailingSeparators(QString path)
    {
        while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator())))
            path.chop(1);
        return path;
    }
}

bool CFolderPacker::PackFolder(const QString& rootFolder, const QString& targetFile)
{
    m_errorText.clear();
    m_filesSkipped = 0;

    // Reserve a unique name beside the target; the kit then writes the archive into it.
    AtomicFileWriter reservation(targetFile);
    if (!reservation.Open()) {
        m_errorText = reservation.ErrorText();
        return false;
    }
    const QString temporary = reservation.TemporaryPath();
    reservation.ReleaseForOtherWriter();

    // Cleared so that a stale value is not reported as the reason for the kit's failure; if it
    // stays 0, EIO stands in.
    errno = 0;
    zipkit::ZipArchiveHandle* archive = zipkit::CreateZipArchive(temporary);
    if (!archive) {
        m_errorText = SystemErrorText(errno ? errno : EIO);
        return false; // the reservation removes its file
    }
    const QString root = WithoutTrailingSeparators(rootFolder);
    m_rootLength = int(root.size());
    m_queued.clear();
    AddFolderToZip(root, archive);
    if (m_mimetypeFirst) {
        const auto mimetype = std::find_if(m_queued.begin(), m_queued.end(),
            [](const zipkit::ZipSource& s) { return s.entryName == QLatin1String("mimetype"); });
        if (mimetype != m_queued.end()) {
            // Copied before the erase, which invalidates the iterator; the other entries keep
            // their order behind it.
            zipkit::ZipSource first = *mimetype;
            first.stored = true;
            m_queued.erase(mimetype);
            m_queued.insert(m_queued.begin(), first);
        }
    }
    std::vector<int> results;
    zipkit::AddFilesToZip(archive, m_queued, &results);
    m_filesSkipped = int(std::count(results.begin(), results.end(), 0));
    m_queued.clear();
    errno = 0;
    // Closed before the skipped files are judged, so that the handle is given back on that path
    // too.
    const bool closed = zipkit::CloseZipArchive(archive) == 1;
    if (!closed) {
        m_errorText = SystemErrorText(errno ? errno : EIO);
        return false;
    }
    if (m_filesSkipped > 0) {
        m_errorText = QStringLiteral("%1 file(s) of the repaired document could not be read").arg(m_filesSkipped);
        return false;
    }
    if (!reservation.Commit()) {
        m_errorText = reservation.ErrorText();
        return false;
    }
    return true;
}

void CFolderPacker::AddFolderToZip(const QString& folder, zipkit::ZipArchiveHandle* archive)
{
    const QDir dir(folder);
#ifdef _WIN32
    const QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
#else
    // Only regular files: a pipe or a device would block or never end.
    const QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
#endif
    const QFileInfoList items = dir.entryInfoList(filters, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& item : items) {
        const QString fullPath = JoinPath(folder, item.fileName());
        // Tested before isDir(), which follows links and would lead the walk into a linked folder.
        if (item.isSymLink())
            continue; // never packs what lies outside the work folder
        if (item.isDir()) {
            AddFolderToZip(fullPath, archive);
            continue;
        }
        // With the root "/tmp/w" the length is 6, and mid(7) turns "/tmp/w/Pictures/a.png" into
        // "Pictures/a.png"; the + 1 skips the separator.
        m_queued.push_back({ fullPath.mid(m_rootLength + 1), fullPath });
    }
}

} // namespace recovery
