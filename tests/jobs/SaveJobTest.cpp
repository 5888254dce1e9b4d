/*
 * Runs the save job after a repair and checks the archives and media folders it writes, its log
 * rows, its questions and its closing notice. A test first repairs files so that there is
 * something to save, sets a destination, queues answers for the questions it expects and then
 * saves. Output goes to a TRAVIK_ archive for a document, and its pictures to a folder named after
 * it with _MediaContent. The log is cleared when a save starts, so Rows afterwards holds that save
 * only. Messages, in contrast, keeps growing over the whole test.
 */
#include "JobFixture.h"
#include "ProtectedPackage.h"
#include "ZipInspector.h"
#include "workfolder/WorkFolders.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace testsupport;
namespace texts = jobs::texts;

namespace {
// The rows of one saved line. The media row stands between start and done; leave mediaRow empty
// when media extraction is off, as the job then writes none.
std::vector<Row> SavedBlock(const QString& p, const QString& mediaRow = QString())
{
    std::vector<Row> rows { Black(p + texts::kSavingStarts) };
    if (!mediaRow.isEmpty())
        rows.push_back(Black(p + mediaRow));
    rows.push_back(Green(p + texts::kSavingDone));
    rows.push_back(Black(texts::StarLine()));
    return rows;
}
std::vector<Row> SaveEnd()
{
    return { Black(texts::kSavingCompleted), Black(texts::RuleLine()) };
}
} // namespace

TEST(SaveJob, InvalidDestinationChangesNothing)
{
    // An empty text, a relative path that does not exist and the path of a file. None of them
    // leads to the offer to create a folder that a missing absolute path gets in
    // AMissingFolderIsCreatedWhenAgreed.
    for (const QString& destination : { QString(), QStringLiteral("relative-nothing"), QStringLiteral("f.odf") }) {
        JobFixture f;
        const QString file = f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
        // The entry "f.odf" only stands for this case: the real path is known once the fixture has
        // written the file.
        if (destination == QLatin1String("f.odf"))
            f.view.SetDestination(file); // a file, not a folder
        else
            f.view.SetDestination(destination);
        f.Repair();
        // Taken after the repair, so that the checks below see only what the refused save changed.
        const auto repairLog = f.Rows();
        const int callsBefore = int(f.view.Calls().size());
        f.Save();
        EXPECT_EQ(f.view.Messages(), QStringList({ texts::kInvalidFolder }));
        EXPECT_EQ(f.view.Calls().size(), callsBefore + 1); // only the notice
        EXPECT_EQ(f.Rows(), repairLog);
    }
}

// "~" is the home folder, as in a shell.
TEST(SaveJob, ATildeIsTheHomeFolder)
{
    JobFixture f;
    f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
    f.Repair();
    // The subfolder has to exist beforehand, or the second save would ask whether to create it.
    QDir().mkpath(f.Out(QStringLiteral("sub")));
    const QByteArray home = qgetenv("HOME");
    // HOME points to the output folder for the two saves, so that "~" does not lead to the real
    // home folder. It belongs to the whole process and is put back below for the tests that
    // follow.
    qputenv("HOME", f.Out().toUtf8());
    for (const QString& typed : { QStringLiteral("~"), QStringLiteral("~/sub") }) {
        SCOPED_TRACE(typed.toStdString());
        f.view.SetDestination(typed);
        f.Save();
        EXPECT_FALSE(f.view.Messages().contains(texts::kInvalidFolder));
    }
    qputenv("HOME", home);
    // The two saves go to different folders, so neither meets an archive of the other and no
    // question about replacing comes up.
    EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_f.odf"))));
    EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("sub/TRAVIK_f.odf"))));
}

