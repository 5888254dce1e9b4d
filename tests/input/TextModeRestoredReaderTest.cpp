// The reader that undoes a text-mode transfer gives back exactly the bytes the transfer started
// from, at every offset and for reads of every size, across its checkpoints, and keeps what the
// original cannot read unreadable.
#include "input/TextModeRestoredReader.h"
#include "LineEnds.h"
#include "ZipFixture.h"
#include "input/FaultInjectingReader.h"
#include "input/MemoryReader.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using namespace recovery;
using namespace testsupport;
using lineends::Mangled;
using lineends::Restored;

namespace {

constexpr qsizetype kCheckpoint = 64 * 1024;

// Reads `size` bytes at `offset` and compares them with what `expected` holds there.
::testing::AssertionResult ReadsAs(
    const ByteReader& reader, const QByteArray& expected, qsizetype offset, qsizetype size)
{
    QByteArray out(size, '\0');
    const auto got = qsizetype(reader.ReadAt(quint64(offset), out.data(), std::size_t(size)));
    const QByteArray want = expected.mid(offset, size);
    if (got != want.size())
        return ::testing::AssertionFailure()
            << "read " << got << " bytes at " << offset << " asking " << size << ", expected " << want.size();
    for (qsizetype i = 0; i < got; ++i)
        if (out[i] != want[i])
            return ::testing::AssertionFailure()
                << "byte " << offset + i << " differs in a read at " << offset << " of " << size;
    return ::testing::AssertionSuccess();
}

// Where the restored bytes have the byte at `pos` of the original (or the next one kept).
qsizetype RestoredOffsetOf(const QByteArray& original, qsizetype pos)
{
    return Restored(original.left(pos)).size();
}

// Reads of several sizes at every offset within `reach` of each of `centres`.
void ExpectReadsAround(const ByteReader& reader, const QByteArray& expected, const std::vector<qsizetype>& centres,
    qsizetype reach, const std::vector<qsizetype>& sizes)
{
    for (const qsizetype centre : centres)
        for (qsizetype offset = std::max<qsizetype>(0, centre - reach);
             offset <= std::min(expected.size(), centre + reach); ++offset)
            for (const qsizetype size : sizes)
                EXPECT_TRUE(ReadsAs(reader, expected, offset, size));
}

// An archive of several checkpoints: deflated entries whose data holds LF bytes, stored text with
// LF and CR LF line ends (CR CR LF once mangled) and stored noise.
ZipFixture LargeArchiveFixture()
{
    QByteArray text;
    for (int i = 0; i < 4000; ++i)
        text += "<text:p>Paragraph " + QByteArray::number(i) + "</text:p>\n";
    QByteArray notes;
    for (int i = 0; i < 3000; ++i)
        notes += "line " + QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : "\n");
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.text");
    zip.Deflated("content.xml", text);
    zip.Deflated("Pictures/noise.bin", RandomBytes(200000, 7));
    zip.Stored("notes.txt", notes);
    zip.Stored("Thumbnails/raw.bin", RandomBytes(100000, 8));
    return zip;
}

QByteArray LargeArchive()
{
    return LargeArchiveFixture().Build();
}

} // namespace

TEST(TextModeRestoredReader, GivesAMangledArchiveBackByteForByte)
{
    const ZipFixture zip = LargeArchiveFixture();
    for (const int deflated : { 1, 2 })
        ASSERT_TRUE(ZipFixture::StoredBytes(zip.Entries()[std::size_t(deflated)]).contains('\n'));
    const QByteArray archive = zip.Build();
    const QByteArray mangled = Mangled(archive);
    ASSERT_GT(mangled.size(), 5 * kCheckpoint);
    const MemoryReader memory(mangled);
    const TextModeRestoredReader reader(memory);

    EXPECT_EQ(reader.Length(), quint64(archive.size()));
    EXPECT_EQ(reader.DroppedCarriageReturns(), quint64(archive.count('\n')));
    EXPECT_TRUE(ReadsAs(reader, archive, 0, archive.size()));
    for (const qsizetype size : { 511, 4096, 65535, 65537, 100003 }) {
        SCOPED_TRACE(size);
        for (qsizetype offset = 0; offset < archive.size(); offset += size)
            ASSERT_TRUE(ReadsAs(reader, archive, offset, size));
    }
    std::vector<qsizetype> centres;
    for (qsizetype pos = kCheckpoint; pos < mangled.size(); pos += kCheckpoint)
        centres.push_back(RestoredOffsetOf(mangled, pos));
    ExpectReadsAround(reader, archive, centres, 5, { 1, 2, 3, 7, 70000 });
    EXPECT_EQ(reader.ReadError(), 0);
}

