/*
 * Checks the search for local headers on hand-built archives, on damaged ones, and against a slow
 * second walk that serves as the reference. Many tests go through Scan, which runs
 * ScanLocalHeaders over bytes in memory and leaves the outcome and the records in a Scanned.
 * Expected values come from the fixture, such as its data offsets, or from ReferenceScan, whose
 * list ExpectSameRecords compares record by record, order included. Tests that need a stop or a
 * read error in mid-scan wrap a MemoryReader in another reader and call ScanLocalHeaders directly.
 */
#include "recovery/LocalHeaderScanner.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "input/DamagedFile.h"
#include "input/FaultInjectingReader.h"
#include "input/MemoryReader.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {

// Records hold paths with the platform's separator, so an expected path with a folder is joined
// with this and not with a slash.
const QString kSep = QDir::separator();

// A result of -1 means that Scan has not run on this object, since Scan sets only 0 or 1.
struct Scanned {
    int result = -1; // 1 complete, 0 stopped or unreadable
    recovery::ScanOutcome outcome;
    EntryList entries;
};

void Scan(const QByteArray& bytes, Scanned& out, bool stopRequested = false)
{
    const MemoryReader reader(bytes);
    std::stop_source stop;
    // The request is made before the scan starts, so the result does not depend on timing.
    if (stopRequested)
        stop.request_stop();
    out.outcome = ScanLocalHeaders(reader, stop.get_token(), out.entries);
    out.result = out.outcome.IsComplete() ? 1 : 0;
}

// The walk exactly as the rule reads: one four-byte positioned read per examined offset. The real
// scan must find the same records in the same order on any input.
EntryList ReferenceScan(const QByteArray& file)
{
    EntryList out;
    const quint64 length = quint64(file.size());
    // Reads are clipped at the end of the file: a position behind it gives an empty array, and a
    // read across it gives the bytes that are there.
    auto read = [&](quint64 pos, qsizetype n) { return pos >= length ? QByteArray() : file.mid(qsizetype(pos), n); };
    // Little-endian number of the given width, where bytes behind the end of b count as zero. The
    // bytes 10 27 give 0x2710, which is 10000; with the second one cut off, the result is 0x10.
    auto le = [](const QByteArray& b, int at, int width) {
        quint64 v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | (at + i < b.size() ? quint8(b[at + i]) : 0);
        return v;
    };
    quint64 c = 0;
    while (c < length) {
        // c is the offset behind the last window read. Stepping back three bytes moves the window
        // on by one: c = 0 reads at 0, c = 4 at 1, c = 5 at 2. After a jump over an entry's data,
        // the same step also finds a signature that begins up to three bytes before the landing
        // point.
        const quint64 s = c >= 4 ? c - 3 : c;
        if (s + 4 > length)
            break;
        c = s + 4;
        if (read(s, 4) != QByteArray("PK\x03\x04", 4))
            continue;
        // c already stands behind the signature, so the fields lie four bytes lower than in the
        // full 30-byte header: the compressed size, at 18 there, is at 14 here.
        const QByteArray fixed = read(c, 26);
        if (fixed.size() < 26) {
            // A header without all its fixed fields ends the walk, because the loop condition
            // fails next. The bytes left are not searched again.
            c = length;
            continue;
        }
        quint32 csize = quint32(le(fixed, 14, 4)), usize = quint32(le(fixed, 18, 4));
        const quint16 flags = quint16(le(fixed, 2, 2));
        const quint16 method = quint16(le(fixed, 4, 2)), n = quint16(le(fixed, 22, 2)), e = quint16(le(fixed, 24, 2));
        const QByteArray name = read(c + 26, n);
        // The name's length is taken from the bytes present, not from n. When the file ends inside
        // the name, p is the end of the file and the shortened name is still used.
        const quint64 p = c + 26 + quint64(name.size());
        // A deflated entry without sizes takes them from the next descriptor signature. The search
        // slides like the outer loop and starts at p, so the extra field is searched too. A local
        // header met first ends it with both sizes still zero, and the entry then gives no record.
        if (csize == 0 && usize == 0 && method == 8) {
            quint64 d = p;
            while (d < length) {
                const quint64 ws = d >= 4 ? d - 3 : d;
                if (ws + 4 > length)
                    break;
                d = ws + 4;
                const QByteArray w = read(ws, 4);
                if (w == QByteArray("PK\x03\x04", 4))
                    break;
                if (w == QByteArray("PK\x07\x08", 4)) {
                    // d stands behind the descriptor's signature, so the CRC-32 is at 0 and the
                    // sizes are at 4 and 8. Size bytes cut off by the end of the file read as
                    // zero.
                    const QByteArray desc = read(d, 12) + QByteArray(12, '\0');
                    csize = quint32(le(desc, 4, 4));
                    usize = quint32(le(desc, 8, 4));
                    break;
                }
            }
        }
        const QString entryPath = EntryPathFromName(name.constData(), std::size_t(name.size()));
        const quint64 dataOffset = p + e;
        if (csize == 0 && usize == 0 && method == 0 && (flags & 8) && !name.isEmpty() && !name.endsWith('/')
            && !name.endsWith('\\')) {
            // Stored with a descriptor: the first descriptor that gives its own distance twice.
            for (quint64 d = dataOffset; d + 16 <= length; ++d) {
                // The window holds signature, CRC-32, compressed size and uncompressed size, four
                // bytes each. For 200 bytes of data, the descriptor at dataOffset + 200 must say
                // 200 in both sizes. A signature that merely occurs in the data would have to name
                // its own distance to be taken.
                const QByteArray w = read(d, 16);
                if (w.startsWith(QByteArray("PK\x03\x04", 4)))
                    break;
                if (w.startsWith(QByteArray("PK\x07\x08", 4)) && le(w, 8, 4) == d - dataOffset
                    && le(w, 12, 4) == d - dataOffset) {
                    csize = usize = quint32(d - dataOffset);
                    break;
                }
            }
        }
        // One size other than zero is enough for a record. Empty and overlong paths are left out
        // of the list, but the walk still passes over their data.
        if ((csize || usize) && !entryPath.isEmpty() && entryPath.size() <= LocalEntryRecord::kMaxPathLength)
            out.push_back({ csize, usize, entryPath, dataOffset });
        // With no size found, this is the start of the data, so the data itself is searched for
        // headers. A size that reaches behind the end of the file ends the walk.
        c = dataOffset + csize;
    }
    return out;
}

