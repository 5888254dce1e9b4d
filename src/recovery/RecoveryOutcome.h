#pragma once

#include "input/ByteReader.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace recovery {

// What happened to one entry of a damaged archive.
enum class EntryFate {
    Written, // its file is in the work folder
    UnsafeName, // a ".." component: it would leave the work folder
    NameTooLong, // the widened name exceeds the path field
    DoesNotInflate, // the data is not a valid stream of the stated size
    CrcMismatch, // decoded whole, but the CRC-32 disagrees
    PastEnd, // the data runs past the end of the file
    Unreadable, // the data lies on sectors of the damaged file that cannot be read
    NameRefused, // the work folder refuses the name: a file stands where a folder must go, or too long
    WriteFailed, // our side: the work folder did not take the file (see the system error)
    NotReached, // a stop request came first
};

QString EntryFateName(EntryFate fate);

// The fate of an entry whose file could not be created or written, from the system error: a name
// the file system refuses is the archive's doing, anything else (no space, read-only, I/O
// error, too many open files) is ours.
EntryFate FateOfWriteError(int systemError);

// True for the fates that are not the damaged file's fault.
inline bool IsOurFailure(EntryFate fate)
{
    return fate == EntryFate::WriteFailed;
}

struct EntryOutcome {
    QString entryPath; // as recorded (native separators), empty when the header had no usable name
    EntryFate fate = EntryFate::NotReached;
    int systemError = 0; // for WriteFailed: the error code of the failed call
    // Folders of the entry's path that could not be created, as system error codes, in order.
    std::vector<int> folderErrors;
};

// How a scan of a damaged archive ended.
enum class ScanEnd {
    Complete, // every byte was examined
    Stopped, // a stop request ended it; what was found until then is kept
    Unreadable, // the file could not be opened or read
};

struct ScanOutcome {
    ScanEnd end = ScanEnd::Complete;
    int systemError = 0; // for Unreadable, and for read errors met during a complete scan
    QString errorText; // the system's text for systemError
    // Headers the scan met but could not turn into a record, with the reason (the first ones;
    // skippedTotal counts them all).
    std::vector<EntryOutcome> skipped;
    int skippedTotal = 0;
    // Sectors that could not be read; the scan took them as zeros and went on.
    std::vector<ByteReader::Range> unreadable;

    bool IsComplete() const { return end == ScanEnd::Complete; }
};

// What one extraction did. Memory stays bounded however many records there were: every fate is
// counted, and the entries that were not written are kept with their reasons up to kMaxKept
// (progress sinks see every one).
struct ExtractionOutcome {
    static constexpr std::size_t kMaxKept = 1000;

    int total = 0; // records dealt with
    std::vector<EntryOutcome> notWritten; // the first kMaxKept, in the order of the records
    int ourError = 0; // the system error of the first write that failed on our side, or 0
    bool contentXmlKept = false; // content.xml came from the damaged file
    bool contentXmlRestored = false; // the built-in template was written
    int contentXmlError = 0; // the template could not be written (system error code)

    void Add(EntryOutcome&& entry);
    int Count(EntryFate fate) const { return m_counts[std::size_t(fate)]; }
    int Written() const { return Count(EntryFate::Written); }
    int NotWritten() const { return total - Written(); }
    // The system error of the first write that failed on our side (including content.xml's), or 0.
    int FirstOurFailure() const;

private:
    int m_counts[int(EntryFate::NotReached) + 1] = {};
};

} // namespace recovery
