/*
 * Packs small folder trees made in a temporary directory and judges the archive from outside,
 * through readers that are not the packer. A run of CFolderPacker::PackFolder is checked in two
 * ways: by the PackOutcome it returns, and by what then lies on disk under the target name.
 * InspectZip gives the archive as JSON, and its entries are compared by index, so those checks
 * cover the packing order too. The tests for a stop and for a failed write first pack a good
 * archive, because the target must still hold those earlier bytes after the second run.
 */
#include "TempDir.h"
#include "ZipFixture.h"
#include "ZipInspector.h"
#include "packing/CFolderPacker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stop_token>

#ifdef __linux__
#include <sys/resource.h>
#endif

using namespace recovery;
using namespace testsupport;

namespace {

// Two lower-case digits a byte, the form in which the JSON fields ending in _hex and the extra
// fields are compared: the bytes C3 A9 give c3a9.
QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Creates the parent folders as well, so a test can name a nested path directly. ASSERT_TRUE needs
// a function returning void and leaves only this helper: after a failed write the test is marked
// as failed but its body carries on.
void MakeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(WriteFile(path, content));
}

// Lowest byte first, as ZIP stores its numbers: 0x01020304 gives the bytes 04 03 02 01.
QByteArray Le32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

} // namespace

TEST(FolderPacker, DepthFirstNameOrderWithTheKitsEntryLayout)
{
    TempDir dir;
    const QString root = dir.File(QStringLiteral("formula.odf0"));
    MakeFile(root + QStringLiteral("/mimetype"), "application/vnd.oasis.opendocument.formula");
    MakeFile(root + QStringLiteral("/content.xml"), QByteArray(1000, 'c'));
    MakeFile(root + QStringLiteral("/META-INF/manifest.xml"), "<manifest/>");
    MakeFile(root + QStringLiteral("/Thumbnails/thumbnail.png"), "png");
    MakeFile(root + QStringLiteral("/.hidden"), QByteArray(100, 'h'));
    // A hundred equal bytes would deflate well, so finding these two stored shows that the name
    // decided it. The capitals in B.GZ show that the case of the extension does not matter.
    MakeFile(root + QStringLiteral("/a.zip"), QByteArray(100, 'z'));
    MakeFile(root + QStringLiteral("/B.GZ"), QByteArray(100, 'g'));
    // An empty folder gets no entry of its own, which is why eight files are expected below and no
    // ninth name.
    QDir().mkpath(root + QStringLiteral("/Empty"));
    // A name widened from the bytes C3 A9 goes back as exactly those bytes.
    MakeFile(root + QStringLiteral("/caf") + QString::fromUtf16(u"\u00C3\u00A9") + QStringLiteral(".xml"), "e");
    // The seconds are even on purpose: a DOS time counts in steps of two seconds, so an odd value
    // could not be read back unchanged.
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 8));
    {
        // ReadWrite opens the file without truncating it, where WriteOnly alone would empty it.
        // The time is set after the content is written, since a later write would move it again.
        QFile f(root + QStringLiteral("/content.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    const QString target = dir.File(QStringLiteral("TRAVIK_formula.odf"));
    CFolderPacker packer;
    const PackOutcome outcome = packer.PackFolder(root, target);
    ASSERT_TRUE(outcome.complete) << qPrintable(outcome.Reason());
    EXPECT_EQ(outcome.Count(PackedFile::Result::Added), 8);

    const QJsonObject seen = InspectZip(target);
    // An absent key would give an undefined value, for which isNull() is false. The check
    // therefore also needs the report to contain "bad", with null as its value.
    ASSERT_TRUE(seen.value(QStringLiteral("bad")).isNull());
    const QJsonArray entries = seen.value(QStringLiteral("entries")).toArray();
    QStringList names;
    // fromLatin1 turns each name byte into one character, so the two bytes C3 A9 appear as two
    // characters here and nothing is decoded as UTF-8.
    for (const auto& v : entries)
        names.append(QString::fromLatin1(
            QByteArray::fromHex(v.toObject().value(QStringLiteral("name_hex")).toString().toLatin1())));
    // The order ignores case, so a.zip comes before B.GZ. Folders are sorted among the files and
    // entered at their place: META-INF/manifest.xml stands between content.xml and mimetype, which
    // gets no special position here.
    EXPECT_EQ(names,
        QStringList({ QStringLiteral(".hidden"), QStringLiteral("a.zip"), QStringLiteral("B.GZ"),
            QStringLiteral("caf\xC3\xA9.xml"), QStringLiteral("content.xml"), QStringLiteral("META-INF/manifest.xml"),
            QStringLiteral("mimetype"), QStringLiteral("Thumbnails/thumbnail.png") }));
    EXPECT_EQ(entries[3].toObject().value(QStringLiteral("name_hex")).toString(), Hex("caf\xC3\xA9.xml"));

    for (const auto& v : entries) {
        const QJsonObject e = v.toObject();
        const QString name
            = QString::fromLatin1(QByteArray::fromHex(e.value(QStringLiteral("name_hex")).toString().toLatin1()));
        // Stored by their names, or because deflate cannot shrink their few bytes; whether the 42
        // bytes of mimetype shrink is the compressor's call, but a deflated entry always does.
        const bool deflated = name == QStringLiteral(".hidden") || name == QStringLiteral("content.xml");
        // For mimetype the method found in the archive is taken as the answer, so the checks below
        // only ask that the flags and sizes fit that method. For the other names the method itself
        // is fixed.
        const bool stored
            = name == QStringLiteral("mimetype") ? e.value(QStringLiteral("method")).toInt() == 0 : !deflated;
        if (!stored) {
            EXPECT_LT(e.value(QStringLiteral("compressed_size")).toInt(), e.value(QStringLiteral("size")).toInt());
        }
        EXPECT_EQ(e.value(QStringLiteral("method")).toInt(), stored ? 0 : 8) << qPrintable(name);
        EXPECT_EQ(e.value(QStringLiteral("flag")).toInt(), stored ? 0 : 2) << qPrintable(name);
        // The local header and the central directory each carry a copy of the flags, and readers
        // may use either, so both are compared with the same value.
        EXPECT_EQ(e.value(QStringLiteral("local_flag")).toInt(), stored ? 0 : 2) << qPrintable(name);
        EXPECT_EQ(e.value(QStringLiteral("made_by")).toInt(), 0x0B17);
        EXPECT_EQ(e.value(QStringLiteral("needed")).toInt(), 20);
        EXPECT_EQ(e.value(QStringLiteral("local_needed")).toInt(), 20);
        // Extended timestamp: three times locally, the modification time centrally.
        EXPECT_TRUE(e.value(QStringLiteral("local_extra")).toString().startsWith(QStringLiteral("55540d0007")));
        // The five bytes are the id "UT", a two-byte length and the flag byte. The length is 5
        // centrally, for the flags and one four-byte time, and 13 locally, for the flags and three
        // times.
        EXPECT_TRUE(e.value(QStringLiteral("central_extra")).toString().startsWith(QStringLiteral("5554050007")));
        if (name == QStringLiteral("content.xml")) {
            const QString mtime = Hex(Le32(quint32(when.toSecsSinceEpoch())));
            EXPECT_EQ(e.value(QStringLiteral("central_extra")).toString(), QStringLiteral("5554050007") + mtime);
            // Ten hex digits skip the five bytes before the first time, and the next eight digits
            // are the four bytes of the modification time.
            EXPECT_EQ(e.value(QStringLiteral("local_extra")).toString().mid(10, 8), mtime);
            // The DOS fields hold local wall-clock time, as QDateTime was given it, while the
            // extra field holds seconds since the epoch. Only the extra field is independent of
            // the time zone.
            const QJsonArray dos = e.value(QStringLiteral("dos")).toArray();
            EXPECT_EQ(dos[0].toInt(), 2021);
            EXPECT_EQ(dos[1].toInt(), 3);
            EXPECT_EQ(dos[2].toInt(), 4);
            EXPECT_EQ(dos[3].toInt(), 5);
            EXPECT_EQ(dos[5].toInt(), 8);
            EXPECT_EQ(e.value(QStringLiteral("data_hex")).toString(), Hex(QByteArray(1000, 'c')));
        }
    }
    // A second reader agrees.
    QByteArray unzipOut;
    // With -t unzip unpacks every entry in memory and compares its CRC, and an exit code of 0
    // means it found no error. The tool has to be installed where the test runs.
    EXPECT_EQ(ChildProcess::Run(QStringLiteral("unzip"), { QStringLiteral("-tq"), target }, &unzipOut), 0)
        << unzipOut.constData();
    // No data descriptor signature anywhere.
    EXPECT_FALSE(ReadFile(target).contains(QByteArray("PK\x07\x08", 4)));
}

// A missing root counts as a folder without files and not as a failure. The archive is then just
// the end of central directory record, which takes 22 bytes without a comment and starts with PK
// 05 06.
TEST(FolderPacker, EmptyOrMissingRootGivesAnArchiveWithoutEntries)
{
    TempDir dir;
    const QString target = dir.File(QStringLiteral("out.odf"));
    CFolderPacker packer;
    EXPECT_TRUE(packer.PackFolder(dir.File(QStringLiteral("missing")), target).complete);
    const QByteArray bytes = ReadFile(target);
    EXPECT_EQ(bytes.size(), 22);
    EXPECT_TRUE(bytes.startsWith(QByteArray("PK\x05\x06", 4)));
}

TEST(FolderPacker, PackingTwiceKeepsOnlyTheSecondAndAnUnstorableNameIsLeftOut)
{
    TempDir dir;
    const QString target = dir.File(QStringLiteral("out/TRAVIK_f.odf"));
    QDir().mkpath(dir.File(QStringLiteral("out")));
    MakeFile(dir.File(QStringLiteral("one/a.xml")), "first");
    MakeFile(dir.File(QStringLiteral("two/b.xml")), "second");
    CFolderPacker packer;
    ASSERT_TRUE(packer.PackFolder(dir.File(QStringLiteral("one")), target).complete);
    ASSERT_TRUE(packer.PackFolder(dir.File(QStringLiteral("two")), target).complete);
    const QByteArray good = ReadFile(target);
    // Entry names stand uncompressed in the headers, so a plain byte search finds them. The second
    // run replaces the archive and does not append to it.
    EXPECT_TRUE(good.contains("b.xml"));
    EXPECT_FALSE(good.contains("a.xml"));

    // A file whose entry name is too long to be added is left out; the other follows and the
    // archive is put in place.
    QString deep = dir.File(QStringLiteral("three"));
    // Each folder name has 200 characters, which common file systems accept, so only the whole
    // path becomes long. The entry name is 3 * 200 + 3 slashes + 5 for x.xml, 608 characters.
    for (int i = 0; i < 3; ++i)
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    MakeFile(deep + QStringLiteral("/x.xml"), "lost");
    MakeFile(dir.File(QStringLiteral("three/ok.xml")), "ok");
    const PackOutcome three = packer.PackFolder(dir.File(QStringLiteral("three")), target);
    // Leaving out a file for its name does not make the run incomplete and gives no Reason(). A
    // caller learns of it only from notAdded or NamesLeftOut().
    EXPECT_TRUE(three.complete);
    EXPECT_TRUE(three.Reason().isEmpty());
    // The total counts the files met, including the one left out, so it is larger than added.
    EXPECT_EQ(three.total, 2);
    EXPECT_EQ(three.added, 1);
    ASSERT_EQ(three.notAdded.size(), 1u);
    EXPECT_EQ(three.notAdded[0].result, PackedFile::Result::Skipped);
    EXPECT_EQ(three.notAdded[0].status.GetKind(), zipkit::Status::Kind::NameTooLong);
    EXPECT_TRUE(three.notAdded[0].entryName.endsWith(QStringLiteral("/x.xml")));
    ASSERT_EQ(three.NamesLeftOut().size(), 1u);
    EXPECT_EQ(three.NamesLeftOut()[0].entryName, three.notAdded[0].entryName);
    const QByteArray packed = ReadFile(target);
    EXPECT_TRUE(packed.contains("ok.xml"));
    // The search for x.xml cannot hit the other entry by accident, because ok.xml has a k before
    // the dot.
    EXPECT_FALSE(packed.contains("x.xml"));
    // Hidden files are listed too, so a temporary file left beside the target would show up here.
    EXPECT_EQ(QDir(dir.File(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("TRAVIK_f.odf") }));

    // A target folder that does not exist: reported, nothing written.
    const PackOutcome nowhere
        = packer.PackFolder(dir.File(QStringLiteral("two")), dir.File(QStringLiteral("nowhere/x.odf")));
    // The packer does not create the target's folder. This is a failure of the system and not of a
    // single file, so Reason() passes on systemReason.
    EXPECT_FALSE(nowhere.complete);
    EXPECT_FALSE(nowhere.systemReason.isEmpty());
    EXPECT_EQ(nowhere.Reason(), nowhere.systemReason);
}

TEST(FolderPacker, ManyFilesAndALargeOneKeepTheirOrderAndContent)
{
    TempDir dir;
    const QString root = dir.File(QStringLiteral("w"));
    QByteArray large(9 * 1024 * 1024, '\0');
    // The bytes are computed and not random, so each run packs the same data: 0, then 7919 >> 5 =
    // 247, then 15838 >> 5 = 494, which is 238 as a byte. The pattern repeats every 8192 bytes.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 5);
    MakeFile(root + QStringLiteral("/m/large.bin"), large);
    // Padding to three digits makes the name order equal the number order, f000 to f149, so
    // entries[i] is file i. The content grows with i: "0" once for 0, "10" eleven times for 10.
    for (int i = 0; i < 150; ++i)
        MakeFile(
            root + QStringLiteral("/f%1.xml").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i).repeated(i + 1));
    const QString target = dir.File(QStringLiteral("out.odf"));
    CFolderPacker packer;
    ASSERT_TRUE(packer.PackFolder(root, target).complete);
    const QJsonObject seen = InspectZip(target);
    EXPECT_TRUE(seen.value(QStringLiteral("bad")).isNull());
    const QJsonArray entries = seen.value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entries.size(), 151);
    for (int i = 0; i < 150; ++i) {
        const QJsonObject e = entries[i].toObject();
        EXPECT_EQ(QByteArray::fromHex(e.value(QStringLiteral("name_hex")).toString().toLatin1()),
            QStringLiteral("f%1.xml").arg(i, 3, 10, QLatin1Char('0')).toLatin1());
        EXPECT_EQ(QByteArray::fromHex(e.value(QStringLiteral("data_hex")).toString().toLatin1()),
            QByteArray::number(i).repeated(i + 1));
        // Only a few bytes too short for deflate to shrink go in stored; a deflated entry is shorter.
        const bool stored = e.value(QStringLiteral("method")).toInt() == 0;
        if (stored) {
            // The 32 bytes are reached by file 15, "15" written 16 times. From file 16 on, with 34
            // bytes or more, an entry has to be deflated.
            EXPECT_LE(e.value(QStringLiteral("size")).toInt(), 32) << i;
        } else {
            EXPECT_LT(e.value(QStringLiteral("compressed_size")).toInt(), e.value(QStringLiteral("size")).toInt()) << i;
        }
        EXPECT_EQ(e.value(QStringLiteral("flag")).toInt(), stored ? 0 : 2) << i;
    }
    // The folder m sorts after all names starting with f, so its file comes last.
    const QJsonObject last = entries[150].toObject();
    EXPECT_EQ(
        QByteArray::fromHex(last.value(QStringLiteral("name_hex")).toString().toLatin1()), QByteArray("m/large.bin"));
    EXPECT_EQ(last.value(QStringLiteral("size")).toInt(), large.size());
    // A CRC can exceed the range of int, where toInt() would fall back to 0. A double holds every
    // 32-bit value exactly.
    EXPECT_EQ(quint32(last.value(QStringLiteral("crc")).toDouble()), Crc32(large));
}

