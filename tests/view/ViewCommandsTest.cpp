/*
 * Drives the view through its command methods, with real repair and save jobs on a worker thread
 * and fakes in place of dialogs, prompts and message boxes. A typical test lists files, starts a
 * job, lets the event loop run until the thread ends, then compares list, log, preview pane and
 * disk. State() puts the controls' availability into one sentence, so a stage of the work cycle is
 * checked by one comparison. Work folders are found by file name and line number under a root that
 * TempDir moves into the test's own folder, so tests can also lay them out by hand.
 */
#include "jobs/JobController.h"
#include "view/CEstProgressCtrl.h"
#include "view/CPictureBox.h"
#include "view/CVarnListCtrl.h"
#include "view/CVarnstowView.h"
#include "view/CXEditPrompt.h"
#include "workfolder/WorkFolders.h"

#include "FakeDialogs.h"
#include "ProtectedPackage.h"
#include "TempDir.h"
#include "Timeouts.h"
#include "ZipFixture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <condition_variable>
#include <mutex>

using view::CVarnstowView;
using Id = CVarnstowView::ControlId;

namespace {

// Encodes in memory, so a picture can go into an archive entry or straight into a work folder. Its
// size is what the preview test later recognises it by.
QByteArray Png(const QSize& size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A formula document whose central directory is gone.
QByteArray DamagedFormula()
{
    // The content is deflated and the other two entries are stored, so a repair has to handle both
    // forms. The entry order also gives each one its index in DataOffsets().
    testsupport::ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml",
        "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">" + QByteArray(400, 'c') + "</math:math>");
    zip.Stored("Thumbnails/thumbnail.png", Png(QSize(32, 24), Qt::darkGreen));
    return zip.Build(false);
}

// Creates missing parent folders first, so it also serves to build work folders that no repair has
// made. A QVERIFY in a helper marks the test as failed but returns only from the helper; the
// calling test goes on.
void MakeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(testsupport::WriteFile(path, bytes));
}

// Availability of every control that the states change, in the words of the state table.
QString State(CVarnstowView& v)
{
    // Compares what the widget shows with what the view says is allowed. A disagreement gives a
    // word that none of the expected sentences contains, so it fails the comparison and names the
    // fault in its output.
    auto onOff = [](bool enabled, bool flag) {
        if (enabled != flag)
            return QStringLiteral("mismatch");
        return enabled ? QStringLiteral("on") : QStringLiteral("off");
    };
    // isHidden() rather than isVisible(), because most tests never show the window, and a child of
    // a window that is not shown is never visible. isHidden() is false there unless the widget
    // itself was hidden.
    auto shown = [](QWidget* a, QWidget* b) {
        if (a->isHidden() != b->isHidden())
            return QStringLiteral("mixed");
        return a->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown");
    };
    const bool save = v.Button(Id::ID_VARN_BTN_SAVE_FILES)->isEnabled();
    // The Save button stands for its group: Browse, the media check box and the destination field
    // must all agree with it, or the sentence says "mixed". Repair and Remove are paired in the
    // same way below.
    const bool saveGroupAgrees = v.Button(Id::ID_VARN_BTN_BROWSE)->isEnabled() == save
        && v.ExtractMediaBox()->isEnabled() == save && v.DestinationEdit()->isEnabled() == save;
    const bool repair = v.Button(Id::ID_VARN_BTN_RECOVER_FILES)->isEnabled();
    QPushButton* stop = v.Button(Id::ID_VARN_BTN_STOP);
    return QStringLiteral("select %1, repair/remove %2, save %3, stop %4, file row %5, total row %6")
        .arg(onOff(v.Button(Id::ID_VARN_BTN_SELECT_FILES)->isEnabled(), v.IsSelectAllowed()),
            v.Button(Id::ID_VARN_BTN_REMOVE_FILES)->isEnabled() == repair ? onOff(repair, v.IsRepairRemoveAllowed())
                                                                          : QStringLiteral("mixed"),
            saveGroupAgrees ? onOff(save, v.IsSaveGroupAllowed()) : QStringLiteral("mixed"),
            stop->isHidden() ? QStringLiteral("hidden")
                             : (stop->isEnabled() ? QStringLiteral("on") : QStringLiteral("off")),
            shown(v.FileProgressLabel(), v.FileProgress()), shown(v.TotalProgressLabel(), v.TotalProgress()));
}

// The expected sentences are compared whole with State(), so a change to its wording has to be
// made here as well.
const QString kStart
    = QStringLiteral("select on, repair/remove off, save off, stop hidden, file row hidden, total row hidden");
const QString kChosenFirst
    = QStringLiteral("select on, repair/remove on, save off, stop hidden, file row hidden, total row hidden");
// During the first repair the Save group is off, as there is nothing to save yet. The sentence for
// a later repair differs from this one only in "save on".
const QString kRepairingFirst
    = QStringLiteral("select off, repair/remove off, save off, stop on, file row shown, total row shown");
// Differs from the running state only in the Stop button, which stays in place but is disabled
// once the stop is confirmed.
const QString kStopping
    = QStringLiteral("select off, repair/remove off, save off, stop off, file row shown, total row shown");
const QString kRepairingAgain
    = QStringLiteral("select off, repair/remove off, save on, stop on, file row shown, total row shown");
const QString kRepaired
    = QStringLiteral("select on, repair/remove on, save on, stop hidden, file row hidden, total row hidden");
// Saving shows the total row alone and turns the Save group off, unlike a repeated repair, which
// leaves that group on.
const QString kSaving
    = QStringLiteral("select off, repair/remove off, save off, stop on, file row hidden, total row shown");

// The order of the members matters. The temporary folder comes first, so its override is in place
// before the view is built and stays until the view is gone. The view comes last and is destroyed
// first, while the fakes it was given still exist.
struct Fixture {
    testsupport::TempDir temp;
    viewtest::FakeFileDialogs dialogs;
    viewtest::FakeMessageBoxes boxes;
    CVarnstowView view;
    Fixture()
    {
        // The view gets plain pointers to the fakes; the fixture keeps ownership and takes them
        // back in its destructor.
        view.SetFileDialogProvider(&dialogs);
        view.SetMessageBoxProvider(&boxes);
        view.resize(1000, 700);
    }
    ~Fixture()
    {
        view.SetFileDialogProvider(nullptr);
        view.SetMessageBoxProvider(nullptr);
    }
    // Waits with the event loop running, which the job needs: it hands its log rows to the
    // interface thread and waits for them to be taken. A true result says only that the thread has
    // ended. Calls it left in the queue may still be pending, so tests follow up with
    // OBRENTA_TRY_COMPARE where they read the final state.
    bool WaitForJob()
    {
        return QTest::qWaitFor(
            [this] { return !view.JobController().IsJobThreadAlive(); }, testsupport::SafetyMs(20000));
    }
};

}