// A destination that does not exist is offered to be created, with its parents; No puts the
// keyboard back in the field and changes nothing else.
TEST(SaveJob, AMissingFolderIsCreatedWhenAgreed)
{
    JobFixture f;
    f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
    f.Repair();
    // Two levels are missing, which shows that the parent is created along with the folder itself.
    const QString missing = f.Out(QStringLiteral("new/deeper"));
    f.view.SetDestination(missing);
    const auto repairLog = f.Rows();
    f.view.QueueAnswer(jobs::IDNO);
    f.Save();
    // The path goes into the question HTML-escaped, so the expected text is built the same way.
    const QString question = texts::CreateFolderQuestion(QDir::toNativeSeparators(missing).toHtmlEscaped());
    EXPECT_EQ(f.view.Messages(), QStringList({ question }));
    EXPECT_EQ(f.view.MessageStyles().back(), jobs::kQuestion);
    EXPECT_EQ(f.view.Calls().last(), QStringLiteral("FocusDestination()"));
    // The parent is checked, not just the deepest folder: after a No not even part of the path may
    // be left behind.
    EXPECT_FALSE(QFileInfo::exists(f.Out(QStringLiteral("new"))));
    EXPECT_EQ(f.Rows(), repairLog);

    f.view.QueueAnswer(jobs::IDYES);
    f.Save();
    EXPECT_TRUE(QFileInfo::exists(missing + QStringLiteral("/TRAVIK_f.odf")));
    EXPECT_EQ(f.view.Messages().size(), 3); // the question again, then the completion notice
}

// Saving where TRAVIK_ files of the same names are asks once per save: Cancel starts nothing, Keep
// both gives the new ones numbered names, Replace replaces them.
TEST(SaveJob, FilesOfTheSameNameAreReplacedOrKeptAsAnswered)
{
    JobFixture f;
    f.AddFile(QStringLiteral("a/f.odf"), FormulaDocument(false));
    // Two dots in the name, to show where the number goes: before the last suffix only, as in
    // "TRAVIK_g.tar (2).odf".
    f.AddFile(QStringLiteral("b/g.tar.odf"), FormulaDocument(false));
    f.Repair();
    f.UseOutFolder();
    f.Save();
    EXPECT_EQ(f.view.Messages().size(), 1); // no question the first time: only the notice
    // Reads the folder anew at each call, sorted by name, so the same check can be repeated after
    // a later save.
    const auto folderFiles = [&] { return QDir(f.Out()).entryList(QDir::Files, QDir::Name); };
    EXPECT_EQ(folderFiles(), QStringList({ QStringLiteral("TRAVIK_f.odf"), QStringLiteral("TRAVIK_g.tar.odf") }));

    const auto savedLog = f.Rows();
    f.view.QueueAnswer(jobs::IDCANCEL);
    f.Save();
    EXPECT_EQ(f.view.Messages().size(), 2);
    // One question covers both archives: it gives their count, the folder and the names joined by
    // line breaks.
    EXPECT_EQ(f.view.Messages().last(),
        texts::OverwriteQuestion(
            2, QDir::toNativeSeparators(f.Out()).toHtmlEscaped(), QStringLiteral("TRAVIK_f.odf<br>TRAVIK_g.tar.odf")));
    EXPECT_EQ(f.view.MessageStyles().back(), jobs::kReplaceQuestion);
    EXPECT_EQ(f.Rows(), savedLog); // nothing started

    // Numbers begin at 2, as the archive without a number counts as the first. The next save finds
    // 2 taken and goes on to 3.
    for (const int round : { 2, 3 }) {
        f.view.QueueAnswer(jobs::IDNO);
        f.Save();
        EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_f (%1).odf").arg(round)))) << round;
        EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_g.tar (%1).odf").arg(round)))) << round;
        ASSERT_GE(f.controller.Reports().size(), 1u);
        // The report has to follow the name really used, not the one first planned.
        EXPECT_EQ(f.controller.Reports()[0].outputArchive, f.Out(QStringLiteral("TRAVIK_f (%1).odf").arg(round)));
    }
    f.view.QueueAnswer(jobs::IDYES);
    f.Save();
    // Two documents with three archives each: the plain name, (2) and (3). Replace goes back to
    // the plain names and leaves the numbered ones alone.
    EXPECT_EQ(folderFiles().size(), 6); // replaced, none added
    EXPECT_EQ(f.controller.Reports()[0].outputArchive, f.Out(QStringLiteral("TRAVIK_f.odf")));
}

// The exit question counts the lines repaired and not saved since.
TEST(SaveJob, UnsavedRepairedLinesAreCounted)
{
    JobFixture f;
    f.AddFile(QStringLiteral("a.odf"), FormulaDocument(false));
    f.AddFile(QStringLiteral("b.odf"), FormulaDocument(false));
    // Holds no document, so it is not among the 2 counted below, although the list has three
    // lines.
    f.AddFile(QStringLiteral("nozip.odf"), QByteArray("no zip in here at all"));
    EXPECT_EQ(f.controller.UnsavedRepairedCount(), 0);
    f.Repair();
    EXPECT_EQ(f.controller.UnsavedRepairedCount(), 2);
    f.UseOutFolder();
    f.Save();
    EXPECT_EQ(f.controller.UnsavedRepairedCount(), 0);
    f.Repair(); // a new repair's work is unsaved again
    EXPECT_EQ(f.controller.UnsavedRepairedCount(), 2);
}

