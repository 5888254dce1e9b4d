/*
 * Writes archives through the zipkit calls and checks both the status of each file and the bytes
 * that end up on disk. A handle goes from CreateZipArchive through the add calls to
 * CloseZipArchive, and an archive is read back only after the close. The layout is checked twice,
 * by reading the first local header directly and by asking InspectZip. The failure tests separate
 * a file that is refused, after which the archive remains usable, from a failed write, after which
 * nothing more can be added.
 */
#include "zipkit/ZipWriter.h"
#include "DeflateBlocks.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "ZipInspector.h"
#include "zipkit/EntryDeflater.h"
#include "zipkit/LittleEndian.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>

using namespace testsupport;
using Kind = zipkit::Status::Kind;

namespace {

// Gives bytes that deflate cannot shrink. The fixed seed makes each run use the same data, so a
// failure can be repeated; size 0 gives an empty array.
QByteArray Random(qsizetype size)
{
    QByteArray data(size, '\0');
    QRandomGenerator rng(11);
    for (char& c : data)
        c = char(rng.bounded(256));
    return data;
}

// The first entry of an archive written by the kit: sizes sit in the local header.
struct FirstEntry {
    // Method 0 means stored and 8 deflated.
    quint16 flag, method;
    QByteArray data; // as stored, still deflated
};

// Expects an archive that begins with an entry, as the header fields are read at fixed offsets.
// The data follows the 30 fixed bytes, the name and the extra field: for "noise.bin", 9
// characters, and no extra field it starts at 30 + 9 + 0 = 39.
FirstEntry ReadFirstEntry(const QByteArray& archive)
{
    const auto* p = reinterpret_cast<const unsigned char*>(archive.constData());
    const quint32 compressed = zipkit::Le32(p + 18);
    const qsizetype start = 30 + zipkit::Le16(p + 26) + zipkit::Le16(p + 28);
    return { zipkit::Le16(p + 6), zipkit::Le16(p + 8), archive.mid(start, qsizetype(compressed)) };
}

} // namespace

// Data that deflate cannot shrink goes in stored, as it is: a reader that takes an entry whose
// sizes are equal for a stored one then reads it right, and an encrypted part stays as encrypted.
// An empty file is the exception: deflated to two bytes, as the plain scan passes over an entry
// whose sizes are both 0.
TEST(ZipWriter, IncompressibleFilesAreStoredEmptyOnesDeflated)
{
    for (const qsizetype size : { 0, 1, 39, 2000, 2 * 1024 * 1024 }) {
        TempDir dir;
        // The 39-byte case is readable text, not noise: text this short does not get smaller by
        // deflating either, so it must be stored too.
        const QByteArray content = size == 39 ? QByteArray("application/vnd.oasis.opendocument.text") : Random(size);
        WriteFile(dir.File(QStringLiteral("noise.bin")), content);
        const QString archive = dir.File(QStringLiteral("out.zip"));
        zipkit::ZipArchiveHandle* h = nullptr;
        ASSERT_TRUE(zipkit::CreateZipArchive(&h, archive).IsOk());
        const auto results
            = zipkit::AddFilesToZip(h, { { QStringLiteral("noise.bin"), dir.File(QStringLiteral("noise.bin")) } });
        EXPECT_EQ(results, std::vector<zipkit::Status>({ zipkit::Status::Ok() }));
        ASSERT_TRUE(zipkit::CloseZipArchive(h).IsOk());

        const FirstEntry entry = ReadFirstEntry(ReadFile(archive));
        const QJsonObject seen = InspectZip(archive);
        // A missing key would give an undefined value, which is not equal to null, so a result
        // without "bad" fails here as well.
        EXPECT_EQ(seen.value(QStringLiteral("bad")), QJsonValue(QJsonValue::Null));
        if (size == 0) {
            EXPECT_EQ(entry.method, 8);
            EXPECT_FALSE(entry.data.isEmpty());
            const QJsonObject read = seen.value(QStringLiteral("entries")).toArray().at(0).toObject();
            // The default of -1 keeps a missing size from passing as 0.
            EXPECT_EQ(read.value(QStringLiteral("size")).toInt(-1), 0);
            EXPECT_EQ(read.value(QStringLiteral("compressed_size")).toInt(), entry.data.size());
            continue;
        }
        EXPECT_EQ(entry.method, 0) << size;
        // No flag bit is set, so the entry is not marked as encrypted and its sizes are not
        // deferred to a record after the data.
        EXPECT_EQ(entry.flag, 0) << size;
        EXPECT_EQ(entry.data, content) << size;
    }
}