TEST(TextModeRestoredReader, PairsAtCheckpointsAndAtTheEnds)
{
    const qsizetype length = 3 * kCheckpoint + 100;
    struct Placement {
        qsizetype at;
        QByteArray bytes;
    };
    const struct {
        const char* what;
        std::vector<Placement> placements;
    } cases[] = {
        { "a pair across a checkpoint", { { kCheckpoint - 1, "\r\n" } } },
        { "a pair just past a checkpoint", { { kCheckpoint, "\r\n" } } },
        { "CR CR LF across a checkpoint", { { 2 * kCheckpoint - 2, "\r\r\n" } } },
        { "a lone CR before a checkpoint, a lone LF at the next",
            { { kCheckpoint - 1, "\r" }, { 2 * kCheckpoint, "\n" } } },
        { "pairs back to back over a whole checkpoint",
            { { kCheckpoint - 9, QByteArray("\r\n").repeated(kCheckpoint / 2 + 10) } } },
        { "a pair at the start, a lone CR at the end", { { 0, "\r\n" }, { length - 1, "\r" } } },
        { "a pair as the last two bytes", { { length - 2, "\r\n" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes(length, 'a');
        for (const Placement& p : c.placements)
            bytes = Overwritten(bytes, p.at, p.bytes);
        const QByteArray expected = Restored(bytes);
        const MemoryReader memory(bytes);
        const TextModeRestoredReader reader(memory);
        EXPECT_EQ(reader.Length(), quint64(expected.size()));
        EXPECT_TRUE(ReadsAs(reader, expected, 0, expected.size()));
        std::vector<qsizetype> centres { 0, expected.size() };
        for (qsizetype pos = kCheckpoint; pos < length; pos += kCheckpoint)
            centres.push_back(RestoredOffsetOf(bytes, pos));
        for (const Placement& p : c.placements) {
            centres.push_back(RestoredOffsetOf(bytes, p.at));
            centres.push_back(RestoredOffsetOf(bytes, p.at + p.bytes.size()));
        }
        ExpectReadsAround(reader, expected, centres, 6, { 1, 2, 3, 4, 5, 8, 13, 70000 });
    }
}

// Bytes of CR, LF and one other, so pairs, lone CRs and LFs and runs of them meet every boundary.
TEST(TextModeRestoredReader, DenseLineEndsReadAtEveryOffset)
{
    QRandomGenerator rng(11);
    const auto dense = [&rng](qsizetype size) {
        QByteArray bytes(size, '\0');
        for (char& c : bytes)
            c = "\r\na"[rng.bounded(3)];
        return bytes;
    };
    {
        const QByteArray bytes = dense(1500);
        const QByteArray expected = Restored(bytes);
        const MemoryReader memory(bytes);
        const TextModeRestoredReader reader(memory);
        ASSERT_EQ(reader.Length(), quint64(expected.size()));
        for (qsizetype offset = 0; offset <= expected.size(); ++offset) {
            for (qsizetype size = 1; size <= 24; ++size)
                ASSERT_TRUE(ReadsAs(reader, expected, offset, size));
            ASSERT_TRUE(ReadsAs(reader, expected, offset, expected.size() - offset));
        }
    }
    {
        const QByteArray bytes = dense(4 * kCheckpoint + 77);
        const QByteArray expected = Restored(bytes);
        const MemoryReader memory(bytes);
        const TextModeRestoredReader reader(memory);
        ASSERT_EQ(reader.Length(), quint64(expected.size()));
        EXPECT_TRUE(ReadsAs(reader, expected, 0, expected.size()));
        for (qsizetype offset = 0; offset < expected.size(); offset += 4093)
            ASSERT_TRUE(ReadsAs(reader, expected, offset, 4093));
        for (int i = 0; i < 2000; ++i) {
            const qsizetype offset = rng.bounded(int(expected.size()));
            ASSERT_TRUE(ReadsAs(reader, expected, offset, 1 + rng.bounded(70000)));
        }
    }
}

// The original fails at [begin, end), a stretch ending on a sector boundary or at the end of the
// file. A CR just before it may have lost its LF, so it is lost as well; every other byte reads as
// restored, before the stretch and after it, whichever mode each reader is in.
TEST(TextModeRestoredReader, UnreadableBytesStayUnreadable)
{
    const QByteArray archive = LargeArchive();
    const QByteArray mangled = Mangled(archive);
    const qsizetype pair = mangled.indexOf("\r\n", 10000);
    const qsizetype crCrLf = mangled.indexOf("\r\r\n");
    const qsizetype later = mangled.indexOf("\r\n", 100000);
    ASSERT_GT(pair, 0);
    ASSERT_GT(crCrLf, 0);
    ASSERT_GT(later, 0);
    const auto sectorAfter = [](qsizetype pos) { return (pos / 512 + 1) * 512; };
    const struct {
        const char* what;
        qsizetype begin, end;
    } cases[] = {
        { "the LF of a pair", pair + 1, sectorAfter(pair + 1) },
        { "the CR of a pair", pair, sectorAfter(pair + 1) },
        { "the LF of CR CR LF", crCrLf + 2, sectorAfter(crCrLf + 2) },
        { "a stretch over a pair", later - 5, sectorAfter(later) + 512 },
        { "two sectors from a checkpoint", 2 * kCheckpoint, 2 * kCheckpoint + 1024 },
        { "the first sector", 0, 512 },
        { "the end of the file", mangled.size() - 700, mangled.size() },
    };
    const MemoryReader memory(mangled);
    for (const auto& c : cases) {
        for (const bool originalZeroFills : { false, true }) {
            SCOPED_TRACE(::testing::Message() << c.what << (originalZeroFills ? ", original reads zeros" : ""));
            FaultInjectingReader faulty(memory);
            faulty.FailRange(quint64(c.begin), quint64(c.end - c.begin), EIO);
            faulty.SetZeroFillUnreadable(originalZeroFills);
            const qsizetype lostFrom = c.begin > 0 && mangled[c.begin - 1] == '\r' ? c.begin - 1 : c.begin;
            const QByteArray before = Restored(mangled.left(lostFrom));
            const QByteArray after = Restored(mangled.mid(c.end));
            const qsizetype lost = c.end - lostFrom;
            const QByteArray expected = before + QByteArray(lost, '\0') + after;

            // Unreadable bytes end a read where they begin.
            const TextModeRestoredReader reader(faulty);
            ASSERT_EQ(reader.Length(), quint64(before.size() + lost + after.size()));
            QByteArray out(qsizetype(reader.Length()), '\0');
            EXPECT_EQ(reader.ReadAt(0, out.data(), std::size_t(out.size())), std::size_t(before.size()));
            EXPECT_EQ(out.left(before.size()), before);
            EXPECT_EQ(reader.ReadError(), EIO);
            EXPECT_TRUE(ReadsAs(reader, expected, before.size() + lost, after.size()));

            // With zeros for them, everything else reads, and no more than the sectors around them is lost.
            TextModeRestoredReader zeroed(faulty);
            zeroed.SetZeroFillUnreadable(true);
            ASSERT_EQ(zeroed.ReadAt(0, out.data(), std::size_t(out.size())), std::size_t(out.size()));
            std::vector<bool> unreadable(std::size_t(out.size()), false);
            quint64 total = 0;
            for (const ByteReader::Range& r : zeroed.UnreadableRanges()) {
                total += r.end - r.begin;
                for (quint64 i = r.begin; i < r.end; ++i)
                    unreadable[std::size_t(i)] = true;
            }
            EXPECT_LE(total, quint64(lost) + ByteReader::kSectorSize);
            for (qsizetype i = before.size(); i < before.size() + lost; ++i)
                ASSERT_TRUE(unreadable[std::size_t(i)]) << "byte " << i << " passes for data";
            for (qsizetype i = 0; i < out.size(); ++i) {
                if (!unreadable[std::size_t(i)]) {
                    ASSERT_EQ(out[i], expected[i]) << "byte " << i;
                }
            }
            EXPECT_EQ(zeroed.ReadError(), EIO);
        }
    }
}

// A byte that read in the first pass but fails later: reads stop at it, and what they give is
// never shifted; the next checkpoint reads again.
TEST(TextModeRestoredReader, AByteFailingAfterTheFirstPassNeverShiftsWhatIsRead)
{
    const QByteArray archive = LargeArchive();
    const QByteArray mangled = Mangled(archive);
    const qsizetype bad = mangled.indexOf("\r\n", kCheckpoint + 5000) + 1; // the LF of a pair
    ASSERT_GT(bad, kCheckpoint);
    const MemoryReader memory(mangled);
    FaultInjectingReader faulty(memory);
    const TextModeRestoredReader reader(faulty);
    faulty.FailRange(quint64(bad), 1, EIO);

    QByteArray out(archive.size(), '\0');
    const qsizetype got = qsizetype(reader.ReadAt(0, out.data(), std::size_t(out.size())));
    EXPECT_EQ(got, RestoredOffsetOf(mangled, bad - 1)); // the CR before it is lost too
    EXPECT_EQ(out.left(got), archive.left(got));
    EXPECT_EQ(reader.ReadError(), EIO);
    for (const qsizetype offset : { RestoredOffsetOf(mangled, bad) + 1, RestoredOffsetOf(mangled, bad) + 3000 }) {
        const qsizetype n = qsizetype(reader.ReadAt(quint64(offset), out.data(), 100));
        EXPECT_EQ(out.left(n), archive.mid(offset, n)) << offset;
    }
    EXPECT_TRUE(ReadsAs(reader, archive, RestoredOffsetOf(mangled, 2 * kCheckpoint), 5000));
}
