#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace zipkit {

// The fixed layout of every entry this program writes: method, name bytes, times and extra fields.
class ZipEntryLayout {
public:
    static constexpr int kDeflateLevel = 8;
    static constexpr unsigned kVersionMadeBy = 0x0B17;
    static constexpr int kMaxNameBytes = 518;

    // Names ending in one of the already-compressed extensions are stored, all others deflated.
    static bool IsStoredName(const QString& entryName);

    // The entry name as written into the archive: narrowed byte for byte (ISO 8859-1; the ANSI code
    // page on Windows) with every separator turned into "/". Characters the code page lacks become
    // "?". Empty when the narrowed name would exceed kMaxNameBytes.
    static QByteArray NarrowName(const QString& entryName);

    // Local times are taken for every file extracted and packed. With TZ unset the C library reads
    // /etc/localtime anew for each of them (a stat and a lock per conversion); a program calls this
    // first thing, before any thread starts, so that TZ names that file and it is read once. A
    // change of the system's time zone then shows at the next start. A TZ already set is kept.
    static void ReadTimeZoneOnce();

    // MS-DOS date and time (date in the high 16 bits) of a local time, clamped to 1980..2107.
    static quint32 DosDateTime(const QDateTime& localTime);

    // Seconds since 1970 held within 1970..2037, as the extended timestamp field takes them.
    static quint32 UnixSeconds(const QDateTime& time);

    // Extended-timestamp extra field (id 0x5455): modification, access and creation times in the
    // local header; the modification time alone in the central directory.
    static QByteArray LocalTimestampField(quint32 modified, quint32 accessed, quint32 created);
    static QByteArray CentralTimestampField(quint32 modified);
};

} // namespace zipkit
