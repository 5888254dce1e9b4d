/*
 * Turns a scanned record into one tab-separated line of bytes. Only the path goes through
 * EscapeControls, since the numbers cannot contain a tab or newline that would break the line's
 * fields.
 */
#include "cli/EntryListPrinter.h"

namespace cli {

QByteArray EntryListPrinter::EscapeControls(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x01 && u <= 0x1F) || u == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out.append("\\x");
            // The two nibbles become two digits: a tab, 0x09, is written as \x09 and 0x1F as \x1f.
            out.append(kHex[u >> 4]);
            out.append(kHex[u & 0xF]);
        } else {
            out.append(QString(c).toUtf8());
        }
    }
    return out;
}

QByteArray EntryListPrinter::FormatRecord(const recovery::LocalEntryRecord& record)
{
    QByteArray line = QByteArray::number(record.dataOffset);
    line.append('\t').append(QByteArray::number(record.compressedSize));
    line.append('\t').append(QByteArray::number(record.uncompressedSize));
    line.append('\t').append(EscapeControls(record.entryPath));
    line.append('\n');
    return line;
}

} // namespace cli
