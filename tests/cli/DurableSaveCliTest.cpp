// End to end in a real process: a saved archive reaches the disk before it takes its name, and the
// folder's entry after, whether it is new or replaces an earlier one (a preloaded library records
// the calls).
#include "TempDir.h"
#include "Timeouts.h"
#include "ZipFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace testsupport;

// Runs the program twice on the same input and output folder, then reduces each run's log to a
// list of steps and compares it whole, so a missing, extra or misplaced step fails.
TEST(DurableSaveCli, TheArchiveIsSyncedBeforeItTakesItsNameAndTheFolderAfter)
{
    TempDir dir;
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">" + QByteArray(2000, 'x') + "</math:math>");
    const QString file = dir.File(QStringLiteral("f.odf"));
    ASSERT_TRUE(WriteFile(file, zip.Build(false)));
    const QString out = dir.File(QStringLiteral("out"));
    const QString archive = out + QStringLiteral("/TRAVIK_f.odf");

    // The order matters: the first round leaves TRAVIK_f.odf in the folder, and the second needs
    // it there to have something to replace.
    for (const char* round : { "new", "replacing the earlier one" }) {
        SCOPED_TRACE(round);
        const QString log = dir.File(QStringLiteral("sync.log"));
        // Clears the earlier round's lines, so each comparison sees one run's calls.
        QFile::remove(log);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), dir.Path());
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OBRENTA_RECORDING_SYNC));
        env.insert(QStringLiteral("OBRENTA_SYNC_LOG"), log);
        // AddressSanitizer normally refuses to start when another library is loaded ahead of its
        // runtime, as a preloaded one is. Appending keeps the options already set.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(OBRENTA_CLI),
            { QStringLiteral("repair"), file, QStringLiteral("--out"), out, QStringLiteral("--no-media") });
        ASSERT_TRUE(p.waitForFinished(testsupport::SafetyMs(120000)));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();

        // The calls that concern the archive or its folder, in order.
        QStringList calls;
        for (const QByteArray& line : ReadFile(log).split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            // Drops short lines, such as the empty piece that split() gives after the last
            // newline.
            if (words.size() < 3)
                continue;
            const QString first = QString::fromUtf8(words[1]);
            const QString second = QString::fromUtf8(words[2]);
            // Only the exact path is the folder; the slash in the prefix tests keeps out a sibling
            // such as out2. The archive's name is looked for in a link's first path but in a
            // rename's second.
            if (words[0] == "fsync" && first == out)
                calls << QStringLiteral("sync folder");
            else if (words[0] == "fsync" && first.startsWith(out + QLatin1Char('/')))
                calls << QStringLiteral("sync file"); // the unnamed file shows as "#inode (deleted)"
            else if (words[0] == "link" && first.startsWith(out + QLatin1Char('/')))
                calls << (first == archive ? QStringLiteral("link") : QStringLiteral("link beside"));
            else if (words[0] == "rename" && second == archive)
                calls << QStringLiteral("rename");
        }
        // A hard link cannot take a name that exists, so a replacement is linked under another
        // name in the folder and then renamed over the archive.
        const QStringList expected = QString::fromLatin1(round) == QLatin1String("new")
            ? QStringList { QStringLiteral("sync file"), QStringLiteral("link"), QStringLiteral("sync folder") }
            : QStringList { QStringLiteral("sync file"), QStringLiteral("link beside"), QStringLiteral("rename"),
                  QStringLiteral("sync folder") };
        EXPECT_EQ(calls, expected) << ReadFile(log).constData();
    }
}
