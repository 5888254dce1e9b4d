// Faults on our side and files with nothing in them: never "Repaired" or "saved" when it is not
// true, and nothing half-written left behind.
#include "JobFixture.h"
#include "SmallFileSystem.h"
#include "jobs/VerdictTexts.h"
#include "workfolder/PrivateTempFolder.h"
#include "workfolder/WorkFolders.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;
namespace texts = jobs::texts;

namespace {

// Walks the whole tree and lists files only, hidden ones included. Empty folders don't show up,
// and a folder that doesn't exist gives an empty list too, so an empty result says nothing about
// whether the folder is there.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files.append(it.next());
    return files;
}

// The private temporary folder, and so every work folder, on a file system of `kib` KiB for as
// long as this lives.
class WorkFolderOnASmallDisk {
public:
    // Has to be built before the repair runs, since the override decides where work folders go.
    // The fixture is kept by reference and must outlive this object, because the destructor asks
    // it for its own private folder path.
    WorkFolderOnASmallDisk(JobFixture& f, int kib)
        : m_fixture(f)
        , m_small(f.dir.File(QStringLiteral("small")), kib)
    {
        // Without a mount the override is left alone, so the fixture keeps its usual private
        // folder. The caller has to check IsMounted() and skip the test, or the repair would run
        // with plenty of room.
        if (!m_small.IsMounted())
            return;
        recovery::PrivateTempFolder::SetOverride(m_small.Path() + QStringLiteral("/private"));
        QDir().mkpath(m_small.Path() + QStringLiteral("/private"));
    }
    ~WorkFolderOnASmallDisk()
    {
        // Points the override back at the fixture's folder. A destructor body runs before the
        // members are destroyed, so the override has already left the small file system when
        // m_small goes. The condition mirrors the constructor's: nothing was overridden if the
        // mount failed.
        if (m_small.IsMounted())
            recovery::PrivateTempFolder::SetOverride(m_fixture.dir.File(QStringLiteral("private")));
    }
    bool IsMounted() const { return m_small.IsMounted(); }

    // The file's work folder is gone and nothing half-written stays on the small disk.
    void ExpectNothingLeftOf(const QString& path) const
    {
        // The 0 is the file's position in the list, so this holds only for a test whose damaged
        // file was added first.
        EXPECT_FALSE(QFileInfo::exists(recovery::MakeWorkFolderPath(path, 0)));
        // Lists from the root of the mount, not just from the private folder, so a temporary file
        // written beside it would be found as well.
        const QStringList left = FilesBelow(m_small.Path());
        EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(QLatin1Char(' ')));
    }

private:
    JobFixture& m_fixture;
    SmallFileSystem m_small;
};

// A file that was not repaired has nothing to save: the save says so and writes no archive.
void ExpectNoArchiveSaved(JobFixture& f, const QString& path)
{
    // The refusal is expected as the very first row, where the log had repair rows before. The
    // archive name is fixed, so callers must name their file big.odf or the last check would pass
    // without testing anything.
    f.UseOutFolder();
    f.Save();
    EXPECT_EQ(f.Rows().front(), Red(path + texts::kCannotSaveNotRepaired));
    EXPECT_FALSE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_big.odf"))));
}

} // namespace

