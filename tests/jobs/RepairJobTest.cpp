/*
 * Runs the repair job through JobFixture and compares what it leaves behind: the log rows with
 * their colours, the repaired marks, the work folders and the order of calls to the view. The
 * helpers build the expected rows block by block, and Concat joins them into the whole log, so a
 * missing, added or reordered row fails a test. Two tests act while the job is running: a log hook
 * is called as a row is written and either asks for a stop or holds the job's thread. The last
 * test turns deep repair on and looks at the rows it adds.
 */
#include "JobFixture.h"
#include "jobs/VerdictTexts.h"
#include "workfolder/WorkFolders.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <condition_variable>

using namespace testsupport;
namespace texts = jobs::texts;

namespace {
const QString kSupport = QStringLiteral("support@obrentatorvello.com");

// Our own row that closes a file's block, after the specified rows.
Row Verdict(const QString& p, jobs::LogColour colour, const char* summary)
{
    return { texts::VerdictRow(p, QString::fromUtf8(summary)), colour };
}
// The seven rows of a file repaired without deep repair, in order. The verdict says the parts were
// not checked because only deep repair verifies them.
std::vector<Row> RepairedBlock(const QString& p)
{
    return { Black(p + texts::kFileOpen), Black(p + texts::kFileExtracted), Black(p + texts::kFileClosed),
        Black(p + texts::kPreviewAvailable), Green(p + texts::kRepaired),
        Verdict(p, jobs::LogColour::Green, "Document repaired: its parts were taken as found, without checking them."),
        Black(texts::StarLine()) };
}
// A file the stop kept from being started: there is no "file open" row, but it still gets a red
// verdict and the closing star line.
std::vector<Row> SkippedBlock(const QString& p)
{
    return { Black(p + texts::kNotExtractingStopped), Red(p + texts::kNotRepaired),
        Verdict(p, jobs::LogColour::Red, "Not repaired: the repair was stopped."), Black(texts::StarLine()) };
}
std::vector<Row> RepairEnd()
{
    return { Black(texts::kRepairCompleted), Black(texts::RuleLine()) };
}

} // namespace

TEST(RepairJob, TextsAreExact)
{
    // The lengths are pinned because the tests below build their expected rows from these same
    // functions and would not notice a change in them.
    EXPECT_EQ(texts::StarLine().size(), 87);
    EXPECT_EQ(texts::RuleLine().size(), 68);
    EXPECT_EQ(texts::kRepaired, QStringLiteral("  Repaired....\r\n"));
    // The two stop texts have a blank between the dots and the line break, which kRepaired above
    // does not.
    EXPECT_TRUE(texts::kNotExtractingStopped.endsWith(QStringLiteral(".... \r\n")));
    EXPECT_TRUE(texts::kNotSavingStopped.endsWith(QStringLiteral(".... \r\n")));
}

TEST(RepairJob, EmptyListRunsStraightToTheEnd)
{
    JobFixture f;
    f.Repair();
    // With no files there are no blocks, only the two closing rows. They can be read at once
    // because Repair returns after the job has ended, as the thread check below confirms.
    EXPECT_EQ(f.Rows(), RepairEnd());
    EXPECT_FALSE(f.controller.IsJobRunning());
    EXPECT_FALSE(f.controller.IsJobThreadAlive());
    EXPECT_TRUE(f.controller.ListReplacementPending());
}

