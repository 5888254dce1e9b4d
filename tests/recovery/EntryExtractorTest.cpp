/*
 * Runs ExtractEntries on small archives built in memory, many of them with false sizes, broken
 * data or unfriendly names. Extraction does the whole run in its constructor: it writes the bytes
 * to a temporary folder, scans them for local headers and extracts the entries found into a work
 * folder. A test then reads the extracted files, the outcome and the calls that the recording view
 * collected.
 */
#include "recovery/EntryExtractor.h"
#include "RecordingView.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "input/DamagedFile.h"
#include "input/MemoryReader.h"
#include "jobs/ViewExtractionProgress.h"
#include "recovery/ContentTemplate.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/MemoryTarget.h"
#include "workfolder/WorkFolderTarget.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {

const QString kSep = QDir::separator();

// Scans `bytes` and extracts them into a work folder; returns the work folder.
struct Extraction {
    TempDir dir;
    RecordingView view;
    EntryList entries;
    QString work;
    QString damaged;
    // Stays -1 until the constructor has run; then it is 0 when the outcome counts no entries and
    // 1 otherwise.
    int result = -1;
    ExtractionOutcome outcome;

    // The work folder is made before the target that writes into it. The damaged file, the target
    // and the progress adapter are local, so they are gone before a test looks at the results; the
    // view is a member because the tests read its calls afterwards.
    explicit Extraction(const QByteArray& bytes)
    {
        damaged = dir.File(QStringLiteral("damaged.odf"));
        WriteFile(damaged, bytes);
        work = dir.File(QStringLiteral("work"));
        QDir().mkpath(work);
        DamagedFile file;
        EXPECT_TRUE(file.Open(damaged));
        ScanLocalHeaders(file, {}, entries);
        WorkFolderTarget target(work);
        jobs::ViewExtractionProgress progress(view);
        outcome = ExtractEntries(entries, file, target, progress);
        result = outcome.total == 0 ? 0 : 1;
    }
    QByteArray Read(const QString& relative) const { return ReadFile(work + QLatin1Char('/') + relative); }
    bool Exists(const QString& relative) const { return QFileInfo::exists(work + QLatin1Char('/') + relative); }
    // Every file below the whole temporary folder except the damaged file and the work folder.
    QStringList StrayFiles() const
    {
        // Collects just the names that begin with .~ot or OPC, wherever they lie below the
        // temporary folder, the work folder included. QDir::Hidden is needed because a name with a
        // leading dot is hidden on Unix.
        QStringList stray;
        QDirIterator it(dir.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (QFileInfo(f).fileName().startsWith(QStringLiteral(".~ot"))
                || QFileInfo(f).fileName().startsWith(QStringLiteral("OPC")))
                stray.append(f);
        }
        return stray;
    }
};

// The tags add 13 bytes to the filler, so Content(400) has 413. That is above the 191 bytes below
// which content.xml is replaced by the template.
QByteArray Content(int n)
{
    return QByteArray("<math>") + QByteArray(n, 'x') + QByteArray("</math>");
}

} // namespace

TEST(EntryExtractor, StoredCopiedDeflatedInflatedFoldersCreated)
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", Content(400));
    zip.Deflated("Pictures/a.png", "picture-bytes", true);
    Extraction x(zip.Build());
    EXPECT_EQ(x.result, 1);
    EXPECT_EQ(x.Read(QStringLiteral("mimetype")), QByteArray("application/vnd.oasis.opendocument.formula"));
    EXPECT_EQ(x.Read(QStringLiteral("content.xml")), Content(400));
    EXPECT_EQ(x.Read(QStringLiteral("Pictures/a.png")), QByteArray("picture-bytes"));
    // Three entries, three counted: the Pictures folder has no entry here and is made on the way
    // to a.png.
    EXPECT_EQ(x.outcome.Written(), 3);
    EXPECT_TRUE(x.outcome.contentXmlKept);
    EXPECT_TRUE(x.StrayFiles().isEmpty());
}