// The stop is requested inside the progress callback, so the point at which the run ends is fixed
// and does not depend on timing.
TEST(FolderPacker, AStopReportsProgressAndKeepsTheEarlierArchive)
{
    TempDir dir;
    const QString target = dir.File(QStringLiteral("out/TRAVIK_f.odf"));
    QDir().mkpath(dir.File(QStringLiteral("out")));
    MakeFile(dir.File(QStringLiteral("old/a.xml")), "earlier");
    CFolderPacker packer;
    ASSERT_TRUE(packer.PackFolder(dir.File(QStringLiteral("old")), target).complete);
    const QByteArray earlier = ReadFile(target);
    for (int i = 0; i < 5; ++i)
        MakeFile(dir.File(QStringLiteral("w/f%1.xml").arg(i)), QByteArray(5000, char('a' + i)));

    std::stop_source stop;
    std::vector<std::pair<int, int>> progress;
    const PackOutcome outcome
        = packer.PackFolder(dir.File(QStringLiteral("w")), target, stop.get_token(), [&](int done, int total) {
              progress.emplace_back(done, total);
              // The second file is already in when this is called. The request must take effect
              // before the third file, so no call with 3 may follow.
              if (done == 2)
                  stop.request_stop();
          });
    EXPECT_FALSE(outcome.complete);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> { { 1, 5 }, { 2, 5 } }));
    // Two added and three not reached make up the five files: a stop leaves none of them failed or
    // uncounted.
    EXPECT_EQ(outcome.Count(PackedFile::Result::Added), 2);
    EXPECT_EQ(outcome.Count(PackedFile::Result::NotReached), 3);
    // Two entries were already written when the run ended, yet the target keeps its old bytes, and
    // the listing below shows that no partial file stays beside it.
    EXPECT_EQ(ReadFile(target), earlier);
    EXPECT_EQ(QDir(dir.File(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("TRAVIK_f.odf") }));
}

