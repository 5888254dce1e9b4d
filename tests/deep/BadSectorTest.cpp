// A damaged file with sectors that cannot be read (a read fails with EIO there): they are read
// around, every other entry comes back as if the sectors were fine, and what lay on them is a
// damaged entry.
#include "ZipFixture.h"
#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/DocumentRepair.h"
#include "input/FaultInjectingReader.h"
#include "input/MemoryReader.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/MemoryTarget.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace recovery;
using namespace testsupport;

namespace {

// Bytes that do not compress, so an entry's data is about as long as its content.
QByteArray Pattern(int size, char seed)
{
    return RandomBytes(size, quint32(seed));
}

// content.xml, settings.xml (large and deflated) and layout-cache, and where settings.xml's data is.
struct Document {
    QByteArray bytes;
    quint64 settingsData = 0;
    Document()
    {
        ZipFixture zip;
        zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
        zip.Deflated("content.xml",
            "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">" + Pattern(3000, 'c') + "</math:math>");
        zip.Deflated("settings.xml", Pattern(20000, 's'));
        zip.Stored("layout-cache", Pattern(2000, 't'));
        bytes = zip.Build();
        settingsData = zip.DataOffsets()[2];
    }
};

} // namespace

TEST(BadSectors, ReadsAreRetriedSectorBySector)
{
    const QByteArray bytes = Pattern(4096, 'a');
    const MemoryReader memory(bytes);
    struct Case {
        const char* what;
        quint64 badOffset, badLength;
        ByteReader::Range lost;
    };
    for (const Case& c : { Case { "one aligned sector", 1024, 512, { 1024, 1536 } },
             Case { "a few bytes inside a sector", 1000, 10, { 1000, 1024 } },
             Case { "two sectors", 2048, 1024, { 2048, 3072 } } }) {
        FaultInjectingReader reader(memory);
        reader.FailRange(c.badOffset, c.badLength, EIO);
        QByteArray out(4096, 'x');
        // Outside the scan a read ends at the first byte that cannot be read.
        EXPECT_EQ(reader.ReadAt(0, out.data(), 4096), std::size_t(c.lost.begin)) << c.what;
        EXPECT_EQ(reader.ReadError(), EIO) << c.what;
        // The scan's mode reads the lost bytes as zeros and everything else as it is.
        reader.SetZeroFillUnreadable(true);
        ASSERT_EQ(reader.ReadAt(0, out.data(), 4096), 4096u) << c.what;
        for (qsizetype i = 0; i < 4096; ++i) {
            const bool lost = quint64(i) >= c.lost.begin && quint64(i) < c.lost.end;
            ASSERT_EQ(out[i], lost ? '\0' : bytes[i]) << c.what << " byte " << i;
        }
        EXPECT_EQ(reader.UnreadableRanges(), std::vector<ByteReader::Range> { c.lost }) << c.what;
        EXPECT_TRUE(reader.TouchesUnreadable(c.lost.begin, 1));
        EXPECT_FALSE(reader.TouchesUnreadable(c.lost.end, 100));
    }
}

TEST(BadSectors, EveryOtherEntryComesBackAsIfTheSectorWereFine)
{
    const Document doc;
    const MemoryReader memory(doc.bytes);
    FaultInjectingReader scanReader(memory);
    scanReader.FailRange(doc.settingsData + 700, 512, EIO);
    scanReader.SetZeroFillUnreadable(true);
    EntryList entries;
    const ScanOutcome scan = ScanLocalHeaders(scanReader, {}, entries);
    ASSERT_TRUE(scan.IsComplete());
    ASSERT_EQ(entries.size(), 4u);

    FaultInjectingReader source(memory);
    source.FailRange(doc.settingsData + 700, 512, EIO);
    MemoryTarget target;
    ExtractionProgress quiet;
    const ExtractionOutcome outcome = ExtractEntries(entries, source, target, quiet);
    EXPECT_EQ(outcome.total, 4);
    EXPECT_EQ(outcome.Written(), 3);
    ASSERT_EQ(outcome.notWritten.size(), 1u);
    EXPECT_EQ(outcome.notWritten[0].entryPath, QStringLiteral("settings.xml"));
    EXPECT_EQ(outcome.notWritten[0].fate, EntryFate::Unreadable);
    EXPECT_EQ(target.ReadFile(QStringLiteral("layout-cache"), 1 << 20), Pattern(2000, 't'));
    EXPECT_EQ(target.FileSize(QStringLiteral("settings.xml")), -1);
    EXPECT_FALSE(source.UnreadableRanges().empty());
}

TEST(BadSectors, DeepRepairKeepsWhatLiesBeforeTheSector)
{
    const Document doc;
    const MemoryReader memory(doc.bytes);
    // A bad sector inside the stored layout-cache (no XML part: those are written well-formed): deep repair keeps the
    // part before it.
    const quint64 stylesData = quint64(doc.bytes.indexOf(Pattern(2000, 't')));
    FaultInjectingReader scanReader(memory);
    scanReader.FailRange(stylesData + 1000, 100, EIO);
    scanReader.SetZeroFillUnreadable(true);
    DeepScanResult scan;
    ASSERT_TRUE(DeepScanFile(scanReader, {}, scan).IsComplete());

    FaultInjectingReader source(memory);
    source.FailRange(stylesData + 1000, 100, EIO);
    MemoryTarget target;
    ExtractionProgress quiet;
    DeepReport report;
    PackageReport package;
    ASSERT_EQ(RepairDocument(scan, source, target, quiet, report, package), 1);
    for (const DeepEntryReport& e : report.entries) {
        if (e.entryPath == QLatin1String("layout-cache")) {
            EXPECT_EQ(e.status, EntryStatus::Partial);
            EXPECT_EQ(e.fate, EntryFate::Unreadable);
        } else {
            EXPECT_EQ(e.status, EntryStatus::Verified) << qPrintable(e.entryPath);
        }
    }
    // Only bytes that were read reach the output: the readable prefix, no zeros for the sector.
    const QByteArray styles = target.ReadFile(QStringLiteral("layout-cache"), 1 << 20);
    EXPECT_EQ(styles, Pattern(2000, 't').left(1000));
}