TEST(SaveJob, RepairedAndNotRepairedLinesWithAndWithoutMedia)
{
    JobFixture f;
    const QString pictures = f.AddFile(QStringLiteral("a/pictures.odf"), FormulaDocument(true));
    const QString plain = f.AddFile(QStringLiteral("b/plain.odf"), FormulaDocument(false));
    f.Repair();
    const QString late = f.AddFile(QStringLiteral("c/late.odf"), FormulaDocument(false)); // dropped later, mark 0
    f.UseOutFolder();

    f.Save();
    // The media rows appear without a call to SetExtractMedia, so the fixture starts with
    // extraction on. The line added after the repair gets one red row and a star line, and the job
    // still goes on to its end rows.
    EXPECT_EQ(f.Rows(),
        Concat({ SavedBlock(pictures, texts::kMediaDone), SavedBlock(plain, texts::kNoMedia),
            { Red(late + texts::kCannotSaveNotRepaired), Black(texts::StarLine()) }, SaveEnd() }));
    EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_pictures.odf"))));
    EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_plain.odf"))));
    EXPECT_FALSE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_late.odf"))));
    // Pictures side by side, without subfolders; an empty media folder is removed again.
    EXPECT_EQ(ReadFile(f.Out(QStringLiteral("pictures.odf_MediaContent/thumbnail.png"))), QByteArray("thumb"));
    EXPECT_EQ(ReadFile(f.Out(QStringLiteral("pictures.odf_MediaContent/x.png"))), QByteArray("picture"));
    // The log said "no media" for this document, and the folder made for it must not stay behind
    // empty.
    EXPECT_FALSE(QFileInfo::exists(f.Out(QStringLiteral("plain.odf_MediaContent"))));
    const QJsonObject seen = InspectZip(f.Out(QStringLiteral("TRAVIK_pictures.odf")));
    // isNull is true for a JSON null only, so this also fails when the inspector's answer has no
    // "bad" value at all.
    EXPECT_TRUE(seen.value(QStringLiteral("bad")).isNull());
    EXPECT_EQ(seen.value(QStringLiteral("entries")).toArray().size(), 5);

    // The completion notice says that one of the three was not saved, and links the folder exactly
    // as typed.
    EXPECT_EQ(f.view.Messages().last(),
        QStringLiteral("Only 2 of 3 file(s) could be saved; the processing log says why.<br>Saved file(s) location "
                       "is:<br><a href='")
            + f.Out() + QStringLiteral("'>") + f.Out() + QStringLiteral("</a>"));
    EXPECT_EQ(f.view.Calls().last(), QStringLiteral("MessageBox(40,1)"));

    // Saving again, answered Replace: archives replaced, a media folder left from the first time is
    // "done".
    f.view.SetExtractMedia(true);
    // The archives of the first save are in the folder now, so this save asks, and needs an answer
    // in the queue.
    f.view.QueueAnswer(jobs::IDYES);
    f.Save();
    // Row 0 is the start of the first line, so row 1 is its media row. Below, with media off, the
    // same place holds the "done" row.
    EXPECT_EQ(f.Rows()[1], Black(pictures + texts::kMediaDone));
    EXPECT_EQ(f.view.Mark(0), 1u);

    // Media off: no media rows at all.
    f.view.SetExtractMedia(false);
    f.view.QueueAnswer(jobs::IDYES);
    f.Save();
    EXPECT_EQ(f.Rows()[0], Black(pictures + texts::kSavingStarts));
    EXPECT_EQ(f.Rows()[1], Green(pictures + texts::kSavingDone));
}