// The two sizes in the header choose the path: equal sizes mean copying, different ones mean
// inflating. Method 8 is deflate, yet equal.bin is copied, because its header gives the compressed
// length twice.
TEST(EntryExtractor, SizesDecideNotTheMethod)
{
    // A deflated entry whose two sizes happen to be equal is written as it lies.
    const QByteArray deflated = RawDeflate("hello hello hello");
    FixtureEntry equal;
    equal.name = "equal.bin";
    equal.content = "x";
    equal.rawData = deflated;
    equal.method = 8;
    equal.headerCompressedSize = quint32(deflated.size());
    equal.headerUncompressedSize = quint32(deflated.size());
    // Uncompressed size 0 with two compressed bytes: an empty file.
    FixtureEntry empty;
    empty.name = "empty.xml";
    // Deflating nothing still gives a two-byte stream, which matches the compressed size set
    // below.
    empty.rawData = RawDeflate(QByteArray());
    empty.method = 8;
    empty.headerCompressedSize = 2;
    empty.headerUncompressedSize = 0;
    // Compressed size 0, uncompressed not 0: inflating nothing fails, no file.
    FixtureEntry nothing;
    nothing.name = "nothing.xml";
    nothing.rawData = QByteArray();
    nothing.headerCompressedSize = 0;
    nothing.headerUncompressedSize = 10;
    Extraction x(ZipFixture().Add(equal).Add(empty).Add(nothing).Build());
    EXPECT_EQ(x.Read(QStringLiteral("equal.bin")), deflated);
    EXPECT_TRUE(x.Exists(QStringLiteral("empty.xml")));
    EXPECT_EQ(x.Read(QStringLiteral("empty.xml")).size(), 0);
    EXPECT_FALSE(x.Exists(QStringLiteral("nothing.xml")));
}

// The plain body has 5013 bytes. An entry is written only if its stream yields as many bytes as
// the header asks for; extra output is cut off, while too little leaves no file at all.
TEST(EntryExtractor, InflatedEntriesNeedExactlyTheUncompressedSize)
{
    const QByteArray body = Content(5000);
    const QByteArray deflated = RawDeflate(body);
    // Takes the raw data and the uncompressed size separately, so the header can be wrong about
    // the result while its compressed size stays true.
    auto entry = [&](const char* name, QByteArray raw, quint32 usize) {
        FixtureEntry e;
        e.name = name;
        e.rawData = raw;
        e.method = 8;
        e.headerCompressedSize = quint32(raw.size());
        e.headerUncompressedSize = usize;
        return e;
    };
    QByteArray corrupt = deflated;
    corrupt[10] = char(~corrupt[10]);
    corrupt[11] = char(~corrupt[11]);
    ZipFixture zip;
    zip.Add(entry("short.xml", deflated, quint32(body.size()) + 1)); // stream ends early
    zip.Add(entry("prefix.xml", deflated, 100)); // more data than wanted: the first 100 bytes
    zip.Add(entry("cut.xml", deflated.left(deflated.size() / 2), quint32(body.size())));
    zip.Add(entry("corrupt.xml", corrupt, quint32(body.size())));
    // The first 0xff byte already names the reserved block type of deflate, so inflating fails
    // before any output.
    zip.Add(entry("notdeflate.xml", QByteArray(64, '\xff'), 1000));
    Extraction x(zip.Build());
    EXPECT_FALSE(x.Exists(QStringLiteral("short.xml")));
    EXPECT_EQ(x.Read(QStringLiteral("prefix.xml")), body.left(100));
    EXPECT_FALSE(x.Exists(QStringLiteral("cut.xml")));
    EXPECT_FALSE(x.Exists(QStringLiteral("notdeflate.xml")));
    // Also covers the entries that failed halfway: what they had begun must not stay behind.
    EXPECT_TRUE(x.StrayFiles().isEmpty());
}

TEST(EntryExtractor, ContentXmlKeptAtTemplateSizeReplacedBelow)
{
    const QByteArrayView tmpl = ContentTemplate();
    // The sizes in the cases below are chosen around this length, so the test stops here if the
    // template changes.
    ASSERT_EQ(tmpl.size(), 191);
    EXPECT_EQ(QByteArray(tmpl.data(), tmpl.size()),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE math:math PUBLIC \"-//OpenOffice.org//DTD "
                   "Modified W3C MathML 1.01//EN\" \"math.dtd\"><math:math "
                   "xmlns:math=\"http://www.w3.org/1998/Math/MathML\"/>"));
    const QByteArray tmplBytes(tmpl.data(), tmpl.size());
    struct Case {
        int size;
        bool kept;
    };
    // Size alone decides: 190 bytes are replaced and 191 are kept, although neither is XML.
    for (const Case c : { Case { 190, false }, Case { 191, true }, Case { 5000, true } }) {
        const QByteArray content(c.size, 'c');
        Extraction x(ZipFixture().Stored("content.xml", content).Build());
        EXPECT_EQ(x.Read(QStringLiteral("content.xml")), c.kept ? content : tmplBytes) << c.size;
        EXPECT_EQ(x.outcome.contentXmlRestored, !c.kept);
    }
    // An archive without any content.xml gets the template as well, as long as it has some other
    // entry.
    Extraction missing(ZipFixture().Stored("meta.xml", "m").Build());
    EXPECT_EQ(missing.Read(QStringLiteral("content.xml")), tmplBytes);
}

