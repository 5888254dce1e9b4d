// Each reason an entry is not written, from a small fixture each, through the memory reader and
// the memory target: the outcome names the reason, and nothing is left for the entry.
#include "ZipFixture.h"
#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/DocumentRepair.h"
#include "input/MemoryReader.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/MemoryTarget.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace recovery;
using namespace testsupport;

namespace {

// The whole run happens in the constructor, so a case builds one of these and then only reads
// outcome and target. The reader and the entry list live no longer than that constructor.
struct PlainRun {
    ExtractionOutcome outcome;
    MemoryTarget target;

    explicit PlainRun(const QByteArray& bytes, qint64 capacity = 1 << 20, bool stop = false)
        : target(capacity)
    {
        const MemoryReader reader(bytes);
        EntryList entries;
        EXPECT_TRUE(ScanLocalHeaders(reader, {}, entries).IsComplete());
        // The scan above gets an empty stop token even for a stopped run. The entry is therefore
        // listed, and it is the extraction that meets the request, made before it starts.
        std::stop_source source;
        if (stop)
            source.request_stop();
        ExtractionProgress quiet;
        outcome = ExtractEntries(entries, reader, target, quiet, source.get_token());
    }
};

FixtureEntry Garbage(const char* name, bool deflate)
{
    FixtureEntry e;
    e.name = name;
    e.rawData = QByteArray(8, '\xff');
    // Deflate reads the lowest bits first, so 0xff opens a final block of type 3, which the format
    // reserves. Inflating fails at the first block header, whatever the sizes say.
    e.method = deflate ? 8 : 0;
    e.headerCompressedSize = 8;
    e.headerUncompressedSize = 50;
    return e;
}

// The header claims 1000 bytes but the content has 16, so the claimed data must run over the end.
// That holds only while little follows the entry in the archive.
FixtureEntry CutOff(const char* name)
{
    FixtureEntry e;
    e.name = name;
    e.content = "only a few bytes";
    e.headerCompressedSize = 1000;
    e.headerUncompressedSize = 1000;
    return e;
}

} // namespace

TEST(EntryOutcome, EveryReasonOfThePlainExtraction)
{
    struct Case {
        const char* what;
        QByteArray archive;
        EntryFate fate;
        // The default leaves ample room. Only the "no space" case lowers it, to 100 bytes for a
        // 300-byte entry, which must end in ENOSPC.
        qint64 capacity = 1 << 20;
        bool stop = false;
    };
    const Case cases[] = {
        { "written", ZipFixture().Stored("a.xml", "abc").Build(), EntryFate::Written },
        { "unsafe name", ZipFixture().Stored("../a.xml", "abc").Build(), EntryFate::UnsafeName },
        { "unsafe once colons go", ZipFixture().Stored("..:/a.xml", "abc").Build(), EntryFate::UnsafeName },
        // A name that is a folder's own: the archive's fault, never a failure on our side.
        { "the current folder", ZipFixture().Stored(".", "abc").Build(), EntryFate::UnsafeName },
        { "a folder's current folder", ZipFixture().Stored("a/.", "abc").Build(), EntryFate::UnsafeName },
        { "does not inflate", ZipFixture().Add(Garbage("a.xml", true)).Build(), EntryFate::DoesNotInflate },
        { "past the end", ZipFixture().Add(CutOff("a.xml")).Build(false), EntryFate::PastEnd },
        { "no space on our side", ZipFixture().Stored("a.xml", QByteArray(300, 'a')).Build(), EntryFate::WriteFailed,
            100 },
        { "stopped", ZipFixture().Stored("a.xml", "abc").Build(), EntryFate::NotReached, 1 << 20, true },
    };
    for (const Case& c : cases) {
        PlainRun run(c.archive, c.capacity, c.stop);
        ASSERT_EQ(run.outcome.total, 1) << c.what;
        EXPECT_EQ(run.outcome.Count(c.fate), 1) << c.what;
        // A written entry is not looked up in notWritten. It gets an outcome made here with error
        // 0, so the checks below can run for every case alike.
        const EntryOutcome e = c.fate == EntryFate::Written ? EntryOutcome { {}, EntryFate::Written, 0, {} }
                                                            : run.outcome.notWritten.at(0);
        EXPECT_EQ(e.fate, c.fate) << c.what << ": " << qPrintable(EntryFateName(e.fate));
        EXPECT_EQ(e.systemError, c.fate == EntryFate::WriteFailed ? ENOSPC : 0) << c.what;
        // A negative size means the target has no such file. For "../a.xml" and "..:/a.xml" this
        // also shows that the entry was not written under the harmless rest of its name.
        EXPECT_EQ(run.target.FileSize(QStringLiteral("a.xml")) >= 0, c.fate == EntryFate::Written) << c.what;
        EXPECT_EQ(run.target.PendingOutputs(), 0) << c.what;
    }
}