void ExpectSameRecords(const EntryList& actual, const EntryList& expected)
{
    // A failed assert leaves only this helper, but before the loop, so neither list is indexed
    // behind its end.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].compressedSize, expected[i].compressedSize) << i;
        EXPECT_EQ(actual[i].uncompressedSize, expected[i].uncompressedSize) << i;
        EXPECT_EQ(actual[i].entryPath, expected[i].entryPath) << i;
        EXPECT_EQ(actual[i].dataOffset, expected[i].dataOffset) << i;
    }
}

// The entries cover the ways sizes can be given: in the header, in a descriptor behind deflated
// data, and in a descriptor behind stored data.
QByteArray SampleArchive()
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", QByteArray(400, 'x') + "<math/>", true);
    zip.Deflated("Pictures/a.png", QByteArray(300, 'P') + "PKPK\x03", false);
    FixtureEntry encrypted; // stored with a descriptor
    encrypted.name = "styles.xml";
    encrypted.descriptor = true;
    encrypted.content = RandomBytes(200, 7);
    zip.Add(encrypted);
    zip.Deflated("META-INF/manifest.xml", "<manifest>PK</manifest>", true);
    return zip.Build();
}

} // namespace

TEST(LocalHeaderScanner, IntactArchiveGivesOneRecordPerLocalHeaderInFileOrder)
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", QByteArray(500, 'a'));
    zip.Deflated("Pictures/a.png", "png-bytes", true);
    const QByteArray bytes = zip.Build();
    Scanned out;
    Scan(bytes, out);
    EXPECT_EQ(out.result, 1);
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[0].entryPath, QStringLiteral("mimetype"));
    // The mimetype text is 42 characters long and stored as it is, so both sizes are the same.
    EXPECT_EQ(out.entries[0].compressedSize, 42u);
    EXPECT_EQ(out.entries[0].uncompressedSize, 42u);
    EXPECT_EQ(out.entries[1].uncompressedSize, 500u);
    EXPECT_EQ(out.entries[1].compressedSize, quint32(RawDeflate(QByteArray(500, 'a')).size()));
    // The descriptor's sizes replace the header's zeros; the offset stays behind name and extra.
    EXPECT_EQ(out.entries[2].entryPath, QStringLiteral("Pictures") + kSep + QStringLiteral("a.png"));
    EXPECT_EQ(out.entries[2].uncompressedSize, 9u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(out.entries[i].dataOffset, zip.DataOffsets()[i]);
}

