#pragma once

#include "recovery/LocalEntryRecord.h"

#include <QByteArray>

namespace cli {

// One line per record: data offset, compressed size, uncompressed size and entry path separated by
// tabs, the path in UTF-8 with control characters written as \xHH.
class EntryListPrinter {
public:
    static QByteArray FormatRecord(const recovery::LocalEntryRecord& record);
    static QByteArray EscapeControls(const QString& text);
};

} // namespace cli
