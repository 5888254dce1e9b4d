/*
 * Checks the pure helpers behind a ZIP entry's header: which names are stored, how names become
 * bytes, how times are packed, and how little-endian fields are read. No archive is written.
 */
#include "zipkit/ZipEntryLayout.h"
#include "zipkit/LittleEndian.h"

#include <gtest/gtest.h>

using zipkit::ZipEntryLayout;

TEST(ZipEntryLayout, StoredExtensionsInAnyCase)
{
    for (const char* stored : { "a.Z", "a.z", "b.zip", "C.ZIP", "d.zoo", "e.arc", "f.lzh", "g.arj", "h.gz", "i.TGZ" })
        EXPECT_TRUE(ZipEntryLayout::IsStoredName(QString::fromLatin1(stored))) << stored;
    // Only a whole extension counts: "zip" has no dot, and "a.zipx" merely begins like one.
    for (const char* deflated : { "content.xml", "a.png", "zip", "a.zipx", "a.gzip", "mimetype" })
        EXPECT_FALSE(ZipEntryLayout::IsStoredName(QString::fromLatin1(deflated))) << deflated;
}

TEST(ZipEntryLayout, NamesNarrowByteForByte)
{
    // Each UTF-16 unit up to 0xFF becomes one byte, so C3 A9 passes unchanged, and the backslash
    // becomes a slash.
    EXPECT_EQ(ZipEntryLayout::NarrowName(QString::fromUtf16(u"Pictures\\caf\u00C3\u00A9.png")),
        QByteArray("Pictures/caf\xC3\xA9.png"));
    EXPECT_EQ(ZipEntryLayout::NarrowName(QString::fromUtf16(u"\u20AC.xml")), QByteArray("?.xml"));
    EXPECT_EQ(ZipEntryLayout::NarrowName(QString(518, QLatin1Char('n'))).size(), 518);
    // 518 is the longest accepted length; beyond it the result is empty, not cut.
    EXPECT_TRUE(ZipEntryLayout::NarrowName(QString(519, QLatin1Char('n'))).isEmpty());
}

TEST(ZipEntryLayout, TimesAreClamped)
{
    // DOS time counts years from 1980 and seconds in pairs: 2021 gives 41, 8 seconds give 4.
    EXPECT_EQ(ZipEntryLayout::DosDateTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8))),
        (quint32((2021 - 1980) << 9 | 3 << 5 | 4) << 16) | quint32(5 << 11 | 6 << 5 | 4));
    EXPECT_EQ(ZipEntryLayout::DosDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0))), 0x00210000u);
    EXPECT_EQ(ZipEntryLayout::UnixSeconds(QDateTime::fromSecsSinceEpoch(-5)), 0u);
    // The upper limit is the last second of 2037 in UTC.
    EXPECT_EQ(ZipEntryLayout::UnixSeconds(QDateTime(QDate(2090, 1, 1), QTime(0, 0), Qt::UTC)), 2145916799u);
}

namespace {
// Unaligned, high bits set, and independent of the host's byte order.
constexpr unsigned char kHeader[] = { 0x00, 0x50, 0x4B, 0x03, 0x04, 0xFF, 0xFE, 0x01, 0x80 };
// Bytes 50 4B read low byte first.
static_assert(zipkit::Le16(kHeader + 1) == 0x4B50);
static_assert(zipkit::Le16(kHeader + 5) == 0xFEFF);
static_assert(zipkit::Le32(kHeader + 1) == 0x04034B50u);
static_assert(zipkit::Le32(kHeader + 5) == 0x8001FEFFu);
static_assert(zipkit::Le64(kHeader + 1) == 0x8001FEFF04034B50ull);
}
