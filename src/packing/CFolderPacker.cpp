#include "packing/CFolderPacker.h"

#include "workfolder/AtomicFileWriter.h"
#include "workfolder/NativePath.h"
#include "zipkit/ZipWriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace recovery {

namespace {
    QString WithoutTrailingSeparators(QString path)
    {
        while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator())))
            path.chop(1);
        return path;
    }

    PackedFile::Result ResultOf(const zipkit::Status& status)
    {
        switch (status.GetKind()) {
        case zipkit::Status::Kind::Ok:
            return PackedFile::Result::Added;
        case zipkit::Status::Kind::NotReached:
            return PackedFile::Result::NotReached;
        case zipkit::Status::Kind::WriteFailed:
            return PackedFile::Result::Failed;
        default:
            return PackedFile::Result::Skipped;
        }
    }

    // The system's message, or what failed when the system gave none.
    QString ReasonOf(const zipkit::Status& status)
    {
        const QString system = status.SystemText();
        return system.isEmpty() ? status.Text() : system;
    }
}

PackOutcome CFolderPacker::PackFolder(
    const QString& rootFolder, const QString& targetFile, std::stop_token stop, const Progress& progress)
{
    PackOutcome outcome;

    // Temporaries that a killed save of ours left in this folder go first.
    const QString targetFolder = QFileInfo(targetFile).absolutePath();
    AtomicFileWriter::RemoveAbandonedTemporaries(targetFolder);

    // The archive is written into a file with no name (or a locked temporary one) beside the
    // target and put in place only when it is complete.
    AtomicFileWriter output(targetFile, true);
    output.SetDurable(true);
    if (!output.Open()) {
        outcome.systemReason = output.ErrorText();
        return outcome;
    }
    zipkit::ZipArchiveHandle* archive = nullptr;
    const zipkit::Status created = zipkit::CreateZipArchiveOn(&archive, output.Descriptor());
    if (!created.IsOk()) {
        outcome.systemReason = ReasonOf(created);
        return outcome; // the writer discards its file
    }
    const QString root = WithoutTrailingSeparators(rootFolder);
    m_rootLength = int(root.size());
    m_queued.clear();
    AddFolderToZip(root, archive);
    for (zipkit::ZipSource& source : m_queued)
        if (m_storedEntries.contains(QString(source.entryName).replace(QLatin1Char('\\'), QLatin1Char('/'))))
            source.stored = true;
    if (m_mimetypeFirst)
        PutMimetypeFirst();

    const int total = int(m_queued.size());
    const std::vector<zipkit::Status> results
        = zipkit::AddFilesToZip(archive, m_queued, stop, [&](std::size_t index, const zipkit::Status&) {
              if (progress)
                  progress(int(index) + 1, total);
          });
    for (std::size_t i = 0; i < m_queued.size(); ++i)
        outcome.files.push_back({ m_queued[i].entryName, m_queued[i].sourcePath, ResultOf(results[i]), results[i] });
    m_queued.clear();
    outcome.stopped = outcome.Count(PackedFile::Result::NotReached) > 0 && stop.stop_requested();

    const zipkit::Status closed = zipkit::CloseZipArchive(archive);
    if (!closed.IsOk()) {
        outcome.systemReason = ReasonOf(closed);
        return outcome;
    }
    // A name the kit cannot store leaves that one file out, as the kit always has; any other file
    // that did not go in would make the archive lose what was recovered.
    if (outcome.Count(PackedFile::Result::Added) + int(outcome.NamesLeftOut().size()) != total)
        return outcome;
    if (!output.Commit()) {
        outcome.systemReason = output.ErrorText();
        return outcome;
    }
    outcome.complete = true;
    return outcome;
}

void CFolderPacker::PutMimetypeFirst()
{
    const auto mimetype = std::find_if(m_queued.begin(), m_queued.end(),
        [](const zipkit::ZipSource& s) { return s.entryName == QLatin1String("mimetype"); });
    if (mimetype == m_queued.end())
        return;
    zipkit::ZipSource first = *mimetype;
    first.stored = true;
    m_queued.erase(mimetype);
    m_queued.insert(m_queued.begin(), first);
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
        if (item.isSymLink())
            continue; // never packs what lies outside the work folder
        if (item.isDir()) {
            AddFolderToZip(fullPath, archive);
            continue;
        }
        m_queued.push_back({ fullPath.mid(m_rootLength + 1), fullPath });
    }
}

} // namespace recovery