TEST(Faults, AFullWorkFolderIsNeverRepaired)
{
    JobFixture f;
    const WorkFolderOnASmallDisk small(f, 512);
    if (!small.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs the privilege to mount)";

    // Three pictures of 300 KiB each: the second no longer fits.
    ZipFixture zip;
    zip.Stored("content.xml", QByteArray("<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">") + QByteArray(400, 'x') + "</math:math>");
    // The entries are stored and random, so each needs its full 300 KiB. The first leaves at most
    // 212 of the 512 KiB, too little for either of the others. That is why the row below counts 2
    // of 4 entries, content.xml being the fourth.
    for (int i = 0; i < 3; ++i)
        zip.Stored("Pictures/p" + QByteArray::number(i) + ".png", RandomBytes(300 * 1024, quint32(i)));
    const QString path = f.AddFile(QStringLiteral("big.odf"), zip.Build());
    f.Repair();

    const auto rows = f.Rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[3],
        Red(path
            + QStringLiteral(
                " could not be repaired: the work folder could not be written (No space left on device); 2 "
                "of 4 entries were not written....\r\n")));
    EXPECT_EQ(rows[4],
        Red(texts::VerdictRow(path,
            QStringLiteral(
                "Not repaired: this computer could not store the recovered parts (No space left on device)."))));
    EXPECT_EQ(rows[5], Black(texts::StarLine()));
    // Differs from a file in which nothing could be found, which ends with mark 1 in
    // NothingRecoveredGetsNoArchive.
    EXPECT_EQ(f.view.Mark(0), 0u);
    EXPECT_EQ(f.controller.Reports()[0].workFolderError, QStringLiteral("No space left on device"));
    small.ExpectNothingLeftOf(path);

    ExpectNoArchiveSaved(f, path);
    EXPECT_EQ(
        f.view.Messages().last(), QStringLiteral("None of the 1 file(s) could be saved; the processing log says why."));
}

// Deep repair, what both programs run by default, meets the same full disk: its temporaries, its
// corrected and salvaged parts and its rebuilt manifest all go through the work folder.
TEST(Faults, AFullWorkFolderIsNeverRepairedDeeply)
{
    JobFixture f;
    const WorkFolderOnASmallDisk small(f, 512);
    if (!small.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs the privilege to mount)";

    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", QByteArray("<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">") + QByteArray(400, 'x') + "</math:math>");
    for (int i = 0; i < 3; ++i)
        zip.Stored("Pictures/p" + QByteArray::number(i) + ".png", RandomBytes(300 * 1024, quint32(i)));
    const QString path = f.AddFile(QStringLiteral("big.odf"), zip.Build());
    f.controller.SetDeepRepair(true);
    f.Repair();

    const auto rows = f.Rows();
    const QString failed = path
        + QStringLiteral(" could not be repaired: the work folder could not be written (No space left on device)");
    // Searches for the row instead of using a fixed index, and compares only its beginning, so
    // neither the number of rows deep repair logs nor the count of unwritten entries matters here.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
        return row.colour == Red(QString()).colour && row.text.startsWith(failed);
    })) << "no red row says the work folder was full";
    // The search is case-sensitive: "could not be repaired" and "Not repaired" don't match, only a
    // capitalised claim of success does.
    EXPECT_FALSE(std::any_of(
        rows.begin(), rows.end(), [](const auto& row) { return row.text.contains(QStringLiteral("Repaired")); }));
    EXPECT_EQ(f.view.Mark(0), 0u);
    EXPECT_EQ(f.controller.Reports()[0].workFolderError, QStringLiteral("No space left on device"));
    small.ExpectNothingLeftOf(path);

    ExpectNoArchiveSaved(f, path);
}

TEST(Faults, NothingRecoveredGetsNoArchive)
{
    JobFixture f;
    const QString empty = f.AddFile(QStringLiteral("empty.odf"), QByteArray());
    const QString text = f.AddFile(QStringLiteral("text.odf"), QByteArray("just some text, renamed\n"));
    FixtureEntry broken;
    broken.name = "content.xml";
    // Method 8 is deflate. The low three bits of 0xFF announce a final block of the reserved type
    // 3, so decoding fails on the first byte. The header itself is found and promises 500 bytes,
    // which makes this an unreadable entry and not a file without headers.
    broken.rawData = QByteArray(8, '\xff');
    broken.method = 8;
    broken.headerCompressedSize = 8;
    broken.headerUncompressedSize = 500;
    const QString unreadable = f.AddFile(QStringLiteral("unreadable.odf"), ZipFixture().Add(broken).Build());
    f.Repair();

    // Returns the row right after the file's failure row, where the reason is expected. The bound
    // i + 1 < rows.size() keeps that access valid and also copes with an empty log. If no failure
    // row is found, the default Row makes the comparison fail.
    auto reasonRow = [&](const QString& path) {
        const auto rows = f.Rows();
        for (std::size_t i = 0; i + 1 < rows.size(); ++i)
            if (rows[i].text.startsWith(path + QStringLiteral(" extraction of file failed. Please contact at ")))
                return rows[i + 1];
        return Row {};
    };
    EXPECT_EQ(reasonRow(empty), Red(empty + texts::kNothingRecoveredEmpty));
    EXPECT_EQ(reasonRow(text), Red(text + texts::kNothingRecoveredNoHeader));
    EXPECT_EQ(reasonRow(unreadable), Red(unreadable + texts::NothingRecoveredUnreadable(1)));
    for (int line = 0; line < 3; ++line)
        EXPECT_EQ(f.view.Mark(line), 1u) << line; // as the repair leaves any scanned file

    f.UseOutFolder();
    f.Save();
    for (const QString& path : { empty, text, unreadable }) {
        const auto rows = f.Rows();
        EXPECT_NE(std::find(rows.begin(), rows.end(), Red(path + texts::kNothingToSave)), rows.end())
            << qPrintable(path);
        EXPECT_EQ(std::find(rows.begin(), rows.end(), Green(path + texts::kSavingDone)), rows.end())
            << qPrintable(path);
    }
    // Checks the whole output folder, so a leftover under any name fails the test, not just a
    // finished archive.
    EXPECT_TRUE(FilesBelow(f.Out()).isEmpty());
    EXPECT_EQ(
        f.view.Messages().last(), QStringLiteral("None of the 3 file(s) could be saved; the processing log says why."));
}

