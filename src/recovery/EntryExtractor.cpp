/*
 * Writes the entries of a damaged archive into an extraction target and records a fate for each.
 * EntryExtraction takes one record at a time: Extract checks the path, makes the folders and
 * passes the data to ExtractEntry, which copies or inflates it. Finish then sees to content.xml
 * where asked and returns the outcome. The state carried between entries is m_outcome: once its
 * ourError is set, later entries are only marked as not reached.
 */
#include "recovery/EntryExtractor.h"
#include "input/RecoveryLog.h"

#include "input/ByteReader.h"
#include "recovery/ContentTemplate.h"
#include "workfolder/ExtractionTarget.h"
#include "workfolder/WorkFolderTarget.h"
#include "zipkit/RawInflate.h"

#include <QDir>

#include <cerrno>
#include <vector>

namespace recovery {

namespace {
    constexpr std::size_t kCopyChunk = 256 * 1024;

    bool IsSeparator(QChar c)
    {
        return c == QLatin1Char('/') || c == QDir::separator();
    }

    bool DataPastEnd(const LocalEntryRecord& record, const ByteReader& source)
    {
        // Compared by subtraction, because offset plus size from a damaged header could wrap
        // around. With a length of 100 and an offset of 90, a size of 10 fits and 11 does not.
        return record.dataOffset > source.Length() || record.compressedSize > source.Length() - record.dataOffset;
    }

    // Copies stored data; returns false when it could not all be read or written.
    bool CopyAsItLies(const LocalEntryRecord& record, const ByteReader& source, EntryOutput& out)
    {
        std::vector<char> buffer(std::min<std::size_t>(kCopyChunk, record.compressedSize));
        quint64 done = 0;
        while (done < record.compressedSize) {
            const std::size_t want = std::size_t(std::min<quint64>(buffer.size(), record.compressedSize - done));
            const std::size_t got = source.ReadAt(record.dataOffset + done, buffer.data(), want);
            // A short read fails the copy; what was written so far is left for ExtractEntry to
            // discard.
            if (got != want)
                return false;
            if (!out.Write(buffer.data(), got))
                return false;
            done += got;
        }
        return true;
    }