// Without a local header the entry list is empty. Then not even the template is written, unlike in
// an archive that merely lacks content.xml, and the progress display is left alone.
TEST(EntryExtractor, EmptyListDoesNothing)
{
    Extraction x(QByteArray("no headers here"));
    EXPECT_EQ(x.result, 0);
    EXPECT_FALSE(x.Exists(QStringLiteral("content.xml")));
    EXPECT_TRUE(x.view.CallsNamed(QStringLiteral("SetProgress")).isEmpty());
}

TEST(EntryExtractor, ProgressFollowsTheEntries)
{
    ZipFixture zip;
    zip.Stored("a", "1").Stored("b", "2").Stored("c", "3");
    Extraction x(zip.Build());
    // The list is exact in order and in repeats: for three entries the position is 0 twice, then
    // 1, 2 and 3, so it ends at the upper bound of the range.
    EXPECT_EQ(x.view.CallsNamed(QStringLiteral("SetProgress")),
        QStringList({ QStringLiteral("SetProgressRange(file,0,3)"), QStringLiteral("SetProgressPos(file,0)"),
            QStringLiteral("SetProgressPos(file,0)"), QStringLiteral("SetProgressPos(file,1)"),
            QStringLiteral("SetProgressPos(file,2)"), QStringLiteral("SetProgressPos(file,3)") }));
}

// An entry may take the place of an earlier file of the same name only once its own data has come
// out in full. The broken entry claims 8 and 50 bytes, so it is inflated, and its 0xff bytes fail
// at once; the first file has to survive that.
TEST(EntryExtractor, LaterDuplicateReplacesEarlierOnlyWhenItSucceeds)
{
    FixtureEntry broken;
    broken.name = "dup.xml";
    broken.rawData = QByteArray(8, '\xff');
    broken.method = 8;
    broken.headerCompressedSize = 8;
    broken.headerUncompressedSize = 50;
    Extraction replaced(ZipFixture().Stored("dup.xml", "first").Stored("dup.xml", "second").Build());
    EXPECT_EQ(replaced.Read(QStringLiteral("dup.xml")), QByteArray("second"));
    Extraction kept(ZipFixture().Stored("dup.xml", "first").Add(broken).Build());
    EXPECT_EQ(kept.Read(QStringLiteral("dup.xml")), QByteArray("first"));
}

// Names are made relative instead of being used as they stand. Leading separators go, a backslash
// separates like a slash, and colons are dropped, so C:\x3 lands in C/x3 and a:b.xml becomes
// ab.xml. For the names with a ".." step no file appears at the place they resolve to.
TEST(EntryExtractor, NamesNeverLeaveTheWorkFolder)
{
    ZipFixture zip;
    // Two names need care when the cleaning changes. "..:/x7" reads as ../x7 once its colon is
    // dropped, so a test for ".." on the raw name would miss it. "ok/../x8" would resolve to a
    // place inside the work folder, yet x8 must not appear there either.
    for (const char* name : { "/etc/x1", "\\x2", "C:\\x3", "a:b.xml", "../x4", "..\\x5", "a/../../x6", "..:/x7", "///",
             "\\\\", "ok/../x8" })
        zip.Stored(name, "evil");
    Extraction x(zip.Build());
    // Nothing appears outside the work folder.
    QDirIterator it(x.dir.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_TRUE(f.startsWith(x.work + QLatin1Char('/')) || f == x.damaged) << qPrintable(f);
    }
    EXPECT_EQ(x.Read(QStringLiteral("etc/x1")), QByteArray("evil"));
    EXPECT_EQ(x.Read(QStringLiteral("x2")), QByteArray("evil"));
    EXPECT_EQ(x.Read(QStringLiteral("C/x3")), QByteArray("evil"));
    EXPECT_EQ(x.Read(QStringLiteral("ab.xml")), QByteArray("evil"));
    for (const char* gone : { "x4", "x5", "x6", "x7", "x8" })
        EXPECT_FALSE(x.Exists(QString::fromLatin1(gone))) << gone;
}