TEST(LocalHeaderScanner, HeaderRules)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<QString> paths;
    };
    auto one = [](FixtureEntry e) { return ZipFixture().Add(std::move(e)).Build(); };
    FixtureEntry noDescriptor;
    noDescriptor.name = "lost.xml";
    noDescriptor.deflate = true;
    noDescriptor.content = "data";
    noDescriptor.headerCompressedSize = 0;
    noDescriptor.headerUncompressedSize = 0;
    FixtureEntry directory;
    directory.name = "Pictures/";
    FixtureEntry zeroFirstByte;
    // The length is passed because the literal would otherwise end at its leading zero byte and
    // give an empty name.
    zeroFirstByte.name = QByteArray("\0abc", 4);
    zeroFirstByte.content = "x";
    FixtureEntry emptyName;
    emptyName.content = "x";
    FixtureEntry latin;
    latin.name = "caf\xC3\xA9.xml";
    latin.content = "x";
    // The descriptor search for lost.xml runs into the header of next.xml and stops with zero
    // sizes. The walk then goes on from the data of lost.xml, so next.xml must still be found.
    const QByteArray afterNoDescriptor = ZipFixture().Add(noDescriptor).Stored("next.xml", "n").Build(false);
    // Stored with a descriptor, as an encrypted part of a protected package is written. Its data
    // holds a descriptor signature whose sizes are not its own distance, which is not taken.
    FixtureEntry storedWithDescriptor;
    storedWithDescriptor.name = "content.xml";
    storedWithDescriptor.descriptor = true;
    // The false descriptor stands at distance 4, but its size fields read 0x01010101. The search
    // has to go on to the real one behind all 26 bytes of content.
    storedWithDescriptor.content = QByteArray("ciph\x50\x4b\x07\x08") + QByteArray(12, '\x01') + "ertext";
    FixtureEntry directoryWithDescriptor = storedWithDescriptor;
    directoryWithDescriptor.name = "Pictures/";
    directoryWithDescriptor.content.clear();

    const std::vector<Case> cases = {
        { "offset 0", ZipFixture().Stored("a", "1").Build(), { QStringLiteral("a") } },
        { "offset 1", QByteArray("J") + ZipFixture().Stored("a", "1").Build(), { QStringLiteral("a") } },
        { "offset 3", QByteArray("JJJ") + ZipFixture().Stored("a", "1").Build(), { QStringLiteral("a") } },
        { "zero sizes, no descriptor before next header", afterNoDescriptor, { QStringLiteral("next.xml") } },
        { "zero sizes, stored: no record", one(directory), {} },
        { "zero sizes, stored with a descriptor",
            ZipFixture().Add(storedWithDescriptor).Stored("next.xml", "n").Build(),
            { QStringLiteral("content.xml"), QStringLiteral("next.xml") } },
        { "zero sizes, stored folder with a descriptor: no record", one(directoryWithDescriptor), {} },
        { "name starting with zero byte", one(zeroFirstByte), {} },
        { "empty name", one(emptyName), {} },
        { "bytes widened one by one", one(latin), { QString::fromUtf16(u"caf\u00C3\u00A9.xml") } },
        { "same name twice", ZipFixture().Stored("a", "1").Stored("a", "2").Build(),
            { QStringLiteral("a"), QStringLiteral("a") } },
        { "empty file", QByteArray(), {} },
        { "three bytes", QByteArray("PK\x03", 3), {} },
        { "signature only", QByteArray("PK\x03\x04", 4), {} },
        { "cut in fixed fields", QByteArray("PK\x03\x04\x14\x00\x00", 7), {} },
    };
    for (const Case& c : cases) {
        Scanned out;
        Scan(c.bytes, out);
        // Empty and cut inputs count as complete scans too: running out of bytes is not an error.
        EXPECT_EQ(out.result, 1) << c.what;
        std::vector<QString> paths;
        for (const auto& r : out.entries)
            paths.push_back(r.entryPath);
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

TEST(LocalHeaderScanner, CentralDirectoryIsNotListed)
{
    Scanned out;
    Scan(ZipFixture().Stored("a.xml", "abc").Build(true), out);
    // Central directory records begin with a signature of their own, PK\x01\x02, so the second
    // mention of a.xml gives no second record.
    ASSERT_EQ(out.entries.size(), 1u);
}

TEST(LocalHeaderScanner, NameCutByTheEndOfTheFileKeepsTheBytesPresent)
{
    FixtureEntry e;
    e.name = "content.xml";
    e.content = "abc";
    QByteArray bytes = ZipFixture().Add(e).Build(false);
    bytes = Truncated(bytes, 30 + 7); // header + "content"
    Scanned out;
    Scan(bytes, out);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].entryPath, QStringLiteral("content"));
    // The data would start exactly at the cut. The record is listed all the same, because the
    // header still gives a size of 3.
    EXPECT_EQ(out.entries[0].dataOffset, quint64(bytes.size()));
}

