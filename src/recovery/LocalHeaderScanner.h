#pragma once

#include "recovery/LocalEntryRecord.h"
#include "recovery/RecoveryOutcome.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace recovery {

class ByteReader;

// Walks a damaged archive from its first byte to its last for ZIP local file headers, ignoring the
// central directory, and appends one record per header that describes data; a header whose name
// cannot be taken is listed among the outcome's skipped headers instead. The stop token is read
// before each header and at each refill of the read buffer. The outcome says whether the whole
// file was scanned (the records found until a stop stay in `entries`); a read error met on the
// way is kept in it, with the unreadable ranges when the reader zero-fills them (the scan then
// goes on behind them). Runs on the repair job's thread.
ScanOutcome ScanLocalHeaders(const ByteReader& file, std::stop_token stop, EntryList& entries);

// Receives each record as the scan finds it, in file order.
using RecordSink = std::function<void(LocalEntryRecord&& record)>;

// The same walk, handing each record to `found` instead of keeping a list: memory stays the same
// whatever the number of headers.
ScanOutcome ScanLocalHeaders(const ByteReader& file, std::stop_token stop, const RecordSink& found);

// The entry path of a raw header name: bytes up to the first zero widened as ISO 8859-1, with
// "/" and "\\" made the native separator.
QString EntryPathFromName(const char* name, std::size_t size);

} // namespace recovery