TEST(RepairJob, BlocksPerFileStatesAndMarks)
{
    JobFixture f;
    const QString good = f.AddFile(QStringLiteral("a/formula.odf"), FormulaDocument(true));
    const QString empty = f.AddFile(QStringLiteral("b/nothing.odf"), QByteArray("no zip in here at all"));
    const QString gone = f.dir.File(QStringLiteral("vanished.odf"));
    f.view.AddLine(gone);
    f.view.SetRepairedMark(2, 1); // from an earlier run: a failed scan leaves it as it was
    f.Repair();

    // One block for each outcome: repaired, read but without any document inside, and not
    // readable. Neither failed block ends with a star line. The two "extraction of file failed"
    // rows differ by the blank after the full stop, and as rows are compared character by
    // character, both spellings have to stay as they are.
    const std::vector<Row> expected = Concat({ RepairedBlock(good),
        { Black(empty + texts::kFileOpen), Black(empty + texts::kFileExtracted), Black(empty + texts::kFileClosed),
            Black(empty + QStringLiteral(" extraction of file failed. Please contact at ") + kSupport
                + QStringLiteral(" for further assitance.\r\n")),
            Red(empty + texts::kNothingRecoveredNoHeader),
            Verdict(empty, jobs::LogColour::Red, "Not repaired: nothing of a document was found in it.") },
        { Red(gone + QStringLiteral(" could not be opened (No such file or directory)....\r\n")),
            Black(gone + QStringLiteral(" extraction of file failed.Please contact at ") + kSupport
                + QStringLiteral(" for further assitance.\r\n")),
            Verdict(
                gone, jobs::LogColour::Red, "Not repaired: the file could not be read (No such file or directory).") },
        RepairEnd() });
    EXPECT_EQ(f.Rows(), expected);
    EXPECT_EQ(f.view.Mark(0), 1u);
    // The mark is set although nothing was recovered: the scan itself ran to its end.
    EXPECT_EQ(f.view.Mark(1), 1u);
    EXPECT_EQ(f.view.Mark(2), 1u);
    EXPECT_TRUE(f.view.Messages().isEmpty()); // no box holds up the files behind a vanished one

    // The work folders: one per scanned file, the empty one stays empty.
    EXPECT_TRUE(QFileInfo::exists(recovery::MakeWorkFolderPath(good, 0) + QStringLiteral("/content.xml")));
    EXPECT_TRUE(QFileInfo(recovery::MakeWorkFolderPath(empty, 1)).isDir());
    EXPECT_FALSE(QFileInfo::exists(recovery::MakeWorkFolderPath(gone, 2)));

    // The command's own changes, then the job's start and end sequences, in order.
    const QStringList calls = f.view.Calls();
    // Log rows, progress, marks and message boxes are left out: they depend on the files and are
    // checked elsewhere in this test. What remains is the fixed sequence of control changes.
    const QStringList states = [&] {
        QStringList s;
        for (const QString& c : calls)
            if (!c.startsWith(QStringLiteral("AppendLog")) && !c.startsWith(QStringLiteral("SetProgress"))
                && !c.startsWith(QStringLiteral("SetRepairedMark")) && !c.startsWith(QStringLiteral("MessageBox")))
                s.append(c);
        return s;
    }();
    // The start runs up to the first RelayoutControls, the end begins with the next ShowPreview.
    // The stop button is hidden at the end but not disabled; EnableStopButton(0) belongs to an
    // agreed stop, as StopAtEachMoment counts.
    EXPECT_EQ(states,
        QStringList({ QStringLiteral("SetInstructions"), QStringLiteral("EnableRepairRemove(0)"),
            QStringLiteral("EnableStopButton(1)"), QStringLiteral("ShowStopButton(1)"),
            QStringLiteral("SetSelectAllowed(0)"), QStringLiteral("ShowPreview(,2)"), QStringLiteral("ClearLog"),
            QStringLiteral("ShowProgressGroup(1)"), QStringLiteral("RelayoutControls"),
            QStringLiteral("ShowPreview(,3)"), QStringLiteral("SetSelectAllowed(1)"),
            QStringLiteral("ShowStopButton(0)"), QStringLiteral("EnableSaveGroup(1)"),
            QStringLiteral("EnableRepairRemove(1)"), QStringLiteral("SetInstructions"),
            QStringLiteral("ShowProgressGroup(0)"), QStringLiteral("RelayoutControls") }));
    EXPECT_EQ(f.view.Instructions(),
        QStringLiteral("Click item in the list to see the preview in right side.\nClick Browse folder to select "
                       "destination path.\nClick Save.... to save .odf file(s)"));
    // A run holds the first index and the index after the last: {6, 22} is "item in the list", 16
    // characters, and {62, 76} is "Browse folder" with the blank before it. Any change to the text
    // above moves the runs behind it.
    EXPECT_EQ(
        f.view.InstructionRuns(), (std::vector<jobs::BoldRun> { { 6, 22 }, { 62, 76 }, { 110, 118 }, { 127, 132 } }));
    // Total progress counts files dealt with, not files repaired, so it reaches 3 although only
    // one document was recovered.
    EXPECT_EQ(
        f.view.CallsNamed(QStringLiteral("SetProgressPos(total")).last(), QStringLiteral("SetProgressPos(total,3)"));
}

TEST(RepairJob, SecondRunCleansTheWorkRootFirst)
{
    JobFixture f;
    const QString path = f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
    f.Repair();
    // Planted under the work root between the runs and belonging to no line of the list, so only
    // clearing the whole root removes it.
    const QString stale = recovery::GetWorkRoot() + QStringLiteral("/stale.odf7");
    QDir().mkpath(stale);
    f.Repair();
    EXPECT_FALSE(QFileInfo::exists(stale));
    // One block and not two: the second run also clears the log of the first.
    EXPECT_EQ(f.Rows(), Concat({ RepairedBlock(path), RepairEnd() }));
}