    bool Inflate(const LocalEntryRecord& record, const ByteReader& source, EntryOutput& out)
    {
        zipkit::InflateHandle* handle = nullptr;
        const zipkit::RandomRead read = [&source](quint64 at, void* data, std::size_t size, int* error) {
            const std::size_t got = source.ReadAt(at, data, size);
            if (got < size && source.ReadError() != 0)
                *error = source.ReadError();
            return got;
        };
        if (!zipkit::OpenRawInflate(&handle, read, source.Length(), record.dataOffset, record.compressedSize).IsOk())
            return false;
        const zipkit::Status inflated = zipkit::InflateToSink(handle, record.compressedSize, record.uncompressedSize,
            [&](const char* data, std::size_t size) { return out.Write(data, size); });
        zipkit::CloseInflate(handle);
        return inflated.IsOk();
    }
}

// Looks for a component that is exactly "..": "a/../b" is caught, while "a..b" and "..." are not.
// The loop runs one step past the last character so that the final component is tested too.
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

// Whether the name's last component is "." (".", "a/."): it names a folder, never a file, and
// writing to it would fail on our side for the archive's fault.
static bool EndsInCurrentFolder(const QString& entryPath)
{
    // For "a/." the scan stops at 2 and one character remains; for "a/" none remains, so a
    // folder's own entry passes.
    qsizetype last = entryPath.size();
    while (last > 0 && !IsSeparator(entryPath[last - 1]))
        --last;
    return entryPath.size() - last == 1 && entryPath[last] == QLatin1Char('.');
}

// Written as a result here means only that the path is acceptable; nothing has touched the disk
// yet. Call this before CreateEntryDirectories, which drops colons but refuses nothing itself.
EntryFate CheckEntryPath(const QString& entryPath)
{
    if (entryPath.size() > LocalEntryRecord::kMaxPathLength)
        return EntryFate::NameTooLong;
    // Checked again once ":" is gone, so a name like "..:" cannot climb out either.
    QString withoutColons = entryPath;
    withoutColons.remove(QLatin1Char(':'));
    if (entryPath.isEmpty() || HasParentComponent(entryPath) || HasParentComponent(withoutColons)
        || EndsInCurrentFolder(entryPath) || EndsInCurrentFolder(withoutColons))
        return EntryFate::UnsafeName;
    return EntryFate::Written;
}

// Drops the colons just as CheckEntryPath does, so the path made is one that was checked. The file
// must be created under the returned path, not under the record's.
QString CreateEntryDirectories(ExtractionTarget& target, const QString& entryPath, std::vector<int>* folderErrors)
{
    QString path = entryPath;
    path.remove(QLatin1Char(':'));
    std::vector<int> errors = target.MakeFolders(path);
    if (folderErrors)
        *folderErrors = std::move(errors);
    return path;
}

EntryFate ExtractEntry(const LocalEntryRecord& record, const ByteReader& source, ExtractionTarget& target,
    const QString& relativePath, int* systemError)
{
    if (record.compressedSize == 0 && record.uncompressedSize != 0)
        return EntryFate::DoesNotInflate; // inflating nothing cannot give something: no need to touch the disk
    int error = 0;
    std::unique_ptr<EntryOutput> out = target.Create(relativePath, &error);
    if (!out) {
        if (systemError)
            *systemError = error;
        return FateOfWriteError(error);
    }
    // Equal nonzero sizes are taken to mean stored data: 500 and 500 are copied, 300 and 500 are
    // inflated. Two zero sizes go to the inflater.
    const bool stored = record.compressedSize != 0 && record.compressedSize == record.uncompressedSize;
    const bool ok = stored ? CopyAsItLies(record, source, *out) : Inflate(record, source, *out);
    if (ok && out->Commit())
        return EntryFate::Written;
    // The output's own error is looked at first: a failed write also makes the copy return false
    // and would otherwise be blamed on the archive.
    if (out->ErrorCode() != 0) {
        if (systemError)
            *systemError = out->ErrorCode();
        return FateOfWriteError(out->ErrorCode());
    }
    out->Discard();
    // From here the cause is sought in the source: an unreadable range first, then data running
    // past the end, and DoesNotInflate for what is left, failed stored copies included.
    if (source.TouchesUnreadable(record.dataOffset, record.compressedSize))
        return EntryFate::Unreadable;
    return DataPastEnd(record, source) ? EntryFate::PastEnd : EntryFate::DoesNotInflate;
}

// Returns 0 on success, otherwise a system error code. An existing file is judged by its size
// alone: with the 191-byte template, one of 191 bytes is kept and one of 190 is replaced.
int RestoreContentXml(ExtractionTarget& target)
{
    const QByteArrayView bytes = ContentTemplate();
    if (bytes.isEmpty())
        return EINVAL;
    const QString name = QStringLiteral("content.xml");
    if (target.FileSize(name) >= bytes.size())
        return 0;
    target.Remove(name);
    int error = 0;
    std::unique_ptr<EntryOutput> out = target.Create(name, &error);
    // EIO stands in for a missing code, since a 0 returned here would read as success.
    if (!out)
        return error != 0 ? error : EIO;
    if (!out->Write(bytes.data(), std::size_t(bytes.size())) || !out->Commit())
        return out->ErrorCode() != 0 ? out->ErrorCode() : EIO;
    return 0;
}

// Here 1 means success and 0 failure, the reverse of the overload it calls.
int RestoreContentXml(const QString& workFolder)
{
    WorkFolderTarget target(workFolder);
    return RestoreContentXml(target) == 0 ? 1 : 0;
}

EntryExtraction::EntryExtraction(
    const ByteReader& source, ExtractionTarget& target, ExtractionProgress& progress, int count, std::stop_token stop)
    : m_source(source)
    , m_target(target)
    , m_progress(progress)
    , m_count(count)
    , m_stop(std::move(stop))
{
    if (m_count > 0)
        m_progress.Begin(m_count);
}

void EntryExtraction::Extract(const LocalEntryRecord& record)
{
    EntryOutcome entry;
    entry.entryPath = record.entryPath;
    // Once the work folder fails us the rest would fail the same way: they are not reached.
    if (m_stop.stop_requested() || m_outcome.ourError != 0) {
        entry.fate = EntryFate::NotReached;
    } else if ((entry.fate = CheckEntryPath(record.entryPath)) == EntryFate::Written) {
        // Reached only with an acceptable path; a refusal stays in entry.fate and no folder is
        // made for it.
        const QString relative = CreateEntryDirectories(m_target, record.entryPath, &entry.folderErrors);
        // A folder's own entry (an office suite deflates it empty) is the folder just made: as a
        // file it could not be written, and that failure would stop the whole run.
        if (relative.isEmpty() || !IsSeparator(relative.back()))
            entry.fate = ExtractEntry(record, m_source, m_target, relative, &entry.systemError);
        else if (!entry.folderErrors.empty()) {
            // No file is written for a folder entry, so the folder errors are the only sign of
            // failure; the last one decides the fate.
            entry.systemError = entry.folderErrors.back();
            entry.fate = FateOfWriteError(entry.systemError);
        }
    }
    if (entry.fate != EntryFate::Written)
        qCDebug(lcRecovery) << "entry" << record.entryPath << "not written:" << EntryFateName(entry.fate);
    // Reported before Add, which takes the entry by move; until then the total serves as this
    // entry's index.
    m_progress.EntryDone(m_outcome.total, entry);
    m_outcome.Add(std::move(entry));
}

ExtractionOutcome EntryExtraction::Finish(ContentRestore restore)
{
    // With no entries in the outcome the target is left alone: no content.xml is restored.
    if (m_outcome.total == 0)
        return m_outcome;
    if (m_outcome.ourError == 0 && restore == ContentRestore::EmptyFormula) {
        // Measured before the restore, after which the file would be long enough either way and
        // kept could not be told from restored.
        const bool hadContent = m_target.FileSize(QStringLiteral("content.xml")) >= ContentTemplate().size();
        m_outcome.contentXmlError = RestoreContentXml(m_target);
        if (m_outcome.contentXmlError == 0) {
            m_outcome.contentXmlKept = hadContent;
            m_outcome.contentXmlRestored = !hadContent;
        }
    }
    m_progress.End(m_count);
    return m_outcome;
}

ExtractionOutcome ExtractEntries(const EntryList& entries, const ByteReader& source, ExtractionTarget& target,
    ExtractionProgress& progress, std::stop_token stop)
{
    EntryExtraction extraction(source, target, progress, int(entries.size()), std::move(stop));
    // The loop does not break off on a stop: Extract marks the remaining records as not reached,
    // so the outcome covers the whole list.
    for (const LocalEntryRecord& record : entries)
        extraction.Extract(record);
    return extraction.Finish();
}

} // namespace recovery
