#include "recovery/LocalHeaderScanner.h"
#include "RecordingView.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "jobs/LogTexts.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {

const QString kSep = QDir::separator();

struct ScanOutcome {
    int result = -1;
    EntryList entries;
    RecordingView view;
};

void Scan(const QByteArray& bytes, ScanOutcome& out, int running = 1, const QString& name = QStringLiteral("f.odf"))
{
    TempDir dir;
    const QString path = dir.File(name);
    ASSERT_TRUE(WriteFile(path, bytes));
    std::atomic<int> flag { running };
    out.result = ScanLocalHeaders(path, flag, out.entries, out.view);
}

// The walk exactly as the rule reads: one four-byte positioned read per examined offset. The real
// scan must find the same records in the same order on any input.
EntryList ReferenceScan(const QByteArray& file)
{
    EntryList out;
    const quint64 length = quint64(file.size());
    auto read = [&](quint64 pos, qsizetype n) { return pos >= length ? QByteArray() : file.mid(qsizetype(pos), n); };
    auto le = [](const QByteArray& b, int at, int width) {
        quint64 v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | (at + i < b.size() ? quint8(b[at + i]) : 0);
        return v;
    };
    quint64 c = 0;
    while (c < length) {
        const quint64 s = c >= 4 ? c - 3 : c;
        if (s + 4 > length)
            break;
        c = s + 4;
        if (read(s, 4) != QByteArray("PK\x03\x04", 4))
            continue;
        const QByteArray fixed = read(c, 26);
        if (fixed.size() < 26) {
            c = length;
            continue;
        }
        quint32 csize = quint32(le(fixed, 14, 4)), usize = quint32(le(fixed, 18, 4));
        const quint16 method = quint16(le(fixed, 4, 2)), n = quint16(le(fixed, 22, 2)), e = quint16(le(fixed, 24, 2));
        const QByteArray name = read(c + 26, n);
        const quint64 p = c + 26 + quint64(name.size());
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
                    const QByteArray desc = read(d, 12) + QByteArray(12, '\0');
                    csize = quint32(le(desc, 4, 4));
                    usize = quint32(le(desc, 8, 4));
                    break;
                }
            }
        }
        const QString entryPath = EntryPathFromName(name.constData(), std::size_t(name.size()));
        const quint64 dataOffset = p + e;
        if ((csize || usize) && !entryPath.isEmpty() && entryPath.size() <= LocalEntryRecord::kMaxPathLength)
            out.push_back({ csize, usize, entryPath, dataOffset });
        c = dataOffset + csize;
    }
    return out;
}

void ExpectSameRecords(const EntryList& actual, const EntryList& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].compressedSize, expected[i].compressedSize) << i;
        EXPECT_EQ(actual[i].uncompressedSize, expected[i].uncompressedSize) << i;
        EXPECT_EQ(actual[i].entryPath, expected[i].entryPath) << i;
        EXPECT_EQ(actual[i].dataOffset, expected[i].dataOffset) << i;
    }
}

QByteArray SampleArchive()
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", QByteArray(400, 'x') + "<math/>", true);
    zip.Deflated("Pictures/a.png", QByteArray(300, 'P') + "PKPK\x03", false);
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
    ScanOutcome out;
    Scan(bytes, out);
    EXPECT_EQ(out.result, 1);
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[0].entryPath, QStringLiteral("mimetype"));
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