TEST(SaveJob, StateSequenceAndEmptyList)
{
    JobFixture f;
    f.Repair();
    f.UseOutFolder();
    // The folder is typed with its separator at the end. The last check of this test wants it in
    // the link exactly once, just as typed.
    f.view.SetDestination(f.Out() + QStringLiteral("/")); // one separator added, never two
    f.Save();
    EXPECT_EQ(f.Rows(), SaveEnd());
    QStringList states;
    for (const QString& c : f.view.Calls())
        states.append(c);
    // The repair has left calls of its own in the list. The last EnableSaveGroup(0) is where the
    // save begins, and everything from there on is its sequence.
    const qsizetype start = states.lastIndexOf(QStringLiteral("EnableSaveGroup(0)"));
    ASSERT_GE(start, 0);
    QStringList tail = states.mid(start);
    tail.removeIf([](const QString& c) {
        return c.startsWith(QStringLiteral("SetProgress")) || c.startsWith(QStringLiteral("AppendLog"));
    });
    // The start runs up to the first RelayoutControls. The end then puts the controls back before
    // the message box, so the window is usable again when the notice appears.
    EXPECT_EQ(tail,
        QStringList({ QStringLiteral("EnableSaveGroup(0)"), QStringLiteral("ClearLog"),
            QStringLiteral("SetSelectAllowed(0)"), QStringLiteral("EnableRepairRemove(0)"),
            QStringLiteral("SetInstructions"), QStringLiteral("EnableStopButton(1)"),
            QStringLiteral("ShowStopButton(1)"), QStringLiteral("ShowTotalProgressOnly(1)"),
            QStringLiteral("RelayoutControls"), QStringLiteral("SetInstructions"), QStringLiteral("ShowStopButton(0)"),
            QStringLiteral("EnableSaveGroup(1)"), QStringLiteral("SetSelectAllowed(1)"),
            QStringLiteral("EnableRepairRemove(1)"), QStringLiteral("ShowProgressGroup(0)"),
            QStringLiteral("ShowTotalProgressOnly(0)"), QStringLiteral("RelayoutControls"),
            QStringLiteral("MessageBox(40,1)") }));
    EXPECT_EQ(f.view.Instructions(),
        QStringLiteral("Saving of .odf file(s) completed....\n Click exit to end the application or \nSelect new .odf "
                       "file(s) to repair...."));
    // The run starts at index 11, after the dot, and ends before 22: it covers "odf file(s)".
    EXPECT_EQ(f.view.InstructionRuns(), (std::vector<jobs::BoldRun> { { 11, 22 } }));
    EXPECT_TRUE(f.view.Messages().last().contains(QStringLiteral("href='") + f.Out() + QStringLiteral("/'>")));
}

TEST(SaveJob, StopSkipsTheLaterRepairedLinesAndClearsTheirMarks)
{
    JobFixture f;
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths.append(f.AddFile(QStringLiteral("f%1.odf").arg(i), FormulaDocument(false)));
    f.Repair();
    f.UseOutFolder();
    // Without media a saved block has three rows, which is what SavedBlock gives when called with
    // the path alone.
    f.view.SetExtractMedia(false);
    f.view.QueueAnswer(jobs::IDYES);
    // The stop comes when the second file has just begun. That file is still saved in full; only
    // the two after it are skipped.
    f.view.SetLogHook([&](const QString& text) {
        if (text == paths[1] + texts::kSavingStarts)
            f.controller.OnStop();
    });
    f.Save();
    const std::vector<Row> skipped2 { Black(paths[2] + texts::kNotSavingStopped), Red(paths[2] + texts::kNotSaved),
        Black(texts::StarLine()) };
    const std::vector<Row> skipped3 { Black(paths[3] + texts::kNotSavingStopped), Red(paths[3] + texts::kNotSaved),
        Black(texts::StarLine()) };
    EXPECT_EQ(f.Rows(), Concat({ SavedBlock(paths[0]), SavedBlock(paths[1]), skipped2, skipped3, SaveEnd() }));
    EXPECT_EQ(f.view.Mark(1), 1u);
    // A skipped line loses the mark it got from the repair, while the one being saved at the time
    // of the stop keeps its own.
    EXPECT_EQ(f.view.Mark(2), 0u);
    EXPECT_EQ(f.view.Mark(3), 0u);
}