TEST(EntryOutcome, TheWriteErrorDecidesWhoseFaultItIs)
{
    // The first four errors come from the disk, the file system or the process's open files and
    // could hit any name. ENOTDIR and ENAMETOOLONG depend on the path asked for, so they count
    // against the name.
    EXPECT_EQ(FateOfWriteError(ENOSPC), EntryFate::WriteFailed);
    EXPECT_EQ(FateOfWriteError(EIO), EntryFate::WriteFailed);
    EXPECT_EQ(FateOfWriteError(EROFS), EntryFate::WriteFailed);
    EXPECT_EQ(FateOfWriteError(EMFILE), EntryFate::WriteFailed);
    EXPECT_EQ(FateOfWriteError(ENOTDIR), EntryFate::NameRefused);
    EXPECT_EQ(FateOfWriteError(ENAMETOOLONG), EntryFate::NameRefused);
    EXPECT_TRUE(IsOurFailure(EntryFate::WriteFailed));
    EXPECT_FALSE(IsOurFailure(EntryFate::NameRefused));
}

TEST(EntryOutcome, DeepRepairNamesWhyAnEntryIsNotWhole)
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    // One byte of this run is changed below from 'f' (0x66) to '#' (0x23). The two differ by 0x45,
    // which is bits 0, 2 and 6.
    zip.Stored("flipped.bin", QByteArray(64, 'f'));
    zip.Add(Garbage("garbage.xml", true));
    zip.Stored("../escape.xml", "e");
    FixtureEntry longName;
    // One character over the limit, the shortest name that must be refused for its length.
    longName.name = QByteArray(LocalEntryRecord::kMaxPathLength + 1, 'n');
    longName.content = "x";
    zip.Add(longName);
    QByteArray bytes = zip.Build();
    // The CRC-32 of flipped.bin no longer matches, and three changed bits are more than deep repair
    // puts right.
    bytes[qsizetype(zip.DataOffsets()[1]) + 10] = '#';

    const MemoryReader reader(bytes);
    DeepScanResult scan;
    ASSERT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
    MemoryTarget target;
    struct Recorder : ExtractionProgress {
        std::vector<EntryOutcome> seen;
        void EntryDone(int, const EntryOutcome& outcome) override { seen.push_back(outcome); }
    } progress;
    DeepReport report;
    PackageReport package;
    // The count is 1 for mimetype alone, although flipped.bin also ends up in the target: a kept
    // partial copy does not count as repaired.
    ASSERT_EQ(RepairDocument(scan, reader, target, progress, report, package), 1);

    // ASSERT macros cannot be used in a function that returns a value. A missing entry is
    // therefore recorded as a failure, and NotReached, which no check below expects, is returned.
    auto fateOf = [&](const QString& name) {
        for (const DeepEntryReport& e : report.entries)
            if (e.entryPath == name)
                return e.fate;
        ADD_FAILURE() << "no entry " << qPrintable(name);
        return EntryFate::NotReached;
    };
    EXPECT_EQ(fateOf(QStringLiteral("mimetype")), EntryFate::Written);
    EXPECT_EQ(fateOf(QStringLiteral("flipped.bin")), EntryFate::CrcMismatch);
    EXPECT_EQ(fateOf(QStringLiteral("garbage.xml")), EntryFate::DoesNotInflate);
    // Refused names have a list of their own, in archive order. The assert keeps the two indexed
    // reads below within range.
    ASSERT_EQ(report.refused.size(), 2u);
    EXPECT_EQ(report.refused[0].fate, EntryFate::UnsafeName);
    EXPECT_EQ(report.refused[1].fate, EntryFate::NameTooLong);
    // The progress sink saw every candidate, refused ones included.
    EXPECT_EQ(progress.seen.size(), 5u);
    // The damaged copy is still kept (partial), the refused names never reach the target.
    EXPECT_EQ(target.FileSize(QStringLiteral("flipped.bin")), 64);
    // No accepted name starts with 'n', so the second test would also catch the long name written
    // in a shortened form.
    for (const QString& name : target.Files())
        EXPECT_FALSE(name.contains(QStringLiteral("escape")) || name.startsWith(QLatin1Char('n'))) << qPrintable(name);
}
