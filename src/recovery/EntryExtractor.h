#pragma once

#include "recovery/LocalEntryRecord.h"

#include <QString>

namespace jobs {
class ViewOperations;
}

namespace recovery {

// What one extraction did, for reports.
struct ExtractionStats {
    int written = 0; // entries whose file was written
    int failed = 0; // entries that produced nothing (bad data, cut off, unwritable, ".." names)
    bool contentXmlKept = false; // content.xml came from the damaged file
    bool contentXmlRestored = false; // the built-in template was written
};

// Writes every listed entry into `workFolder` (equal sizes copied as they lie, others inflated),
// drives the per-file progress bar, then makes sure content.xml is usable. Returns 0 when the
// list is empty (nothing done), else 1 whatever happened to single entries. Repair job thread.
int ExtractEntries(const EntryList& entries, QString workFolder, const QString& damagedFile, jobs::ViewOperations& view,
    ExtractionStats* stats = nullptr);

// Creates the folders of `entryPath` below `workFolder` (which ends in a separator) and returns the
// entry's target path; ":" is removed from the entry path first. A folder that cannot be created
// (other than one that exists) gets a message box with the system's text.
QString CreateEntryDirectories(const QString& workFolder, const QString& entryPath, jobs::ViewOperations& view);

// True when a component of the path, between separators, is "..": such an entry is never written.
bool HasParentComponent(const QString& entryPath);

// Writes one entry to `targetPath`. The target appears only when exactly the uncompressed size
// was produced (or copied); otherwise nothing is written and nothing is left behind. Memory stays
// bounded whatever sizes the record claims. Returns whether the target was written.
bool ExtractEntry(const LocalEntryRecord& record, const QString& damagedFile, const QString& targetPath);

// Keeps a content.xml of 191 bytes or more; replaces a shorter, unreadable or missing one with
// the built-in template. Returns 1 when it was kept or written, 0 when it cannot be written.
int RestoreContentXml(const QString& workFolder);

} // namespace recovery