TEST(LocalHeaderScanner, OverlongNameIsDroppedWithoutStoppingTheScan)
{
    FixtureEntry huge;
    // The largest length the 16-bit name field can hold. The walk must pass over the whole name to
    // reach after.xml.
    huge.name = QByteArray(65535, 'n');
    huge.content = "x";
    Scanned out;
    Scan(ZipFixture().Add(huge).Stored("after.xml", "y").Build(), out);
    EXPECT_EQ(out.result, 1);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].entryPath, QStringLiteral("after.xml"));
    ASSERT_EQ(out.outcome.skipped.size(), 1u);
    EXPECT_EQ(out.outcome.skipped[0].fate, EntryFate::NameTooLong);
    EXPECT_EQ(out.outcome.skippedTotal, 1);
}

TEST(LocalHeaderScanner, OpenFailureKeepsTheSystemText)
{
    TempDir dir;
    DamagedFile file;
    EXPECT_FALSE(file.Open(dir.File(QStringLiteral("missing.odf"))));
    EXPECT_EQ(file.ErrorCode(), ENOENT);
    EXPECT_EQ(file.ErrorText(), QStringLiteral("No such file or directory"));
    // A folder cannot be scanned either.
    EXPECT_FALSE(file.Open(dir.Path()));
    // The same object is opened a second time, and its error code must be that of the second
    // attempt, not the ENOENT from before.
    EXPECT_EQ(file.ErrorCode(), EISDIR);
}

TEST(LocalHeaderScanner, StopRequestEndsTheWalk)
{
    Scanned out;
    Scan(SampleArchive(), out, /*stopRequested=*/true);
    EXPECT_EQ(out.outcome.end, ScanEnd::Stopped);
    EXPECT_TRUE(out.entries.empty());
}

// Requests the stop once the scan reads past a given offset, as a user pressing Stop would.
class StopPastOffset : public ByteReader {
public:
    // Both the inner reader and the stop source are held by reference and must outlive this
    // object.
    StopPastOffset(const ByteReader& inner, quint64 offset, std::stop_source& stop)
        : m_inner(inner)
        , m_offset(offset)
        , m_stop(stop)
    {
    }
    quint64 Length() const override { return m_inner.Length(); }

protected:
    std::size_t ReadSome(quint64 offset, void* out, std::size_t size, int*) const override
    {
        // The request is made before the read, but the read is still carried out, so the scan gets
        // its full buffer and notices the stop at its own next check. With an offset of 0, the
        // first read of any bytes sets it off.
        if (offset + size > m_offset)
            m_stop.request_stop();
        return m_inner.ReadAt(offset, out, size);
    }

private:
    const ByteReader& m_inner;
    quint64 m_offset;
    std::stop_source& m_stop;
};