TEST(LocalHeaderScanner, LogsThreeLinesAroundTheWalk)
{
    ScanOutcome out;
    Scan(SampleArchive(), out);
    const auto log = out.view.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].text.endsWith(QStringLiteral("f.odf file is open....\r\n")));
    EXPECT_TRUE(log[1].text.endsWith(QStringLiteral("f.odf file is extracted....\r\n")));
    EXPECT_TRUE(log[2].text.endsWith(QStringLiteral("f.odf file is closed....\r\n")));
    for (const auto& row : log)
        EXPECT_EQ(row.colour, jobs::LogColour::Black);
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
    zeroFirstByte.name = QByteArray("\0abc", 4);
    zeroFirstByte.content = "x";
    FixtureEntry emptyName;
    emptyName.content = "x";
    FixtureEntry latin;
    latin.name = "caf\xC3\xA9.xml";
    latin.content = "x";
    const QByteArray afterNoDescriptor = ZipFixture().Add(noDescriptor).Stored("next.xml", "n").Build(false);

    const std::vector<Case> cases = {
        { "offset 0", ZipFixture().Stored("a", "1").Build(), { QStringLiteral("a") } },
        { "offset 1", QByteArray("J") + ZipFixture().Stored("a", "1").Build(), { QStringLiteral("a") } },
        { "offset 3", QByteArray("JJJ") + ZipFixture().Stored("a", "1").Build(), { QStringLiteral("a") } },
        { "zero sizes, no descriptor before next header", afterNoDescriptor, { QStringLiteral("next.xml") } },
        { "zero sizes, stored: no record", one(directory), {} },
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
        ScanOutcome out;
        Scan(c.bytes, out);
        EXPECT_EQ(out.result, 1) << c.what;
        std::vector<QString> paths;
        for (const auto& r : out.entries)
            paths.push_back(r.entryPath);
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

TEST(LocalHeaderScanner, CentralDirectoryIsNotListed)
{
    ScanOutcome out;
    Scan(ZipFixture().Stored("a.xml", "abc").Build(true), out);
    ASSERT_EQ(out.entries.size(), 1u);
}

TEST(LocalHeaderScanner, NameCutByTheEndOfTheFileKeepsTheBytesPresent)
{
    FixtureEntry e;
    e.name = "content.xml";
    e.content = "abc";
    QByteArray bytes = ZipFixture().Add(e).Build(false);
    bytes = Truncated(bytes, 30 + 7); // header + "content"
    ScanOutcome out;
    Scan(bytes, out);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].entryPath, QStringLiteral("content"));
    EXPECT_EQ(out.entries[0].dataOffset, quint64(bytes.size()));
}

TEST(LocalHeaderScanner, OverlongNameIsDroppedWithoutStoppingTheScan)
{
    FixtureEntry huge;
    huge.name = QByteArray(65535, 'n');
    huge.content = "x";
    ScanOutcome out;
    Scan(ZipFixture().Add(huge).Stored("after.xml", "y").Build(), out);
    EXPECT_EQ(out.result, 1);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].entryPath, QStringLiteral("after.xml"));
}

TEST(LocalHeaderScanner, OpenFailureShowsTheSystemTextAndLogsNothing)
{
    TempDir dir;
    RecordingView view;
    EntryList entries;
    std::atomic<int> flag { 1 };
    EXPECT_EQ(ScanLocalHeaders(dir.File(QStringLiteral("missing.odf")), flag, entries, view), 0);
    EXPECT_TRUE(view.Log().empty());
    ASSERT_EQ(view.Messages().size(), 1);
    EXPECT_EQ(view.Messages()[0], QStringLiteral("No such file or directory"));
    EXPECT_EQ(view.MessageStyles()[0], jobs::kNotice);
    // A folder cannot be scanned either.
    EXPECT_EQ(ScanLocalHeaders(dir.Path(), flag, entries, view), 0);
    EXPECT_EQ(view.Messages().size(), 2);
}

TEST(LocalHeaderScanner, StopRequestEndsTheWalkButStillLogsTheEnd)
{
    ScanOutcome out;
    Scan(SampleArchive(), out, /*running=*/0);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.entries.empty());
    const auto log = out.view.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[2].text.endsWith(jobs::texts::kFileClosed));
}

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
    TempDir dir;
    const QString path = dir.File(QStringLiteral("f.odf"));
    ASSERT_TRUE(WriteFile(path, zip.Build()));
    RecordingView view;
    std::atomic<int> flag { 1 };
    view.SetLogHook([&](const QString& text) {
        if (text.endsWith(jobs::texts::kFileOpen))
            flag.store(0);
    });
    EntryList entries;
    EXPECT_EQ(ScanLocalHeaders(path, flag, entries, view), 0);
    EXPECT_LE(entries.size(), 1u);
    EXPECT_EQ(view.Log().size(), 3u);
}

TEST(LocalHeaderScanner, SameRecordsAsTheByteByByteWalkOnDamagedInputs)
{
    const QByteArray good = SampleArchive();
    QRandomGenerator rng(20261216);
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
                damaged.truncate(at + 1);
                break;
            }
        }
        inputs.push_back(damaged);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ScanOutcome out;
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
        QByteArray bytes(buffer - shift, 'P');
        bytes += ZipFixture().Stored("edge.xml", "e").Build(false);
        bytes += QByteArray(100, 'K');
        ScanOutcome out;
        Scan(bytes, out);
        ASSERT_EQ(out.entries.size(), 1u) << shift;
        EXPECT_EQ(out.entries[0].dataOffset, quint64(buffer - shift + 30 + 8));
    }
}