TEST(ZipWriter, EachFileSaysWhyItWasNotAdded)
{
    TempDir dir;
    WriteFile(dir.File(QStringLiteral("ok.xml")), "<ok/>");
    const QString archive = dir.File(QStringLiteral("out.zip"));
    zipkit::ZipArchiveHandle* h = nullptr;
    ASSERT_TRUE(zipkit::CreateZipArchive(&h, archive).IsOk());
    // Each failing case has a single cause: the overlong name, for instance, comes with a readable
    // source, so only the name can be refused.
    const struct {
        const char* name;
        QString entryName;
        QString source;
        Kind expected;
        int systemError;
    } cases[] = {
        { "added", QStringLiteral("ok.xml"), dir.File(QStringLiteral("ok.xml")), Kind::Ok, 0 },
        { "name too long", QString(519, QLatin1Char('n')), dir.File(QStringLiteral("ok.xml")), Kind::NameTooLong, 0 },
        { "source missing", QStringLiteral("gone.xml"), dir.File(QStringLiteral("gone.xml")), Kind::Unreadable,
            ENOENT },
        { "source is a folder", QStringLiteral("dir"), dir.Path(), Kind::Unreadable, EISDIR },
    };
    // Each case goes through the single call and the batch call on the same handle, and both must
    // give an equal status, system error included.
    for (const auto& c : cases) {
        const zipkit::Status single = zipkit::AddFileToZip(h, c.entryName, c.source);
        EXPECT_EQ(single.GetKind(), c.expected) << c.name;
        EXPECT_EQ(single.SystemError(), c.systemError) << c.name;
        const auto many = zipkit::AddFilesToZip(h, { { c.entryName, c.source } });
        EXPECT_EQ(many, std::vector<zipkit::Status>({ single })) << c.name;
    }
    // A file that holds more than its size says, as a /proc file does, changed while it was read.
    const QString longerThanItsSize = QStringLiteral("/proc/self/status");
    // Such a file reports size 0 yet yields text, so the first byte read is already more than was
    // announced.
    if (QFileInfo(longerThanItsSize).size() == 0) {
        EXPECT_EQ(zipkit::AddFilesToZip(h, { { QStringLiteral("status"), longerThanItsSize } }),
            std::vector<zipkit::Status>({ zipkit::Status::Error(Kind::SourceChanged) }));
    }
    EXPECT_EQ(zipkit::AddFileToZip(nullptr, QStringLiteral("a"), QStringLiteral("b")).GetKind(), Kind::InvalidArgument);
    // The close succeeds although several files were refused: those failures concern one file and
    // do not break the archive.
    ASSERT_TRUE(zipkit::CloseZipArchive(h).IsOk());
    // Only the readable file is in the archive (added twice, once by each call).
    const QJsonArray entries = InspectZip(archive).value(QStringLiteral("entries")).toArray();
    EXPECT_EQ(entries.size(), 2);

    // The folder "no" does not exist, so creation fails with ENOENT. The call must also leave null
    // in h, which was last used for the archive closed above.
    const zipkit::Status missingFolder = zipkit::CreateZipArchive(&h, dir.File(QStringLiteral("no/out.zip")));
    EXPECT_EQ(missingFolder.GetKind(), Kind::CannotCreate);
    EXPECT_EQ(missingFolder.SystemError(), ENOENT);
    EXPECT_EQ(h, nullptr);
}

TEST(ZipWriter, AFailedWriteBreaksTheArchiveAndKeepsTheSystemsReason)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "needs /dev/full";
    TempDir dir;
    // Random data keeps its 204800 bytes, so the write error has to show while a.bin is being
    // added, as results[0] expects, and not first at the close.
    WriteFile(dir.File(QStringLiteral("a.bin")), Random(200 * 1024));
    WriteFile(dir.File(QStringLiteral("b.xml")), "<b/>");
    zipkit::ZipArchiveHandle* h = nullptr;
    // Opening /dev/full succeeds and only writing to it fails, with ENOSPC, so the creation is
    // still Ok.
    ASSERT_TRUE(zipkit::CreateZipArchive(&h, QStringLiteral("/dev/full")).IsOk());
    const auto results = zipkit::AddFilesToZip(h,
        { { QStringLiteral("a.bin"), dir.File(QStringLiteral("a.bin")) },
            { QStringLiteral("b.xml"), dir.File(QStringLiteral("b.xml")) } });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], zipkit::Status::Error(Kind::WriteFailed, ENOSPC));
    // b.xml is readable and would fit; it is reported as not reached because the file before it
    // broke the archive. A later separate call gets the same answer.
    EXPECT_EQ(results[1].GetKind(), Kind::NotReached);
    EXPECT_EQ(zipkit::AddFileToZip(h, QStringLiteral("b.xml"), dir.File(QStringLiteral("b.xml"))).GetKind(),
        Kind::NotReached);
    const zipkit::Status closed = zipkit::CloseZipArchive(h);
    // The close repeats the first cause, not the NotReached of the calls after it, so a caller
    // that looks only at the close still learns that the device was full.
    EXPECT_EQ(closed, zipkit::Status::Error(Kind::WriteFailed, ENOSPC));
    EXPECT_TRUE(closed.Text().contains(zipkit::SystemErrorText(ENOSPC)));
}

namespace {
// Global because a Qt message handler is a plain function and cannot capture a local list.
QStringList g_logged;
void KeepMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Messages of other categories are dropped, so they cannot upset the counts in the test below.
    if (QByteArray(context.category) == "obrenta.zipkit")
        g_logged.append(message);
}
}

TEST(ZipWriter, TheLogCategoryIsSilentUntilEnabledThenTellsWhyAFileWasLeftOut)
{
    TempDir dir;
    zipkit::ZipArchiveHandle* h = nullptr;
    ASSERT_TRUE(zipkit::CreateZipArchive(&h, dir.File(QStringLiteral("out.zip"))).IsOk());
    const QString missing = dir.File(QStringLiteral("gone.xml"));
    const QtMessageHandler previous = qInstallMessageHandler(KeepMessage);
    g_logged.clear();
    // The same failing call is made before and after the category is enabled, so the filter rule
    // is the only difference between them.
    zipkit::AddFileToZip(h, QStringLiteral("gone.xml"), missing);
    EXPECT_TRUE(g_logged.isEmpty());

    QLoggingCategory::setFilterRules(QStringLiteral("obrenta.zipkit.info=true"));
    zipkit::AddFileToZip(h, QStringLiteral("gone.xml"), missing);
    // Rules and handler are process-wide, so both are put back before the ASSERT below, which
    // would leave the test at once on failure.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    // Exactly one message: the first call added none and the second must not report its failure
    // twice.
    ASSERT_EQ(g_logged.size(), 1);
    EXPECT_TRUE(g_logged[0].contains(missing));
    EXPECT_TRUE(g_logged[0].contains(zipkit::SystemErrorText(ENOENT)));
    zipkit::CloseZipArchive(h);
}