TEST(LocalHeaderScanner, StopDuringALongWalkKeepsTheRecordsFoundSoFar)
{
    // Records up to the first buffer refill are found; the request is seen before the next one.
    ZipFixture zip;
    zip.Stored("first.xml", "1");
    FixtureEntry big;
    big.name = "big.bin";
    big.content = QByteArray(3 * 1024 * 1024, 'P');
    big.headerCompressedSize = 0;
    big.headerUncompressedSize = 0;
    big.method = 8; // forces a descriptor search through the whole body
    zip.Add(big);
    zip.Stored("last.xml", "2");
    const QByteArray bytes = zip.Build();
    const MemoryReader memory(bytes);
    std::stop_source stop;
    const StopPastOffset reader(memory, 0, stop);
    EntryList entries;
    EXPECT_EQ(ScanLocalHeaders(reader, stop.get_token(), entries).end, ScanEnd::Stopped);
    // Whether first.xml is already recorded depends on where the scan checks the token, so none or
    // one is accepted. The search through the 3 MiB body must not get as far as last.xml.
    EXPECT_LE(entries.size(), 1u);
}

TEST(LocalHeaderScanner, ReadErrorsAreKeptInTheOutcome)
{
    // A bad sector in the first entry's data: the scan goes on and says what it met.
    const QByteArray bytes = ZipFixture().Stored("a.xml", QByteArray(4096, 'a')).Stored("b.xml", "b").Build(false);
    const MemoryReader memory(bytes);
    FaultInjectingReader reader(memory);
    // The data of a.xml starts at 35, behind 30 header bytes and a 5-byte name, so the failing
    // bytes 1024 to 1535 lie wholly inside it.
    reader.FailRange(1024, 512, EIO);
    EntryList entries;
    const recovery::ScanOutcome outcome = ScanLocalHeaders(reader, {}, entries);
    EXPECT_EQ(outcome.systemError, EIO);
    EXPECT_EQ(outcome.errorText, QStringLiteral("Input/output error"));
}

TEST(LocalHeaderScanner, SameRecordsAsTheByteByByteWalkOnDamagedInputs)
{
    const QByteArray good = SampleArchive();
    // The seed is fixed, so every run builds the same inputs and the input number in a failure
    // message can be reproduced.
    QRandomGenerator rng(20261216);
    // In the third input, signatures also fill the header fields. The first header's name length
    // reads as 0x0403, which is 1027, more than the whole 800-byte file.
    std::vector<QByteArray> inputs = { good, good.left(good.size() / 2), QByteArray("PK\x03\x04").repeated(200) };
    for (int i = 0; i < 300; ++i) {
        QByteArray damaged = good;
        const int edits = 1 + int(rng.bounded(6));
        for (int k = 0; k < edits; ++k) {
            const qsizetype at = qsizetype(rng.bounded(int(damaged.size())));
            switch (rng.bounded(4)) {
            case 0:
                damaged[at] = char(rng.bounded(256));
                break;
            case 1:
                damaged.insert(at, QByteArray("PK\x03\x04", 4));
                break;
            case 2:
                damaged.insert(at, QByteArray("PK\x07\x08", 4));
                break;
            default:
                // At least one byte is left, so the next edit still has a position to choose from.
                damaged.truncate(at + 1);
                break;
            }
        }
        inputs.push_back(damaged);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Scanned out;
        Scan(inputs[i], out);
        SCOPED_TRACE(testing::Message() << "input " << i);
        ExpectSameRecords(out.entries, ReferenceScan(inputs[i]));
    }
}

TEST(LocalHeaderScanner, SignaturesAcrossBufferBoundariesAreFound)
{
    // Headers placed so that signatures straddle the 1 MiB buffer's end.
    const qsizetype buffer = 1024 * 1024;
    for (qsizetype shift : { 1, 2, 3, 4 }) {
        // The signature begins shift bytes before the buffer's end. With 1 only its 'P' is in the
        // first buffer, and with 4 it ends exactly at the boundary. The filler is 'P' as well, so
        // a false start comes right before the real one.
        QByteArray bytes(buffer - shift, 'P');
        bytes += ZipFixture().Stored("edge.xml", "e").Build(false);
        bytes += QByteArray(100, 'K');
        Scanned out;
        Scan(bytes, out);
        ASSERT_EQ(out.entries.size(), 1u) << shift;
        EXPECT_EQ(out.entries[0].dataOffset, quint64(buffer - shift + 30 + 8));
    }
}