TEST(RepairJob, SameNameInTwoFoldersGetsTwoWorkFolders)
{
    JobFixture f;
    const QString first
        = f.AddFile(QStringLiteral("a/f.odf"), ZipFixture().Stored("content.xml", QByteArray(300, 'a')).Build());
    const QString second
        = f.AddFile(QStringLiteral("b/f.odf"), ZipFixture().Stored("content.xml", QByteArray(300, 'b')).Build());
    f.Repair();
    // The line number is part of the folder's path, which keeps the two f.odf apart. The different
    // fill bytes show that neither extraction wrote over the other.
    EXPECT_EQ(ReadFile(recovery::MakeWorkFolderPath(first, 0) + QStringLiteral("/content.xml")), QByteArray(300, 'a'));
    EXPECT_EQ(ReadFile(recovery::MakeWorkFolderPath(second, 1) + QStringLiteral("/content.xml")), QByteArray(300, 'b'));
}

TEST(RepairJob, StopAtEachMoment)
{
    // Where the stop request arrives decides which lines finish; the end rows always follow.
    struct Case {
        const char* what;
        QString trigger; // the stop comes right after this row of line 1
        bool answerYes;
    };
    // Three files are repaired and the stop comes during the second. A Yes while it is scanned
    // loses files 1 and 2, a Yes after its scan loses only file 2, and a No loses nothing.
    for (const Case& c : { Case { "during the scan", texts::kFileOpen, true },
             Case { "during the extraction", texts::kFileClosed, true },
             Case { "before the next file", texts::kRepaired, true },
             Case { "answered No", texts::kFileOpen, false } }) {
        SCOPED_TRACE(c.what);
        JobFixture f;
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths.append(f.AddFile(QStringLiteral("f%1.odf").arg(i), FormulaDocument(false)));
        // Queued before the job starts, because OnStop asks its question from inside the log hook.
        f.view.QueueAnswer(c.answerYes ? jobs::IDYES : jobs::IDNO);
        // The full row with its path is compared, so the hook fires for the second file only; the
        // other two write the same texts behind their own paths.
        f.view.SetLogHook([&, trigger = c.trigger](const QString& text) {
            if (text == paths[1] + trigger)
                f.controller.OnStop();
        });
        f.Repair();
        std::vector<Row> expected = RepairedBlock(paths[0]);
        if (!c.answerYes) {
            expected = Concat({ expected, RepairedBlock(paths[1]), RepairedBlock(paths[2]) });
        } else if (c.trigger == texts::kFileOpen) {
            // The file being scanned still gets its open, extracted and closed rows, then the
            // failure and the verdict, but neither the "not repaired" row nor a star line. The
            // file after it gets the whole skipped block.
            expected = Concat({ expected,
                { Black(paths[1] + texts::kFileOpen), Black(paths[1] + texts::kFileExtracted),
                    Black(paths[1] + texts::kFileClosed),
                    Black(paths[1] + QStringLiteral(" extraction of file failed.Please contact at ") + kSupport
                        + QStringLiteral(" for further assitance.\r\n")),
                    Verdict(paths[1], jobs::LogColour::Red, "Not repaired: the repair was stopped.") },
                SkippedBlock(paths[2]) });
        } else {
            // Once the scan is over the file is finished in full, whether the stop came before or
            // after its extraction.
            expected = Concat({ expected, RepairedBlock(paths[1]), SkippedBlock(paths[2]) });
        }
        expected = Concat({ expected, RepairEnd() });
        EXPECT_EQ(f.Rows(), expected);
        EXPECT_EQ(f.view.Mark(2), c.answerYes ? 0u : 1u);
        // The second file stays unmarked only when its scan was cut short; a later stop leaves it
        // repaired and marked.
        EXPECT_EQ(f.view.Mark(1), (c.answerYes && c.trigger == texts::kFileOpen) ? 0u : 1u);
        // An agreed stop disables the button at once, a refused one leaves it usable. The end of
        // the job hides it once either way.
        EXPECT_EQ(f.view.CallsNamed(QStringLiteral("EnableStopButton(0)")).size(), c.answerYes ? 1 : 0);
        EXPECT_EQ(f.view.CallsNamed(QStringLiteral("ShowStopButton(0)")).size(), 1);
    }
}