TEST(Faults, AFullDestinationSavesNothingAndSaysSo)
{
    JobFixture f;
    const QString small1 = f.AddFile(QStringLiteral("a.odf"), FormulaDocument(false));
    ZipFixture big;
    big.Stored("content.xml", QByteArray("<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">") + QByteArray(400, 'x') + "</math:math>");
    big.Stored("Pictures/p.png", RandomBytes(400 * 1024, 7));
    const QString large = f.AddFile(QStringLiteral("b.odf"), big.Build());
    f.Repair();
    // Mounted only after the repair, so that recovery succeeds for both files and just the save
    // runs short. The 400 KiB of random bytes can't be compressed into 200 KiB, while the small
    // formula document fits.
    SmallFileSystem out(f.Out(), 200);
    if (!out.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs the privilege to mount)";
    f.view.SetDestination(f.Out());
    // With media extraction off, archives are all the save should write, which lets the listing
    // below be compared exactly. A partial archive of b.odf would show up there.
    f.view.SetExtractMedia(false);
    f.Save();
    const auto rows = f.Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), Green(small1 + texts::kSavingDone)), rows.end());
    const auto failed = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
        return r.colour == jobs::LogColour::Red && r.text.startsWith(large + texts::kSavingFailed);
    });
    ASSERT_NE(failed, rows.end());
    EXPECT_TRUE(failed->text.contains(QStringLiteral("No space left on device"))) << qPrintable(failed->text);
    // Only the complete archive is there, and the notice says one of two.
    EXPECT_EQ(FilesBelow(f.Out()), QStringList({ f.Out(QStringLiteral("TRAVIK_a.odf")) }));
    EXPECT_TRUE(f.view.Messages().last().startsWith(
        QStringLiteral("Only 1 of 2 file(s) could be saved; the processing log says why.<br>")));
}

// A picture the destination has no room for is said as such, never as "no media content", and no
// "done" row claims a copy that was not made.
TEST(Faults, APictureTheDiskHasNoRoomForIsSaidToBeMissing)
{
    JobFixture f;
    ZipFixture zip;
    zip.Stored("content.xml", QByteArray("<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">") + QByteArray(400, 'x') + "</math:math>");
    zip.Stored("Pictures/p.png", RandomBytes(300 * 1024, 5));
    const QString path = f.AddFile(QStringLiteral("pictured.odf"), zip.Build());
    f.Repair();
    // Sized between one and two copies of the picture: the archive takes a little over 300 of the
    // 480 KiB, leaving less than 180 for the separate 300 KiB copy. The archive therefore succeeds
    // and the extraction fails. Changing either size can lose that split.
    SmallFileSystem out(f.Out(), 480);
    if (!out.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs the privilege to mount)";
    f.view.SetDestination(f.Out());
    f.view.SetExtractMedia(true);
    f.Save();
    const auto rows = f.Rows();
    // The archive's own success row must stay, since the missing picture copy doesn't make the
    // saved document incomplete.
    EXPECT_NE(std::find(rows.begin(), rows.end(), Green(path + texts::kSavingDone)), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), Black(path + texts::kNoMedia)), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), Black(path + texts::kMediaDone)), rows.end());
    const auto missing = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
        return r.colour == jobs::LogColour::Red
            && r.text.startsWith(path + QStringLiteral(" 1 picture(s) could not be copied"));
    });
    EXPECT_NE(missing, rows.end());
}
