/*
 * Computes the parts of a zip entry that depend on its name and times: whether it is stored, the
 * name's bytes, the DOS time and the timestamp extra fields. The functions build their results
 * from their arguments, except that time-zone setup changes the process environment. Times pass
 * through UnixSeconds before they go into an extra field, which takes the numbers as given.
 */
#include "zipkit/ZipEntryLayout.h"

#include <QList>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zipkit {

namespace {
    // Zip fields are little-endian; shifting gives that order on any processor, so 0x5455 is
    // written as 55 54.
    void PutLe16(QByteArray& out, quint16 v)
    {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    }
    void PutLe32(QByteArray& out, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    }
    constexpr quint16 kTimestampId = 0x5455;
    constexpr quint8 kAllThreeTimes = 0x07;
}

bool ZipEntryLayout::IsStoredName(const QString& entryName)
{
    // Matching ignores case and looks only at the end of the name, so "a.tar.GZ" is stored and
    // "a.gz.txt" is deflated.
    static const QList<QString> kStored
        = { QStringLiteral(".Z"), QStringLiteral(".zip"), QStringLiteral(".zoo"), QStringLiteral(".arc"),
              QStringLiteral(".lzh"), QStringLiteral(".arj"), QStringLiteral(".gz"), QStringLiteral(".tgz") };
    return std::any_of(kStored.begin(), kStored.end(),
        [&](const QString& ext) { return entryName.endsWith(ext, Qt::CaseInsensitive); });
}

QByteArray ZipEntryLayout::NarrowName(const QString& entryName)
{
    QByteArray bytes;
#ifdef _WIN32
    const auto* wide = reinterpret_cast<const wchar_t*>(entryName.utf16());
    // The first call only measures. The explicit length keeps a terminating null out of the count,
    // so none ends up in the name.
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, int(entryName.size()), nullptr, 0, nullptr, nullptr);
    bytes.resize(std::max(needed, 0));
    if (needed > 0)
        WideCharToMultiByte(CP_ACP, 0, wide, int(entryName.size()), bytes.data(), needed, nullptr, nullptr);
#else
    // Names were widened byte for byte when they were scanned, so ISO 8859-1 gives the bytes back.
    bytes.reserve(entryName.size());
    // The loop goes over UTF-16 units, so a character outside the basic plane becomes two question
    // marks.
    for (QChar c : entryName)
        bytes.append(c.unicode() <= 0xFF ? char(c.unicode()) : '?');
#endif
    // The limit counts bytes after narrowing, since a code page may need several per character:
    // 518 pass, 519 give an empty result. MakeEntryHeader reports that as NameTooLong, having
    // rejected empty entry names beforehand.
    if (bytes.size() > kMaxNameBytes)
        return {};
    bytes.replace('\\', '/');
    return bytes;
}

void ZipEntryLayout::ReadTimeZoneOnce()
{
#ifndef _WIN32
    // The leading colon marks the value as a time-zone file rather than a rule written out in the
    // variable.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
}

quint32 ZipEntryLayout::DosDateTime(const QDateTime& localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    // An invalid date or one before 1980 cannot be expressed, so the earliest valid DOS date is
    // used, with month and day both 1.
    if (!d.isValid() || d.year() < 1980)
        return (1u << 21) | (1u << 16); // 1980-01-01 00:00:00
    // The year has seven bits, so 1980 + 127 = 2107 is the last that fits; a larger one would
    // spill out of the 16-bit date.
    const int year = std::min(d.year(), 2107);
    const quint32 date = quint32(((year - 1980) << 9) | (d.month() << 5) | d.day());
    // Seconds are halved to fit five bits, so odd ones round down. 2024-05-17 13:45:31 gives date
    // 0x58B1 and time 0x6DAF, together 0x58B16DAF.
    const quint32 time = quint32((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return (date << 16) | time;
}

quint32 ZipEntryLayout::UnixSeconds(const QDateTime& time)
{
    constexpr qint64 kEndOf2037 = 2145916799; // 2037-12-31 23:59:59 UTC
    if (!time.isValid())
        return 0;
    // Clamping happens in 64 bits before the cast, so times before 1970 become 0 instead of
    // wrapping to a large number.
    return quint32(std::clamp<qint64>(time.toSecsSinceEpoch(), 0, kEndOf2037));
}

QByteArray ZipEntryLayout::LocalTimestampField(quint32 modified, quint32 accessed, quint32 created)
{
    QByteArray f;
    PutLe16(f, kTimestampId);
    // The length excludes the id and itself: one flag byte plus three times of four bytes is 13,
    // 17 bytes in all.
    PutLe16(f, 13);
    f.append(char(kAllThreeTimes));
    PutLe32(f, modified);
    PutLe32(f, accessed);
    PutLe32(f, created);
    return f;
}

QByteArray ZipEntryLayout::CentralTimestampField(quint32 modified)
{
    QByteArray f;
    PutLe16(f, kTimestampId);
    PutLe16(f, 5);
    // The flags still announce three times although one follows, because in the central directory
    // they describe the local header's field. The length of 5 covers the flag byte and one time.
    f.append(char(kAllThreeTimes));
    PutLe32(f, modified);
    return f;
}

} // namespace zipkit