TEST(SaveJob, AnUnstorableNameIsLeftOutAndTheRestIsSaved)
{
    JobFixture f;
    // An entry name too long to go back into an archive; the other entries still make a document.
    const QByteArray deep = QByteArray(200, 'd') + "/" + QByteArray(200, 'e') + "/" + QByteArray(200, 'f') + "/x.xml";
    // The name has 200 + 1 + 200 + 1 + 200 + 6 = 608 characters. No single part is longer than
    // 200, within the 255 bytes common file systems allow, so the entry can be extracted and fails
    // only when the archive is written.
    const QString path = f.AddFile(
        QStringLiteral("f.odf"), ZipFixture().Stored("content.xml", QByteArray(300, 'c')).Stored(deep, "x").Build());
    f.Repair();
    f.UseOutFolder();
    f.view.SetExtractMedia(false);
    // An earlier archive of the same name, to show that the result replaces it even when an entry
    // has to be left out.
    WriteFile(f.Out(QStringLiteral("TRAVIK_f.odf")), "an earlier archive");
    f.view.QueueAnswer(jobs::IDYES); // replace it
    f.Save();
    const QString deepName = QString::fromLatin1(deep);
    // The red row about the missing entry comes after the green "done" row: the document counts as
    // saved, and the row only says what it lacks.
    EXPECT_EQ(f.Rows(),
        Concat({ { Black(path + texts::kSavingStarts), Green(path + texts::kSavingDone),
                     Red(path + QStringLiteral(" saved without ") + deepName
                         + QStringLiteral(": entry name too long....\r\n")),
                     Black(texts::StarLine()) },
            SaveEnd() }));
    const QJsonObject seen = InspectZip(f.Out(QStringLiteral("TRAVIK_f.odf")));
    EXPECT_TRUE(seen.value(QStringLiteral("bad")).isNull());
    // Only content.xml is in the archive; the entry with the long name is gone and not stored
    // under a shortened one.
    ASSERT_EQ(seen.value(QStringLiteral("entries")).toArray().size(), 1);
    // The plain notice and not the "Only ... of ..." one, since a document saved without an entry
    // is not a failed one.
    EXPECT_TRUE(f.view.Messages().last().startsWith(QStringLiteral("File(s) saving process has been completed.")));
}

TEST(SaveJob, OutsideTextsAreEscapedInTheNotice)
{
    JobFixture f;
    f.Repair();
    // Holds the characters that matter in HTML: a quote, angle brackets and an ampersand. The
    // folder is created first, so the save does not ask about it.
    const QString odd = f.dir.File(QStringLiteral("a'b<c>&d"));
    QDir().mkpath(odd);
    f.view.SetDestination(odd);
    f.Save();
    // toHtmlEscaped leaves the single quote alone, but the link puts the path between single
    // quotes, where a bare one would end it early. The quote is replaced last, because escaping
    // afterwards would turn the & of "&#39;" into "&amp;".
    const QString escaped = QString(odd).toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    EXPECT_EQ(f.view.Messages().last(),
        QStringLiteral("File(s) saving process has been completed.Saved file(s) location is:<br><a href='") + escaped
            + QStringLiteral("'>") + escaped + QStringLiteral("</a>"));
}

// A protected document's encrypted picture reaches the media folder decrypted when the password was
// given, and is not copied, with a row that says why, when none was.
TEST(SaveJob, AProtectedDocumentsPicturesNeedItsPassword)
{
    const QString password = QStringLiteral("Kestrel-Quarz-4711");
    QByteArray photo("\x89PNG\r\n\x1A\n", 8);
    photo += QByteArray(300, 'p');
    ProtectedPackage package(password, "application/vnd.oasis.opendocument.text");
    package.Iterations(10).Part("content.xml", "<office:document-content/>").Part("Pictures/photo.png", photo);
    // The same package is saved twice in separate fixtures, so the password is the only thing that
    // differs between the rounds.
    for (const bool given : { false, true }) {
        SCOPED_TRACE(given ? "password given" : "no password");
        JobFixture f;
        const QString path = f.AddFile(QStringLiteral("letter.odt"), package.Build());
        // Given before the repair and not again before the save: the controller keeps it for
        // decrypting the pictures.
        if (given)
            f.controller.SetPassword(password);
        f.Repair();
        f.UseOutFolder();
        f.view.SetExtractMedia(true);
        f.Save();
        const QString media = f.Out(QStringLiteral("letter.odt_MediaContent"));
        if (given) {
            EXPECT_EQ(f.Rows()[1], Black(path + texts::kMediaDone));
            EXPECT_EQ(ReadFile(media + QStringLiteral("/photo.png")), photo);
        } else {
            // The row carries the number of pictures left out, here 1. As nothing was copied, no
            // media folder remains.
            EXPECT_EQ(f.Rows()[1], Red(texts::ProtectedMediaWithoutPasswordRow(path, 1)));
            EXPECT_FALSE(QFileInfo::exists(media));
        }
        // The document itself is saved in both rounds; a missing password costs only the copies of
        // its pictures.
        EXPECT_EQ(f.Rows()[2], Green(path + texts::kSavingDone));
    }
}