TEST(RepairJob, NothingStartsBesideAJobThreadThatIsStillFinishing)
{
    JobFixture f;
    const QString path = f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
    f.UseOutFolder();
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // Hold the job inside its scan, as a long file would.
    f.view.SetLogHook([&](const QString& text) {
        if (text != path + texts::kFileOpen)
            return;
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    f.view.QueueAnswer(jobs::IDYES);
    ASSERT_TRUE(f.controller.OnRepairFiles());
    {
        std::unique_lock lock(m);
        // Without this wait the stop could come before the job has reached its scan, and the
        // checks below would not meet the state they are about.
        cv.wait(lock, [&] { return held; });
    }
    f.controller.OnStop(); // the flag reads 0 now, the thread is still inside the scan
    EXPECT_FALSE(f.controller.IsJobRunning());
    EXPECT_TRUE(f.controller.IsJobThreadAlive());
    // Both commands are refused because the thread is alive, although IsJobRunning already says
    // false. Two jobs would otherwise share the work folders and the view.
    EXPECT_FALSE(f.controller.OnSaveFiles());
    EXPECT_EQ(f.view.Messages().last(), texts::kStopBeforeSaving);
    EXPECT_FALSE(f.controller.OnRepairFiles());
    {
        // Set under the mutex so that the waiting thread cannot miss the change between its check
        // and its wait.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    f.controller.WaitForJobThread();
    EXPECT_FALSE(f.controller.IsJobThreadAlive());
    // The hook refers to locals that are destroyed before the fixture, so it is taken out once it
    // has done its work.
    f.view.SetLogHook(nullptr);
    EXPECT_TRUE(f.controller.OnSaveFiles());
    f.controller.WaitForJobThread();
}

TEST(RepairJob, DeepRepairAddsItsOwnLinesAfterTheSpecifiedRows)
{
    JobFixture f;
    // content.xml's header signature is broken; its central-directory record still points at it.
    QByteArray bytes = FormulaDocument(false);
    // A local header has 30 fixed bytes before the entry name, so stepping back 30 from the name
    // gives the start of its signature.
    const qsizetype at = bytes.indexOf("content.xml") - 30; // the first mention is the local header's name
    ASSERT_GE(at, 0);
    // The signature is four bytes, P, K, 3, 4. Changing the last one hides this header from a
    // search for signatures and leaves the rest of the entry intact.
    bytes[at + 3] = '\x09';
    const QString path = f.AddFile(QStringLiteral("f.odf"), bytes);
    f.controller.SetDeepRepair(true);
    f.Repair();
    const auto rows = f.Rows();
    ASSERT_GE(rows.size(), 8u);
    // The first five rows are those of a plain repair. The last two of RepairedBlock, verdict and
    // star line, come after the deep repair rows and are checked further down.
    const std::vector<Row> head(rows.begin(), rows.begin() + 5);
    const std::vector<Row> block = RepairedBlock(path);
    EXPECT_EQ(head, std::vector<Row>(block.begin(), block.begin() + 5));
    // Our own rows name the file by its name: the specified rows above give its path.
    const QString name = QStringLiteral("f.odf");
    QStringList deepRows;
    for (std::size_t i = 5; i < rows.size(); ++i)
        if (rows[i].text.startsWith(name + QStringLiteral(" deep repair: ")))
            deepRows.append(rows[i].text);
    EXPECT_TRUE(deepRows.contains(
        name + QStringLiteral(" deep repair: content.xml verified (from the central directory)\r\n")));
    // The type comes first, with what told it.
    EXPECT_EQ(deepRows.first(),
        name
            + QStringLiteral(
                " deep repair: document type formula (application/vnd.oasis.opendocument.formula), "
                "decided by mimetype; evidence: mimetype formula, content.xml formula, file name formula\r\n"));
    EXPECT_TRUE(deepRows.last().startsWith(name
        + QStringLiteral(
            " deep repair: 3 verified, 0 unverifiable, 0 partial, 0 lost; 1 recovered through the central directory")));
    // Rows 0 to 4 are the plain ones, so with n deep rows the verdict has to be at 5 + n and the
    // star line at 6 + n. This also shows that no other row stands among them.
    EXPECT_EQ(rows[5 + std::size_t(deepRows.size())],
        Verdict(path, jobs::LogColour::Green, "Formula repaired: every part was recovered and checked."));
    EXPECT_EQ(rows[6 + std::size_t(deepRows.size())], Black(texts::StarLine()));
    EXPECT_TRUE(f.controller.Reports()[0].deep);
    EXPECT_EQ(f.controller.Reports()[0].contentXml, QStringLiteral("kept"));
}