TEST(EntryExtractor, UncreatableFolderShowsTheSystemTextAndGoesOn)
{
    // A file stands where the entry's folders should be created.
    ZipFixture zip;
    // The order matters: this file has to be in place before the next entry wants a folder of the
    // same name.
    zip.Stored("Pictures", "a file, not a folder");
    zip.Stored("Pictures/sub/a.png", "png");
    zip.Stored("next.xml", "n");
    Extraction x(zip.Build());
    EXPECT_EQ(x.Read(QStringLiteral("next.xml")), QByteArray("n"));
    EXPECT_EQ(x.Read(QStringLiteral("Pictures")), QByteArray("a file, not a folder"));
    // "Pictures" exists (as a file), which is no error; "Pictures/sub" cannot be made below it.
    ASSERT_EQ(x.view.Messages().size(), 1);
    // This is the system's own text for ENOTDIR, so the check relies on a Unix-like system with
    // English messages.
    EXPECT_EQ(x.view.Messages()[0], QStringLiteral("Not a directory"));
    ASSERT_EQ(x.outcome.notWritten.size(), 1u);
    EXPECT_EQ(x.outcome.notWritten[0].fate, EntryFate::NameRefused);
    EXPECT_EQ(x.outcome.NotWritten(), 1);
    // Both counts together cover the three entries of the archive; a content.xml restored from the
    // template is not among them.
    EXPECT_EQ(x.outcome.Written(), 2);
}

TEST(EntryExtractor, AFolderEntryIsItsFolderAndTheRunGoesOn)
{
    // Some office suites write each folder's own entry, deflated empty behind a descriptor; and a
    // damaged folder entry may claim data. Either is its folder: no file, no failure of ours.
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.text");
    zip.Deflated("META-INF/", "", true);
    zip.Deflated("META-INF/manifest.xml", "<manifest/>", true);
    // The trailing slash makes this a folder, whatever data it claims. Written as a file, it would
    // stand in the way of later entries below Pictures.
    zip.Stored("Pictures/", "claimed bytes");
    zip.Deflated("content.xml", Content(400), true);
    Extraction x(zip.Build(false));
    ASSERT_EQ(x.entries.size(), 5u);
    EXPECT_EQ(x.outcome.ourError, 0);
    // Folder entries count as written too: two folders and three files.
    EXPECT_EQ(x.outcome.Written(), 5);
    EXPECT_TRUE(x.outcome.notWritten.empty());
    EXPECT_EQ(x.Read(QStringLiteral("META-INF/manifest.xml")), QByteArray("<manifest/>"));
    EXPECT_EQ(x.Read(QStringLiteral("content.xml")), Content(400));
    EXPECT_TRUE(QFileInfo(x.work + QStringLiteral("/Pictures")).isDir());
    EXPECT_TRUE(x.StrayFiles().isEmpty());
}

// Each false header takes a different path: the sizes of liar.xml differ by one, so it is
// inflated, and those of stored-liar.xml are equal, so it is copied. Both claim nearly 4 GiB where
// a few bytes exist, and neither may leave a file or a temporary one behind.
TEST(EntryExtractor, HugeClaimsOnATinyFileCostNothing)
{
    FixtureEntry liar;
    liar.name = "liar.xml";
    liar.rawData = RawDeflate("tiny");
    liar.method = 8;
    liar.headerCompressedSize = 0xFFFFFFFFu;
    liar.headerUncompressedSize = 0xFFFFFFFEu;
    FixtureEntry storedLiar;
    storedLiar.name = "stored-liar.xml";
    storedLiar.content = "abc";
    storedLiar.headerCompressedSize = 0xFFFFFFF0u;
    storedLiar.headerUncompressedSize = 0xFFFFFFF0u;
    // Each gets an archive of its own, so that the huge size claimed by one cannot affect how the
    // other is found.
    Extraction a(ZipFixture().Add(liar).Build(false));
    Extraction b(ZipFixture().Add(storedLiar).Build(false));
    EXPECT_FALSE(a.Exists(QStringLiteral("liar.xml")));
    EXPECT_FALSE(b.Exists(QStringLiteral("stored-liar.xml")));
    EXPECT_TRUE(a.StrayFiles().isEmpty());
    EXPECT_TRUE(b.StrayFiles().isEmpty());
}
