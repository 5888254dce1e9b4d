/*
 * Cuts a small archive at each length from zero to its full size and runs the piece from a file on
 * disk through scan and extraction into a fresh work folder. The offsets noted while the archive
 * was whole tell which entries each cut spares.
 */
#include "TempDir.h"
#include "ZipFixture.h"
#include "input/DamagedFile.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/WorkFolderTarget.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

// Every truncation point of a good archive: no crash, no stray temporary file, and every entry
// whose data lies wholly before the cut comes back exactly.
TEST(TruncationSweep, EveryCutKeepsTheEntriesBeforeIt)
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", QByteArray("<math>") + QByteArray(300, 'q') + "</math>", true);
    zip.Deflated("styles.xml", QByteArray(200, 's'));
    zip.Stored("META-INF/manifest.xml", "<manifest/>");
    const QByteArray good = zip.Build();
    const std::vector<quint64> offsets = zip.DataOffsets();

    TempDir dir;
    const QString damaged = dir.File(QStringLiteral("d.odf"));
    for (qsizetype cut = 0; cut <= good.size(); ++cut) {
        ASSERT_TRUE(WriteFile(damaged, good.left(cut)));
        const QString work = dir.File(QStringLiteral("w%1").arg(cut));
        QDir().mkpath(work);
        EntryList entries;
        DamagedFile file;
        ASSERT_TRUE(file.Open(damaged));
        // The scan must complete at each cut, even on an empty file. What extraction returns is
        // not checked, since entries behind the cut may fail.
        ASSERT_TRUE(ScanLocalHeaders(file, {}, entries).IsComplete());
        WorkFolderTarget target(work);
        ExtractionProgress quiet;
        ExtractEntries(entries, file, target, quiet);
        for (std::size_t i = 0; i < zip.Entries().size(); ++i) {
            const FixtureEntry& e = zip.Entries()[i];
            // Entries with a descriptor need it too, since their sizes are there.
            const quint64 end = offsets[i] + quint64(ZipFixture::StoredBytes(e).size()) + (e.descriptor ? 16 : 0);
            // The 16 bytes are the descriptor's signature, CRC-32 and two sizes. An entry that
            // ends exactly at the cut has lost nothing, so equality counts as whole.
            if (end <= quint64(cut)) {
                QString relative = QString::fromLatin1(e.name);
                EXPECT_EQ(ReadFile(work + QLatin1Char('/') + relative), e.content)
                    << "cut " << cut << " " << e.name.constData();
            }
        }
        // The prefix looked for starts with a dot, and the iterator passes over such files unless
        // Hidden is set.
        QDirIterator it(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            EXPECT_FALSE(QFileInfo(it.next()).fileName().startsWith(QStringLiteral(".~ot"))) << cut;
        QDir(work).removeRecursively();
    }
}
