#include "packing/CFolderPacker.h"

#include "packing/FolderWalk.h"
#include "workfolder/AtomicFileWriter.h"
#include "workfolder/NativePath.h"
#include "zipkit/ZipWriter.h"

#include <QDir>
#include <QFileInfo>

#include <deque>
#include <mutex>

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
    // Two walks, the first only counting: the progress needs the total, and no list of the files
    // is kept.
    const int total = int(FolderWalk::CountFiles(root));
    outcome.total = total;
    FolderWalk walk(root);
    const bool mimetypeFirst = m_mimetypeFirst && walk.PutFirst(QStringLiteral("mimetype"));
    bool first = true;
    // The sources handed over and not yet reported, oldest first: reports come in the same order.
    // Handed over on a worker thread, reported on the writing thread.
    std::deque<zipkit::ZipSource> window;
    std::mutex windowLock;
    const auto next = [&](zipkit::ZipSource& source) {
        QString entryName, sourcePath;
        if (!walk.Next(entryName, sourcePath))
            return false;
        source.entryName = entryName;
        source.sourcePath = sourcePath;
        source.stored = (first && mimetypeFirst)
            || m_storedEntries.contains(QString(entryName).replace(QLatin1Char('\\'), QLatin1Char('/')));
        first = false;
        std::lock_guard lock(windowLock);
        window.push_back(source);
        return true;
    };
    zipkit::AddFilesToZip(archive, next, stop, [&](std::size_t index, const zipkit::Status& result) {
        zipkit::ZipSource source;
        {
            std::lock_guard lock(windowLock);
            source = std::move(window.front());
            window.pop_front();
        }
        const PackedFile::Result kind = ResultOf(result);
        if (kind == PackedFile::Result::Added)
            ++outcome.added;
        else if (kind != PackedFile::Result::NotReached)
            outcome.notAdded.push_back({ source.entryName, source.sourcePath, kind, result });
        if (progress)
            progress(int(index) + 1, total);
    });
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

} // namespace recovery
