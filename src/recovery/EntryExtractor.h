#pragma once

#include "recovery/ExtractionProgress.h"
#include "recovery/LocalEntryRecord.h"
#include "recovery/RecoveryOutcome.h"

#include <QString>

#include <stop_token>
#include <vector>

namespace recovery {

class ByteReader;
class ExtractionTarget;

// Writes entries into `target` one record at a time, as a scan hands them over (equal sizes
// copied as they lie, others inflated), reporting each through `progress`; Finish() then makes
// sure content.xml is usable. Records after a stop request are not reached, nor are those after a
// write that failed on our side (no space, I/O error: see ExtractionOutcome::FirstOurFailure());
// content.xml is then left alone. Memory stays bounded whatever sizes the records claim and
// however many there are. Repair job thread.
class EntryExtraction {
public:
    // `count` is how many records will come (for the progress); 0 reports no progress.
    EntryExtraction(const ByteReader& source, ExtractionTarget& target, ExtractionProgress& progress, int count,
        std::stop_token stop = {});
    void Extract(const LocalEntryRecord& record);
    // Whether Finish() makes content.xml usable: not in a package of another family (an Office
    // Open XML document has no content.xml, and one added is no part of it).
    enum class ContentRestore { EmptyFormula, None };
    // The outcome; nothing was done (and it is empty) when no record came.
    ExtractionOutcome Finish(ContentRestore restore = ContentRestore::EmptyFormula);

private:
    const ByteReader& m_source;
    ExtractionTarget& m_target;
    ExtractionProgress& m_progress;
    int m_count;
    std::stop_token m_stop;
    ExtractionOutcome m_outcome;
};

// Every listed entry, through an EntryExtraction.
ExtractionOutcome ExtractEntries(const EntryList& entries, const ByteReader& source, ExtractionTarget& target,
    ExtractionProgress& progress, std::stop_token stop = {});

// Makes the folders of `entryPath` in `target` and returns the entry's path relative to it:
// ":" is removed first. The system error codes of folders that could not be created (other than
// ones that exist) go to `folderErrors`.
QString CreateEntryDirectories(ExtractionTarget& target, const QString& entryPath, std::vector<int>* folderErrors);

// True when a component of the path, between separators, is "..": such an entry is never written.
bool HasParentComponent(const QString& entryPath);

// Why an entry path is not written, or Written when it may be.
EntryFate CheckEntryPath(const QString& entryPath);

// Writes one entry to `relativePath` of `target`. The file appears only when exactly the
// uncompressed size was produced (or copied); otherwise nothing is written and nothing is left
// behind. When the target refuses the file, the system's error code goes to `systemError`.
EntryFate ExtractEntry(const LocalEntryRecord& record, const ByteReader& source, ExtractionTarget& target,
    const QString& relativePath, int* systemError = nullptr);

// Keeps a content.xml of 191 bytes or more; replaces a shorter, unreadable or missing one with
// the built-in template. Returns 0 when it was kept or written, else the system error code.
int RestoreContentXml(ExtractionTarget& target);
// The same for a work folder on disk; returns 1 when it was kept or written, 0 when it cannot be.
int RestoreContentXml(const QString& workFolder);

} // namespace recovery