// Each test builds its own view and temporary folder and shares no data members with the others,
// so the tests can run singly or in any order.
class ViewCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A thumbnail that shows content the repair did not get back says so over the picture.
    void previewMarksAThumbnailOfLostContent()
    {
        Fixture f;
        // The losses are found by the check that deep repair makes. Without it a repaired file is
        // reported as "Repaired (not verified)", as the status column test shows.
        f.view.JobController().SetDeepRepair(true);
        testsupport::ZipFixture zip;
        zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
        zip.Deflated("content.xml",
            "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">" + QByteArray(400, 'c') + "</math:math>");
        zip.Stored("Thumbnails/thumbnail.png", Png(QSize(32, 24), Qt::darkGreen));
        QByteArray lostBytes = zip.Build();
        // Index 1 is content.xml, the second entry added. Its first 40 data bytes are replaced, so
        // its deflate stream is broken from the start while the thumbnail stays whole. The offsets
        // describe the last Build(), so they are read right after it, and the fixed seed gives the
        // same damage in every run.
        lostBytes
            = testsupport::Overwritten(lostBytes, qsizetype(zip.DataOffsets()[1]), testsupport::RandomBytes(40, 9));
        const QString lost = QDir::toNativeSeparators(f.temp.File(QStringLiteral("lost.odf")));
        const QString kept = QDir::toNativeSeparators(f.temp.File(QStringLiteral("kept.odf")));
        MakeFile(lost, lostBytes);
        // The same entries built again without the damage, so the two files differ only in those
        // 40 bytes.
        MakeFile(kept, zip.Build());
        f.dialogs.QueueFiles({ lost, kept });
        f.view.AddFilesFromDialog();
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        OBRENTA_TRY_COMPARE(f.view.FileList()->StatusText(0), QStringLiteral("Repaired with losses"));

        // The thumbnail itself survived, so a picture is expected together with the note about the
        // lost content.
        f.view.OnPreviewItem(0);
        QVERIFY(f.view.PreviewPane()->HasPicture());
        QVERIFY(f.view.PreviewPane()->Note().contains(QStringLiteral("Its content was not recovered")));
        QVERIFY(f.view.PreviewPane()->accessibleDescription().contains(QStringLiteral("not recovered")));
        // Moving to the intact file must also clear the note left by the previous line.
        f.view.OnPreviewItem(1);
        QVERIFY(f.view.PreviewPane()->HasPicture());
        QVERIFY(f.view.PreviewPane()->Note().isEmpty());
    }

    // Files handed over by a second start join a repaired list beside it: the repaired work stays
    // and can still be saved.
    void filesHandedOverJoinARepairedList()
    {
        Fixture f;
        const QString first = QDir::toNativeSeparators(f.temp.File(QStringLiteral("first.odf")));
        const QString second = QDir::toNativeSeparators(f.temp.File(QStringLiteral("second.odf")));
        MakeFile(first, DamagedFormula());
        MakeFile(second, DamagedFormula());
        f.view.AddFilesFromPaths({ first });
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        OBRENTA_TRY_COMPARE(f.view.RepairedMark(0), 1u);
        const QString work = recovery::MakeWorkFolderPath(first, 0);
        QVERIFY(QFileInfo::exists(work + QStringLiteral("/content.xml")));

        const QString notes = QDir::toNativeSeparators(f.temp.File(QStringLiteral("notes & plans.txt")));
        // One path of each kind: a new document, a type the program does not take, and a file
        // already listed. Only the new document adds a line, which makes two in all.
        f.view.AddFilesFromPaths({ second, notes, first });
        QCOMPARE(f.view.LineCount(), 2);
        QCOMPARE(f.view.LineText(0), first);
        QCOMPARE(f.view.LineText(1), second);
        QCOMPARE(f.view.RepairedMark(0), 1u);
        QVERIFY(QFileInfo::exists(work + QStringLiteral("/content.xml")));
        // The event loop has not run since the call above, so only the notice shown inside that
        // call is there yet.
        QCOMPARE(int(f.boxes.shown.size()), 1); // the one already listed is named in a notice
        // The one it does not take is named in a notice once the loop runs.
        OBRENTA_TRY_COMPARE(int(f.boxes.shown.size()), 2);
        // The name holds an ampersand, so the notice must show it escaped, as "notes &amp;
        // plans.txt".
        QCOMPARE(f.boxes.shown[1].html,
            QStringLiteral("These files were not added to the list, as this program does not repair such files:<br>")
                + notes.toHtmlEscaped());

        const QString out = f.temp.File(QStringLiteral("out"));
        QDir().mkpath(out);
        f.view.DestinationEdit()->setText(out);
        f.view.OnSaveFiles();
        QVERIFY(f.WaitForJob());
        // The saved copy carries the source's name behind a fixed prefix.
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/TRAVIK_first.odf")));
        // The save's rows follow the repair's, which stay readable.
        const QString log = f.view.Log()->toPlainText();
        QVERIFY(log.contains(QStringLiteral("Repairing process completed....")));
        // Both rows being present also shows that a save does not clear the log.
        QVERIFY(log.indexOf(QStringLiteral("Repairing process completed...."))
            < log.indexOf(QStringLiteral("saving of file starts")));
    }

    // Each line's verdict in the Status column, shown first, with its sentence as tooltip and
    // accessible description; the column's header counts the repaired lines.
    void statusColumnShowsEachVerdict()
    {
        Fixture f;
        const QString good = QDir::toNativeSeparators(f.temp.File(QStringLiteral("good.odf")));
        const QString bad = QDir::toNativeSeparators(f.temp.File(QStringLiteral("bad.odf")));
        MakeFile(good, DamagedFormula());
        // No ZIP structure at all, so this file gets the failure verdict while the other one is
        // repaired.
        MakeFile(bad, "not a package");
        f.dialogs.QueueFiles({ good, bad });
        f.view.AddFilesFromDialog();
        view::CVarnListCtrl* list = f.view.FileList();
        // The Status column is drawn first but keeps its logical index 1. The item and header
        // calls in these tests use that logical index, not the position on screen.
        QCOMPARE(list->horizontalHeader()->logicalIndex(0), 1);
        QCOMPARE(list->StatusHeader(), QStringLiteral("Status"));
        QCOMPARE(list->StatusText(0), QString());

        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        // The verdict reaches the list through the event loop and can come after the thread has
        // ended, hence the wait. Once it is there, the checks after it can read the list directly.
        OBRENTA_TRY_COMPARE(list->StatusText(0), QStringLiteral("Repaired (not verified)"));
        QCOMPARE(list->StatusText(1), QStringLiteral("Not repaired"));
        QCOMPARE(list->item(1, 1)->data(Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("Not repaired: nothing of a document was found in it."));
        QCOMPARE(list->item(1, 1)->toolTip(), list->item(1, 1)->data(Qt::AccessibleDescriptionRole).toString());
        QCOMPARE(list->StatusHeader(), QStringLiteral("Status: 1 of 2 repaired"));

        // Deep repair of the same files: the first is checked now.
        f.view.JobController().SetDeepRepair(true);
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        // The text must match exactly, so the "Repaired (not verified)" left by the first run does
        // not end the wait too early.
        OBRENTA_TRY_COMPARE(list->StatusText(0), QStringLiteral("Repaired"));
        QCOMPARE(list->StatusHeader(), QStringLiteral("Status: 1 of 2 repaired"));

        // The count follows the lines that are left.
        list->selectRow(1);
        // The line removed is the one that failed, so the total falls from 2 to 1 while the
        // repaired count stays 1.
        f.view.RemoveSelectedFiles();
        QCOMPARE(f.view.LineCount(), 1);
        QCOMPARE(list->StatusHeader(), QStringLiteral("Status: 1 of 1 repaired"));
        // ...and the lines added.
        const QString more = QDir::toNativeSeparators(f.temp.File(QStringLiteral("more.odf")));
        MakeFile(more, DamagedFormula());
        // The new line has no verdict yet, so it raises only the total.
        f.view.AddFilesFromPaths({ more });
        QCOMPARE(list->StatusHeader(), QStringLiteral("Status: 1 of 2 repaired"));
    }

    // A header too long for its column shows its first whole words and an ellipsis, the whole text
    // as its tooltip; never a word cut.
    void statusHeaderIsElidedAtAWordBoundary()
    {
        // The list is used without a view or a job; the verdicts are set by hand.
        view::CVarnListCtrl list;
        list.resize(900, 400);
        for (int i = 0; i < 21; ++i)
            list.AddLine(QStringLiteral("/d/file%1.odf").arg(i));
        for (int i = 0; i < 6; ++i) {
            jobs::FileVerdict verdict;
            verdict.kind = i < 4 ? jobs::VerdictKind::RepairedWithLosses : jobs::VerdictKind::Repaired;
            list.ShowVerdict(i, verdict);
        }
        const QString full = QStringLiteral("Status: 6 of 21 repaired, 4 with losses");
        QCOMPARE(list.StatusHeader(), full);
        QCOMPARE(list.horizontalHeaderItem(1)->toolTip(), full);
        const QFontMetrics metrics = list.horizontalHeader()->fontMetrics();
        // The last width is taken from the text in the font in use, with 40 pixels to spare, so it
        // fits whole whatever font the machine has. The fixed ones may need an ellipsis.
        for (const int width : { 60, 120, 190, metrics.horizontalAdvance(full) + 40 }) {
            list.setColumnWidth(1, width);
            const QString shown = list.StatusHeaderShown();
            // Strictly narrower than the column, so the text never fills it completely.
            QVERIFY2(metrics.horizontalAdvance(shown) < width, qPrintable(shown));
            if (shown == full)
                continue;
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            const QString words = shown.chopped(1);
            QVERIFY2(full.startsWith(words), qPrintable(shown));
            // The character after the cut must not continue a word. "Status: 6 of" is followed by
            // a space and passes; "Status: 6 of 2" would be followed by the 1 of 21 and fail.
            QVERIFY2(words.isEmpty() || !full.at(words.size()).isLetterOrNumber(), qPrintable(shown));
        }
        QCOMPARE(list.StatusHeaderShown(), full); // the widest column shows it whole
        // Narrowed again after the full text was shown, so the header has to be elided anew on
        // each change of width.
        list.setColumnWidth(1, 190);
        QVERIFY(list.StatusHeaderShown() != full);

        // The rule itself, for a few widths of one font.
        for (const int width : { 0, 10, 50, 100, 150, 200 }) {
            // At width 0 not even one word fits, so an empty text, with or without an ellipsis,
            // passes as well.
            const QString shown = view::CVarnListCtrl::ElideAtWord(full, metrics, width);
            const QString words = shown.endsWith(QChar(0x2026)) ? shown.chopped(1) : shown;
            QVERIFY2(full.startsWith(words)
                    && (words.isEmpty() || words == full || !full.at(words.size()).isLetterOrNumber()),
                qPrintable(shown));
        }
    }

    // A protected document with a damaged part asks for its password once, offering it for the
    // other files; taken for them, it is not asked again, and it opens both. Declined, each file
    // asks for itself and is repaired without it.
    void protectedDocumentsAskForThePassword()
    {
        const QString password = QStringLiteral("Kestrel-Quarz-4711");
        QStringList paths;
        Fixture f;
        viewtest::FakePasswordPrompts prompts;
        // The view keeps only a pointer to this local object, which is destroyed before the
        // fixture is, so the provider is taken back at the end of the test.
        f.view.SetPasswordPromptProvider(&prompts);
        f.view.JobController().SetDeepRepair(true); // the desktop program's default
        for (const char* name : { "a.odt", "b.odt" }) {
            testsupport::ProtectedPackage package(password, "application/vnd.oasis.opendocument.text");
            QByteArray content = "<office:document-content><office:body><office:text>";
            for (int line = 0; line < 300; ++line)
                content += "<text:p>line " + QByteArray::number(line * 7919 % 10007) + "</text:p>";
            package.Part("content.xml", content + "</office:text></office:body></office:document-content>");
            QByteArray bytes = package.Build();
            const auto [offset, length] = package.DataOf("content.xml");
            // Cuts the second half of the entry's data, up to its exact end: with a length of 101,
            // 50 bytes stay and 51 go. What lies behind the data moves up.
            bytes.remove(qsizetype(offset) + length / 2, length - length / 2);
            paths << QDir::toNativeSeparators(f.temp.File(QString::fromLatin1(name)));
            MakeFile(paths.back(), bytes);
        }
        f.dialogs.QueueFiles(paths);
        f.view.AddFilesFromDialog();

        // The true stands for "use it for the other files too". It is the only answer queued, so a
        // second prompt in this run would be declined.
        prompts.answers.push_back({ password, true });
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        QCOMPARE(int(prompts.asked.size()), 1);
        QCOMPARE(prompts.asked[0].fileName, QStringLiteral("a.odt"));
        QVERIFY(prompts.asked[0].offerForOthers);
        // One such row for each document, though the password was given once.
        QCOMPARE(f.view.Log()->toPlainText().count(QStringLiteral("password accepted: 1 part(s) decrypted")), 2);
        // The password must not appear in the log, even where its acceptance is reported.
        QVERIFY(!f.view.Log()->toPlainText().contains(password));

        // The password lived for that run only: the next one asks again.
        prompts.asked.clear();
        // The answer queue is empty now, so each prompt is declined and both files are repaired
        // without a password.
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        QCOMPARE(int(prompts.asked.size()), 2);
        QVERIFY(!prompts.asked[1].offerForOthers); // the last file has no others behind it
        // The first run wrote two such rows, so this also needs the log to start afresh with a new
        // repair.
        QVERIFY(!f.view.Log()->toPlainText().contains(QStringLiteral("password accepted")));
        f.view.SetPasswordPromptProvider(nullptr);
    }

    void availabilityAcrossTheWorkCycle()
    {
        Fixture f;
        // This file is never created, which makes the first line fail to open while the second can
        // be repaired.
        const QString missing = QDir::toNativeSeparators(f.temp.File(QStringLiteral("in/missing.odf")));
        const QString good = QDir::toNativeSeparators(f.temp.File(QStringLiteral("in/good.odf")));
        MakeFile(good, DamagedFormula());
        QCOMPARE(State(f.view), kStart);

        // At the start the save commands do nothing; Select files opens the dialog.
        f.view.OnSaveFiles();
        // These commands are off in this state and must return without a notice. With lines listed
        // but none selected, Remove does show one, as the duplicates test checks.
        f.view.OnBrowseFolder();
        f.view.RemoveSelectedFiles();
        QVERIFY(f.boxes.shown.empty());
        QVERIFY(!f.view.JobController().IsJobThreadAlive());
        f.dialogs.QueueFiles({ missing, good });
        f.view.AddFilesFromDialog();
        // Formula files first, as specified; then every document the program repairs, each family
        // and every file.
        const QString openDocument = QStringLiteral("*.odf *.odt *.ods *.odp *.odg *.odc *.odb *.odm *.odi *.oth "
                                                    "*.ott *.ots *.otp *.otg *.otc *.otm *.oti *.fodt *.fods *.fodp "
                                                    "*.fodg *.fodf");
        const QString officeOpenXml = QStringLiteral(
            "*.docx *.docm *.dotx *.dotm *.xlsx *.xlsm *.xltx *.xltm *.pptx *.pptm *.potx *.potm *.ppsx *.ppsm");
        QCOMPARE(f.dialogs.LastFilter().split(QStringLiteral(";;")),
            QStringList({ QStringLiteral("Math File (*.odf)"),
                QStringLiteral("Office documents (") + openDocument + QLatin1Char(' ') + officeOpenXml
                    + QLatin1Char(')'),
                QStringLiteral("OpenDocument files (") + openDocument + QLatin1Char(')'),
                QStringLiteral("Office Open XML files (") + officeOpenXml + QLatin1Char(')'),
                QStringLiteral("All files (*)") }));
        // The missing file is listed as well: choosing files does not check that they exist, and
        // the failure comes only with the repair.
        QCOMPARE(f.view.LineCount(), 2);
        QCOMPARE(State(f.view), kChosenFirst);
        QCOMPARE(f.view.Log()->toPlainText(), QStringLiteral("Select .odf file(s) to Repair...."));
        QCOMPARE(f.view.PreviewPane()->ShownMessage(), QStringLiteral("Select .odf file(s)\n to repair"));

        // Repair, stopped from inside the row that says the first file could not be opened (the
        // job waits for the log to take it); no box is shown for that file.
        QStringList seen;
        const QString cannotOpen = missing + QStringLiteral(" could not be opened (No such file or directory)");
        // The handler runs on the interface thread as the row is added. The job is still waiting
        // at that moment, so the state read here is that of a running repair and not one that
        // depends on timing.
        QMetaObject::Connection onRow = connect(f.view.Log(), &QTextEdit::textChanged, this, [&] {
            // The text changes with each row and keeps the one looked for, so the handler acts
            // only the first time it sees it.
            if (!seen.isEmpty() || !f.view.Log()->toPlainText().contains(cannotOpen))
                return;
            seen << State(f.view);
            // Queued before the stop, since the fake box would otherwise answer the question with
            // No and the repair would go on.
            f.boxes.answers.push_back(jobs::IDYES);
            f.view.OnStop();
            seen << State(f.view);
        });
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        // Taken off before the next run, which has its own handler writing to the same list.
        disconnect(onRow);
        QCOMPARE(seen, (QStringList { kRepairingFirst, kStopping }));
        QCOMPARE(f.boxes.shown.size(), std::size_t(1)); // the stop question only
        OBRENTA_TRY_COMPARE(State(f.view), kRepaired);
        // The stop came while the first file was being handled, so the second was not repaired.
        // The state after the run still has the Save group on: it depends on a repair having run,
        // not on its success.
        QCOMPARE(f.view.RepairedMark(1), 0u);
        QVERIFY(f.view.Log()->toPlainText().contains(
            good + QStringLiteral(" file is not extracting as process has been stop by the user....")));
        QCOMPARE(f.view.PreviewPane()->ShownMessage(), QStringLiteral("Select .odf file(s)\n to see preview"));

        // Repair again, to the end; the Save group stays available while it runs.
        seen.clear();
        onRow = connect(f.view.Log(), &QTextEdit::textChanged, this, [&] {
            // Only looks this time and does not stop, so the run goes on to the second file, whose
            // mark becomes 1.
            if (seen.isEmpty() && f.view.Log()->toPlainText().contains(cannotOpen))
                seen << State(f.view);
        });
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        disconnect(onRow);
        QCOMPARE(seen, QStringList { kRepairingAgain });
        OBRENTA_TRY_COMPARE(State(f.view), kRepaired);
        QCOMPARE(f.view.RepairedMark(1), 1u);

        // Save: the state while saving is taken when the log reports the first file.
        const QString out = QDir::toNativeSeparators(f.temp.File(QStringLiteral("out & about")));
        QDir().mkpath(out);
        f.view.DestinationEdit()->setText(out);
        QString whileSaving;
        QObject::connect(f.view.Log()->document(), &QTextDocument::contentsChanged, &f.view, [&] {
            // Keeps the first state seen after the row appears; later log changes, when saving is
            // over, must not replace it.
            if (whileSaving.isEmpty() && f.view.Log()->toPlainText().contains(QStringLiteral("saving of file starts")))
                whileSaving = State(f.view);
        });
        seen.clear();
        // The hook runs inside the message box call, so it catches the state of the controls at
        // the moment the user would see the notice. Questions are left out.
        f.boxes.hook = [&](const viewtest::FakeMessageBoxes::Shown& shown) {
            if (shown.style == jobs::kNotice)
                seen << State(f.view);
        };
        f.view.OnSaveFiles();
        QVERIFY(f.WaitForJob());
        QCOMPARE(whileSaving, kSaving);
        QCOMPARE(seen, QStringList { kRepaired }); // the completion notice comes after the end sequence
        const auto& notice = f.boxes.shown.back();
        QVERIFY(notice.owned);
        QVERIFY(notice.html.contains(QStringLiteral("<a href='") + out.toHtmlEscaped() + QStringLiteral("'>")));
        // The missing file has nothing to save, so only the second line's document is looked for.
        QVERIFY(QFileInfo::exists(QDir(out).filePath(QStringLiteral("TRAVIK_good.odf"))));

        // A cancelled Select files changes nothing; removing every line returns to the start.
        f.view.AddFilesFromDialog();
        // The queue of file names is used up, so the dialog answers Cancel and both lines stay.
        QCOMPARE(f.view.LineCount(), 2);
        QVERIFY(QFileInfo(recovery::GetWorkRoot()).isDir());
        f.view.FileList()->selectAll();
        f.view.RemoveSelectedFiles();
        QCOMPARE(f.view.LineCount(), 0);
        QCOMPARE(State(f.view), kStart);
        // The whole root goes with the last line, not just the folders of the files removed. It is
        // checked to exist before the removal, so its absence here means something.
        QVERIFY(!QFileInfo::exists(recovery::GetWorkRoot()));
        QCOMPARE(f.view.DestinationText(), QString());
        QVERIFY(!f.view.DestinationEdit()->IsPromptShown()); // a field that held a path stays empty
        QCOMPARE(
            f.view.Log()->toPlainText(), QStringLiteral("Click Select files to select .odf file(s) to repair...."));
        QCOMPARE(f.view.PreviewPane()->ShownMessage(), QStringLiteral("No .odf file(s) is available\n in the list"));
        QCOMPARE(f.view.Instructions()->toPlainText().size(), 111);
    }

    // The view is held by a pointer so that it can be destroyed at a chosen moment. The folder and
    // the message boxes are declared before it and outlive it even if a check fails early.
    void destroyingTheViewWhileARepairRuns()
    {
        // The job is stopped, its pending calls are let through without touching the window, and
        // the thread is waited for: no deadlock, nothing used after it is gone.
        testsupport::TempDir temp;
        viewtest::FakeMessageBoxes boxes;
        QStringList names;
        // Thirty files give the job enough work to be caught in the middle.
        for (int i = 0; i < 30; ++i) {
            const QString path = temp.File(QStringLiteral("f%1.odf").arg(i));
            MakeFile(path, DamagedFormula());
            names << path;
        }
        auto view = std::make_unique<CVarnstowView>();
        view->SetMessageBoxProvider(&boxes);
        view->AddFilesFromPaths(names);
        QCOMPARE(view->LineCount(), 30);
        view->OnRepairFiles();
        QVERIFY(view->JobController().IsJobThreadAlive());
        // Lets the event loop take some of the job's calls, so that the view is destroyed with the
        // repair under way and not before its first call.
        QTest::qWait(5);
        view.reset();
        QVERIFY(boxes.shown.empty()); // the detached view answered the job's last calls itself
    }

    void confirmedSelectAfterRepairReplacesTheList()
    {
        Fixture f;
        const QString good = QDir::toNativeSeparators(f.temp.File(QStringLiteral("good.odf")));
        MakeFile(good, DamagedFormula());
        f.dialogs.QueueFiles({ good });
        f.view.AddFilesFromDialog();
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        // Select files becomes available only when the end of the job has been handled on the
        // interface thread, which can be after the thread has ended. Choosing files before that
        // would be too early.
        OBRENTA_TRY_VERIFY(f.view.IsSelectAllowed());
        // The path need not exist, as nothing is repaired from here on.
        f.dialogs.QueueFiles({ QStringLiteral("/new/one.odf") });
        f.view.AddFilesFromDialog();
        // One line and not two: after a repair the dialog replaces the list, whereas files handed
        // over by path join it.
        QCOMPARE(f.view.LineCount(), 1);
        QCOMPARE(f.view.LineText(0), QStringLiteral("/new/one.odf"));
        QVERIFY(!QFileInfo::exists(recovery::GetWorkRoot()));
        QVERIFY(f.view.IsSaveGroupAllowed()); // stays available when new files are chosen
    }

    // The old tree goes off the interface thread: Select files returns while its deletion is still
    // held, the window shows a busy pointer and offers its commands, and the pointer goes back
    // when the deletion is done.
    void selectFilesDeletesTheOldTreeInTheBackground()
    {
        Fixture f;
        const QString good = QDir::toNativeSeparators(f.temp.File(QStringLiteral("good.odf")));
        MakeFile(good, DamagedFormula());
        f.dialogs.QueueFiles({ good });
        f.view.AddFilesFromDialog();
        f.view.OnRepairFiles();
        QVERIFY(f.WaitForJob());
        OBRENTA_TRY_VERIFY(f.view.IsSelectAllowed());
        QVERIFY(QFileInfo(recovery::GetWorkRoot()).isDir());

        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        // Takes the place of the real deletion and holds it until the test lets it go, then does
        // the real work on the folder it was given. The lock is released before the deletion
        // starts.
        f.view.JobController().Deletions().SetDeleteFunction([&](const QString& folder, std::stop_token stop) {
            {
                std::unique_lock lock(m);
                // The flag is tested by the wait itself, so a release that comes before the wait
                // begins is not missed. The time limit keeps a failed check from blocking the
                // deletion for good.
                cv.wait_for(lock, std::chrono::milliseconds(testsupport::SafetyMs(30000)), [&] { return release; });
            }
            recovery::RemoveWorkTree(folder, stop);
        });
        f.dialogs.QueueFiles({ QStringLiteral("/new/one.odf") });
        f.view.AddFilesFromDialog();
        QCOMPARE(f.view.LineCount(), 1);
        // The deletion is still held here, yet nothing is left under the work root's path, so the
        // old tree must have been moved out of the way first.
        QVERIFY(!QFileInfo::exists(recovery::GetWorkRoot()));
        QCOMPARE(f.view.cursor().shape(), Qt::BusyCursor);
        QVERIFY(f.view.IsSelectAllowed());
        QVERIFY(f.view.IsRepairRemoveAllowed());
        {
            // Set under the same mutex that the waiting side uses to read it, so the notification
            // cannot fall between its test and its sleep.
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        // The end of the deletion is reported through the event loop, so the pointer changes back
        // only while the test waits here.
        OBRENTA_TRY_COMPARE(f.view.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!f.view.JobController().Availability().busy);
    }

    void duplicatesAreRefused()
    {
        Fixture f;
        const QString a = QDir::toNativeSeparators(QStringLiteral("/d/R&D/a.odf"));
        const QString sameInOtherCase = QDir::toNativeSeparators(QStringLiteral("/D/r&d/A.ODF"));
        f.dialogs.QueueFiles({ a, QStringLiteral("/d/b.odf") });
        f.view.AddFilesFromDialog();
        // A repeat, the same path in other case, and a new file, so the outcome depends on how
        // paths are compared.
        f.dialogs.QueueFiles({ a, sameInOtherCase, QStringLiteral("/d/c.odf") });
        f.view.AddFilesFromDialog();

        QVERIFY(f.view.IsFileListed(a));
        // The whole path counts: a file of the same name in another folder is not a duplicate.
        QVERIFY(!f.view.IsFileListed(QStringLiteral("/d/a.odf")));
        QCOMPARE(f.boxes.shown.front().html,
            QDir::toNativeSeparators(QStringLiteral("/d/R&amp;D/a.odf"))
                + QStringLiteral("already exist in the list."));
        QCOMPARE(f.boxes.shown.front().style, jobs::kNotice);
#ifdef Q_OS_WIN
        // The file system ignores the case of A to Z: the same file, refused.
        QVERIFY(f.view.IsFileListed(sameInOtherCase));
        // Both the repeat and its other spelling are refused, so the list is a, b and c.
        QCOMPARE(f.boxes.shown.size(), 2u);
        QCOMPARE(f.view.LineCount(), 3);
#else
        // Two different files on a case-sensitive file system: both are listed.
        QCOMPARE(f.boxes.shown.size(), 1u);
        // Only the exact repeat is refused: two lines from the first choice and two from the
        // second make four.
        QCOMPARE(f.view.LineCount(), 4);
        QCOMPARE(f.view.LineText(2), sameInOtherCase);
#endif
        QCOMPARE(f.view.LineText(f.view.LineCount() - 1), QStringLiteral("/d/c.odf"));

        // Adding files may leave a selection, so it is cleared to reach the case where Remove has
        // nothing to act on.
        f.view.FileList()->clearSelection();
        f.view.RemoveSelectedFiles();
        QCOMPARE(f.boxes.shown.back().html, QStringLiteral("No file(s) selected to remove."));
    }

    void removingLinesRebuildsEachWorkFolderPath()
    {
        Fixture f;
        // None of these files exist and no repair runs; only the list and the folders laid out
        // below matter.
        f.dialogs.QueueFiles({ QStringLiteral("/a/w.odf"), QStringLiteral("/a/x.odf"), QStringLiteral("/a/y.odf"),
            QStringLiteral("/a/z.odf") });
        f.view.AddFilesFromDialog();
        // Work folders as a repair would leave them: x.odf1 and y.odf1 must both go (the second
        // lookup happens after x's line has moved y up to index 1); w.odf0 stays.
        for (const QString& name :
            { QStringLiteral("w.odf0"), QStringLiteral("x.odf1"), QStringLiteral("y.odf1"), QStringLiteral("y.odf2") })
            QVERIFY(QDir().mkpath(QDir(recovery::GetWorkRoot()).filePath(name)));
        f.view.FileList()->selectRow(1);
        f.view.FileList()->selectionModel()->select(
            f.view.FileList()->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        f.view.RemoveSelectedFiles();
        QCOMPARE(f.view.LineCount(), 2);
        QCOMPARE(f.view.LineText(1), QStringLiteral("/a/z.odf"));
        const QDir root(recovery::GetWorkRoot());
        QVERIFY(root.exists(QStringLiteral("w.odf0")));
        QVERIFY(!root.exists(QStringLiteral("x.odf1")));
        QVERIFY(!root.exists(QStringLiteral("y.odf1")));
        // The folder named after y's original line number stays, as y has index 1 by the time its
        // own removal is handled.
        QVERIFY(root.exists(QStringLiteral("y.odf2")));
        QCOMPARE(f.view.PreviewPane()->ShownMessage(), QStringLiteral("Select .odf file(s)\n to see preview"));
        QVERIFY(f.view.IsRepairRemoveAllowed());
    }

    void previewOfAClickedLine()
    {
        Fixture f;
        // The window has to be on screen, because the clicks below need the list laid out and the
        // pane needs its real size.
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view, testsupport::SafetyMs(5000)));
        f.dialogs.QueueFiles({ QStringLiteral("/p/thumb.odf"), QStringLiteral("/p/picture.odf"),
            QStringLiteral("/p/none.odf"), QStringLiteral("/p/broken.odf"), QStringLiteral("/p/report.odt"),
            QStringLiteral("/p/sheet.ots"), QStringLiteral("/p/badthumb.odp") });
        f.view.AddFilesFromDialog();
        view::CPictureBox& pane = *f.view.PreviewPane();
        // Clicks the viewport, since that is the widget that receives mouse events in an item view
        // and the one the item rectangles refer to.
        auto click = [&](int line) {
            const QRect rect = f.view.FileList()->visualItemRect(f.view.FileList()->item(line, 0));
            QTest::mouseClick(f.view.FileList()->viewport(), Qt::LeftButton, {}, rect.center());
        };

        click(0); // no work root yet
        QCOMPARE(pane.ShownMessage(), QStringLiteral("Selected .odf file(s)\n is not repaired...."));

        // The same function the program uses, so the folders made by hand are exactly where the
        // view looks. The line number must match the order in which the files were queued above.
        auto folder = [](const QString& text, int line) { return recovery::MakeWorkFolderPath(text, line); };
        MakeFile(folder(QStringLiteral("/p/thumb.odf"), 0) + QStringLiteral("/Thumbnails/thumbnail.png"),
            Png(QSize(40, 30), Qt::red));
        // No thumbnail here, so the picture has to come from the Pictures folder instead.
        MakeFile(folder(QStringLiteral("/p/picture.odf"), 1) + QStringLiteral("/Pictures/image1.png"),
            Png(QSize(64, 48), Qt::blue));
        MakeFile(folder(QStringLiteral("/p/none.odf"), 2) + QStringLiteral("/content.xml"), "<x/>");
        MakeFile(folder(QStringLiteral("/p/broken.odf"), 3) + QStringLiteral("/Pictures/bad.png"), "not a png");
        // Every OpenDocument type keeps its thumbnail where a formula document does.
        MakeFile(folder(QStringLiteral("/p/report.odt"), 4) + QStringLiteral("/Thumbnails/thumbnail.png"),
            Png(QSize(30, 40), Qt::green));
        MakeFile(folder(QStringLiteral("/p/sheet.ots"), 5) + QStringLiteral("/Thumbnails/thumbnail.png"),
            Png(QSize(50, 20), Qt::yellow));
        MakeFile(
            folder(QStringLiteral("/p/badthumb.odp"), 6) + QStringLiteral("/Thumbnails/thumbnail.png"), "\x89PNG cut");

        struct Row {
            int line;
            QSize picture; // 0 x 0: no decoded picture
            QString message;
        };
        const QString noImage = QStringLiteral("No image is present \n in the selected .odf file(s)");
        const Row rows[] = {
            { 0, QSize(40, 30), QString() },
            { 1, QSize(64, 48), QString() },
            { 2, QSize(0, 0), noImage },
            { 3, QSize(0, 0), noImage }, // found but undecodable: said so, not a blank pane
            { 4, QSize(30, 40), QString() },
            { 5, QSize(50, 20), QString() },
            { 6, QSize(0, 0), noImage },
        };
        for (const Row& row : rows) {
            click(row.line);
            QCOMPARE(pane.Picture().size(), row.picture);
            QCOMPARE(pane.ShownMessage(), row.message);
            QCOMPARE(pane.DisplayMode(), int(view::CPictureBox::Stretched));
            // With nothing decoded there is no rectangle to draw in, and the checks of proportion
            // below would have no size to work with.
            if (row.picture.isEmpty()) {
                QVERIFY(pane.PictureRect().isEmpty());
                continue;
            }
            // As large as the pane allows, in the picture's own proportions, centred.
            const QRect drawn = pane.PictureRect();
            // The picture must reach the pane's full width or height; the next check makes sure
            // that the other side does not run over.
            QVERIFY(drawn.width() == pane.width() || drawn.height() == pane.height());
            QVERIFY(pane.rect().contains(drawn));
            // Compares the proportions by cross multiplication, without division. For a 40 x 30
            // picture drawn at 400 x 300 the difference is 0. One pixel of rounding, 400 x 301,
            // gives 40, which is just what is allowed.
            QVERIFY(qAbs(drawn.width() * row.picture.height() - drawn.height() * row.picture.width())
                <= std::max(row.picture.width(), row.picture.height()));
            // One pixel of leeway, as the centre of a rectangle is rounded to whole pixels.
            QVERIFY(qAbs(drawn.center().x() - pane.rect().center().x()) <= 1);
            QVERIFY(qAbs(drawn.center().y() - pane.rect().center().y()) <= 1);
        }

        // Keys ask for the preview of the selection mark too.
        click(3);
        QTest::keyClick(f.view.FileList(), Qt::Key_Up);
        QCOMPARE(f.view.FileList()->SelectionMark(), 2);
        QCOMPARE(pane.ShownMessage(), QStringLiteral("No image is present \n in the selected .odf file(s)"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// code that moc generates, needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ViewCommandsTest)
#include "ViewCommandsTest.moc"
