#pragma once

#include "recovery/LocalEntryRecord.h"

#include <QString>

#include <atomic>

namespace jobs {
class ViewOperations;
}

namespace recovery {

// Walks a damaged archive from its first byte to its last for ZIP local file headers, ignoring the
// central directory, and appends one record per header that describes data. Writes the three scan
// lines into the processing log; a file that cannot be opened gets a message box with the
// system's text instead. A `jobRunning` of 0 is the stop request.
// Returns 1 when the whole file was scanned, 0 when it could not be opened or a stop ended the
// scan (the records found until then stay in `entries`). Runs on the repair job's thread.
int ScanLocalHeaders(
    const QString& path, const std::atomic<int>& jobRunning, EntryList& entries, jobs::ViewOperations& view);

// The entry path of a raw header name: bytes up to the first zero widened as ISO 8859-1, with
// "/" and "\\" made the native separator.
QString EntryPathFromName(const char* name, std::size_t size);

} // namespace recovery
