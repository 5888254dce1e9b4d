#include "recovery/EntryExtractor.h"

#include "jobs/ViewOperations.h"
#include "recovery/AtomicFileWriter.h"
#include "recovery/ContentTemplate.h"
#include "recovery/DamagedFile.h"
#include "recovery/NativePath.h"
#include "recovery/SystemError.h"
#include "zipkit/RawInflate.h"

#include <QFileInfo>

#include <cerrno>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace recovery {

namespace {
    constexpr std::size_t kCopyChunk = 256 * 1024;

    bool IsSeparator(QChar c)
    {
        return c == QLatin1Char('/') || c == QDir::separator();
    }

    // Creates one folder; returns 0 or the error code (an existing folder is not an error).
    int MakeFolder(const QString& folder)
    {
#ifdef _WIN32
        const int r = _wmkdir(reinterpret_cast<const wchar_t*>(folder.utf16()));
#else
        const int r = ::mkdir(QFile::encodeName(folder).constData(), 0700);
#endif
        return (r == 0 || errno == EEXIST) ? 0 : errno;
    }

    bool CopyAsItLies(const LocalEntryRecord& record, const QString& damagedFile, AtomicFileWriter& out)
    {
        DamagedFile file;
        if (!file.Open(damagedFile))
            return false;
        std::vector<char> buffer(std::min<std::size_t>(kCopyChunk, record.compressedSize));
        quint64 done = 0;
        while (done < record.compressedSize) {
            const std::size_t want = std::size_t(std::min<quint64>(buffer.size(), record.compressedSize - done));
            const std::size_t got = file.ReadAt(record.dataOffset + done, buffer.data(), want);
            if (got != want)
                return false; // the data runs past the end of the file: skip the entry
            if (!out.Write(buffer.data(), got))
                return false;
            done += got;
        }
        return true;
    }

    bool Inflate(const LocalEntryRecord& record, const QString& damagedFile, AtomicFileWriter& out)
    {
        zipkit::InflateHandle* handle = nullptr;
        if (!zipkit::OpenRawInflate(&handle, damagedFile, record.dataOffset, record.compressedSize).IsOk())
            return false;
        const zipkit::Status inflated = zipkit::InflateToSink(handle, record.compressedSize, record.uncompressedSize,
            [&](const char* data, std::size_t size) { return out.Write(data, size); });
        zipkit::CloseInflate(handle);
        return inflated.IsOk();
    }
}

bool HasParentComponent(const QString& entryPath)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= entryPath.size(); ++i) {
        if (i == entryPath.size() || IsSeparator(entryPath[i])) {
            if (i - start == 2 && entryPath[start] == QLatin1Char('.') && entryPath[start + 1] == QLatin1Char('.'))
                return true;
            start = i + 1;
        }
    }
    return false;
}

QString CreateEntryDirectories(const QString& workFolder, const QString& entryPath, jobs::ViewOperations& view)
{
    QString path = entryPath;
    path.remove(QLatin1Char(':'));
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!IsSeparator(path[i]))
            continue;
        const int error = MakeFolder(workFolder + path.left(i + 1));
        if (error != 0)
            view.MessageBox(SystemErrorText(error).toHtmlEscaped(), jobs::kNotice);
    }
    return workFolder + path;
}

bool ExtractEntry(const LocalEntryRecord& record, const QString& damagedFile, const QString& targetPath)
{
    if (record.compressedSize == 0 && record.uncompressedSize != 0)
        return false; // inflating nothing cannot give something: no need to touch the disk
    AtomicFileWriter out(targetPath);
    if (!out.Open())
        return false;
    const bool stored = record.compressedSize != 0 && record.compressedSize == record.uncompressedSize;
    const bool ok = stored ? CopyAsItLies(record, damagedFile, out) : Inflate(record, damagedFile, out);
    return ok && out.Commit();
}

int RestoreContentXml(const QString& workFolder)
{
    const QByteArrayView bytes = ContentTemplate();
    if (bytes.isEmpty())
        return 0;
    const QString path = JoinPath(workFolder, QStringLiteral("content.xml"));
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        QFile existing(path);
        if (!info.isSymLink() && info.isFile() && existing.open(QIODevice::ReadOnly) && existing.size() >= bytes.size())
            return 1;
        existing.close();
        QFile::remove(path);
    }
    AtomicFileWriter out(path);
    if (!out.Open() || !out.Write(bytes.data(), std::size_t(bytes.size())) || !out.Commit())
        return 0;
    return 1;
}

int ExtractEntries(const EntryList& entries, QString workFolder, const QString& damagedFile, jobs::ViewOperations& view,
    ExtractionStats* stats)
{
    ExtractionStats local;
    ExtractionStats& counts = stats ? *stats : local;
    counts = {};
    const int n = int(entries.size());
    if (n == 0)
        return 0;
    view.SetProgressRange(jobs::ProgressBar::File, 0, n);
    view.SetProgressPos(jobs::ProgressBar::File, 0);
    if (!workFolder.isEmpty() && !IsSeparator(workFolder.back()))
        workFolder += QDir::separator();
    for (int i = 0; i < n; ++i) {
        const LocalEntryRecord& record = entries[std::size_t(i)];
        // Checked again once ":" is gone, so a name like "..:" cannot climb out either.
        QString withoutColons = record.entryPath;
        withoutColons.remove(QLatin1Char(':'));
        bool written = false;
        if (!HasParentComponent(record.entryPath) && !HasParentComponent(withoutColons)) {
            const QString target = CreateEntryDirectories(workFolder, record.entryPath, view);
            written = ExtractEntry(record, damagedFile, target);
        }
        ++(written ? counts.written : counts.failed);
        view.SetProgressPos(jobs::ProgressBar::File, i);
    }
    const QFileInfo contentBefore(JoinPath(workFolder, QStringLiteral("content.xml")));
    const bool hadContent = contentBefore.isFile() && contentBefore.size() >= ContentTemplate().size();
    if (RestoreContentXml(workFolder) == 1) {
        counts.contentXmlKept = hadContent;
        counts.contentXmlRestored = !hadContent;
    }
    view.SetProgressPos(jobs::ProgressBar::File, n);
    return 1;
}

} // namespace recovery
