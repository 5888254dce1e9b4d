// End to end in a real process: the command-line program repairs a document on a "disk" with one
// unreadable sector inside settings.xml (a preloaded pread that fails there with EIO), recovers
// every other entry, and reports the unreadable bytes.
#include "TempDir.h"
#include "Timeouts.h"
#include "ZipFixture.h"
#include "ZipInspector.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace testsupport;

// The damage is injected only through the child's environment, so the test's own file access stays
// normal. The four entries have a fixed order, and the later index 2 and the count of 3 depend on
// it.
TEST(BadSectorCli, EveryOtherEntryIsRecoveredAndTheSectorIsReported)
{
    TempDir dir;
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">" + QByteArray(2000, 'x') + "</math:math>");
    // Random bytes hardly deflate, so the compressed data stays near 8192 bytes, long enough to
    // hold a whole sector well inside it. Compressible content could shrink until the bad sector
    // fell on a neighbouring entry.
    zip.Deflated("settings.xml", RandomBytes(8192, 1));
    zip.Stored("styles.xml", RandomBytes(3000, 2));
    const QString file = dir.File(QStringLiteral("bad-disk.odf"));
    ASSERT_TRUE(WriteFile(file, zip.Build()));
    // Integer division rounds down to a sector boundary: data at 2700 gives 4748 / 512 = 9, and 9
    // * 512 = 4608. The sector starts at most 511 bytes before the 2048 mark, so it cannot reach
    // back to the entry's header.
    const quint64 badSector = (zip.DataOffsets()[2] + 2048) / 512 * 512;

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.Path());
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OBRENTA_FAILING_PREAD));
    // With its leading slash this text matches the end of the input's path but does not occur in
    // the output's name, TRAVIK_bad-disk.odf.
    env.insert(QStringLiteral("OBRENTA_BAD_FILE"), QStringLiteral("/bad-disk.odf"));
    env.insert(QStringLiteral("OBRENTA_BAD_OFFSET"), QString::number(badSector));
    env.insert(QStringLiteral("OBRENTA_BAD_LENGTH"), QStringLiteral("512"));
    // The sanitizer runtime wants to come first; the preloaded library only wraps pread.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    p.setProcessEnvironment(env);
    const QString out = dir.File(QStringLiteral("out"));
    // The plain repair writes only what it finds, so the entry counts and names below can be
    // exact.
    p.start(QStringLiteral(OBRENTA_CLI),
        { QStringLiteral("repair"), QStringLiteral("--plain"), file, QStringLiteral("--out"), out,
            QStringLiteral("--no-media"), QStringLiteral("--json") });
    ASSERT_TRUE(p.waitForFinished(testsupport::SafetyMs(120000)));
    const QByteArray stdoutBytes = p.readAllStandardOutput();
    // Saved, but with the bytes of the sector lost: 3, and the verdict says so.
    EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().constData();

    const QJsonObject report = QJsonDocument::fromJson(stdoutBytes).object();
    const QJsonObject first = report.value(QStringLiteral("files")).toArray().at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("verdict")).toString(), QStringLiteral("repaired-with-losses"));
    EXPECT_TRUE(
        first.value(QStringLiteral("summary")).toString().contains(QStringLiteral("could not be read from the disk")))
        << first.value(QStringLiteral("summary")).toString().toStdString();
    EXPECT_EQ(first.value(QStringLiteral("entriesWritten")).toInt(), 3);
    const QJsonArray unreadable = first.value(QStringLiteral("unreadable")).toArray();
    // An ASSERT, because the next lines index element 0. One range of exactly 512 bytes means the
    // loss was not widened to a larger read block.
    ASSERT_EQ(unreadable.size(), 1);
    EXPECT_EQ(unreadable[0].toObject().value(QStringLiteral("offset")).toInteger(), qint64(badSector));
    EXPECT_EQ(unreadable[0].toObject().value(QStringLiteral("length")).toInteger(), 512);
    const QJsonArray notWritten = first.value(QStringLiteral("notWritten")).toArray();
    // The entry is left out whole, although only 512 of its bytes are unreadable.
    ASSERT_EQ(notWritten.size(), 1);
    EXPECT_EQ(notWritten[0].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("settings.xml"));
    EXPECT_EQ(notWritten[0].toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("data unreadable"));

    // The archive holds every other entry exactly.
    const QJsonObject seen = InspectZip(out + QStringLiteral("/TRAVIK_bad-disk.odf"));
    // A missing key would be undefined rather than null, so an empty inspection result fails here
    // too.
    EXPECT_TRUE(seen.value(QStringLiteral("bad")).isNull());
    QStringList names;
    for (const QJsonValue& e : seen.value(QStringLiteral("entries")).toArray())
        names.append(QString::fromLatin1(
            QByteArray::fromHex(e.toObject().value(QStringLiteral("name_hex")).toString().toLatin1())));
    // Sorting makes the comparison independent of the order in the archive; the expected list is
    // alphabetical.
    names.sort();
    EXPECT_EQ(names,
        QStringList({ QStringLiteral("content.xml"), QStringLiteral("mimetype"), QStringLiteral("styles.xml") }));
}