#ifdef __linux__
TEST(FolderPacker, AFailedWriteIsReportedWithTheSystemsReasonAndNothingIsKept)
{
    TempDir dir;
    const QString target = dir.File(QStringLiteral("out/TRAVIK_f.odf"));
    QDir().mkpath(dir.File(QStringLiteral("out")));
    MakeFile(dir.File(QStringLiteral("old/a.xml")), "earlier");
    CFolderPacker packer;
    ASSERT_TRUE(packer.PackFolder(dir.File(QStringLiteral("old")), target).complete);
    const QByteArray earlier = ReadFile(target);
    // Random bytes do not compress, so the entry stays near 1 MiB and must run into the 64 KiB
    // limit. The fixed seed gives the same bytes on every run.
    QByteArray noise(1024 * 1024, '\0');
    QRandomGenerator rng(3);
    for (char& c : noise)
        c = char(rng.bounded(256));
    MakeFile(dir.File(QStringLiteral("w/big.bin")), noise);
    MakeFile(dir.File(QStringLiteral("w/small.xml")), "<s/>");

    // Files may not grow beyond 64 KiB: the write fails with EFBIG instead of a signal.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without extra rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const PackOutcome outcome = packer.PackFolder(dir.File(QStringLiteral("w")), target);
    // The limit and the signal handler apply to the whole process, so both are put back before the
    // results are checked and before other tests write files.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.systemReason, zipkit::SystemErrorText(EFBIG));
    EXPECT_EQ(outcome.Reason(), outcome.systemReason);
    EXPECT_EQ(outcome.total, 2);
    // big.bin comes first by name and fails, which ends the run. small.xml is counted as
    // NotReached but is not listed in notAdded.
    ASSERT_EQ(outcome.notAdded.size(), 1u);
    EXPECT_EQ(outcome.notAdded[0].result, PackedFile::Result::Failed);
    EXPECT_EQ(outcome.notAdded[0].status.SystemError(), EFBIG);
    EXPECT_EQ(outcome.Count(PackedFile::Result::NotReached), 1);
    EXPECT_EQ(ReadFile(target), earlier);
    EXPECT_EQ(QDir(dir.File(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("TRAVIK_f.odf") }));
}
#endif
