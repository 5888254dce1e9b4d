#include "jobs/InstructionTexts.h"
#include "view/CEstProgressCtrl.h"
#include "view/CPictureBox.h"
#include "view/CVarnListCtrl.h"
#include "view/CVarnstowView.h"
#include "view/CXEditPrompt.h"

#include "FakeDialogs.h"
#include "TempDir.h"
#include "Timeouts.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>

#include <atomic>
#include <thread>

using view::CVarnstowView;

namespace {

// The bold stretches of a document as (start, end) positions, a block break counting as one.
std::vector<jobs::BoldRun> BoldStretches(const QTextDocument& doc)
{
    std::vector<jobs::BoldRun> runs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Weights are ordered numbers, so anything at least as heavy as Bold counts as bold.
            if (fragment.charFormat().fontWeight() < QFont::Bold)
                continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            // Qt can split one bold stretch into several fragments, so pieces that touch are
            // joined. Pieces on both sides of a block break stay apart: with "ab" and "cd" bold in
            // two blocks the fragments are 0 to 2 and 3 to 5, and 2 is not 3, so two runs come
            // out.
            if (!runs.empty() && runs.back().end == start)
                runs.back().end = end;
            else
                runs.push_back({ start, end });
        }
    }
    return runs;
}

// Every block of a log with its state and visibility, and every fragment with its colour and weight.
QStringList LogDump(const QTextDocument& doc)
{
    QStringList dump;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        dump << QStringLiteral("block state %1 visible %2").arg(block.userState()).arg(block.isVisible());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            dump << QStringLiteral("  \"%1\" %2 weight %3")
                        .arg(it.fragment().text(), format.foreground().color().name())
                        .arg(format.fontWeight());
        }
    }
    return dump;
}

// Rows of every colour, detail rows among them, one of two lines, one without its line break.
const std::vector<view::LogRow> kMixedRows {
    { QStringLiteral("/d/a.odf Scanning file is started.... \r\n"), jobs::LogColour::Black, false },
    { QStringLiteral("content.xml: verified\r\n"), jobs::LogColour::Black, true },
    { QStringLiteral("two detail\r\nlines\r\n"), jobs::LogColour::Black, true },
    { QStringLiteral("/d/a.odf  Repaired....\r\n"), jobs::LogColour::Green, false },
    { QStringLiteral("/d/b.odf not Repaired....\r\n"), jobs::LogColour::Red, false },
    { QStringLiteral("/d/c.odf repaired with losses"), jobs::LogColour::Amber, false },
    { QStringLiteral(": the rest of the row\r\n"), jobs::LogColour::Black, false },
    { QStringLiteral("______\r\n\r\n"), jobs::LogColour::Black, false },
};

// Packs the paths as local file URLs without looking at the disk, so they need not exist. The
// caller owns the result. Drag and drop events only borrow the pointer, so it must outlive the
// events made from it.
QMimeData* FileDrop(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

}

class ViewControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this first and then runs instructionsBoldRuns once per row.
    void instructionsBoldRuns_data()
    {
        // An index into the array all[] of the test, so the rows and that array must keep the same
        // order.
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("boldTexts");
        QTest::newRow("view created") << 0
                                      << QStringList { QStringLiteral("Select files"), QStringLiteral(".odf"),
                                             QStringLiteral("Repair files "), QStringLiteral("odf ") };
        QTest::newRow("list emptied") << 1
                                      << QStringList { QStringLiteral("Select files"), QStringLiteral(".odf"),
                                             QStringLiteral("Repair files "), QStringLiteral("preview "),
                                             QStringLiteral("odf ") };
        QTest::newRow("repair started") << 2 << QStringList { QStringLiteral("odf file(s)") };
        QTest::newRow("repair ended") << 3
                                      << QStringList { QStringLiteral("item in the list"),
                                             QStringLiteral(" Browse folder"), QStringLiteral(" Save..."),
                                             QStringLiteral(" .odf") };
        QTest::newRow("save started") << 4 << QStringList { QStringLiteral("odf file(s)") };
        QTest::newRow("save ended") << 5 << QStringList { QStringLiteral("odf file(s)") };
    }

    void instructionsBoldRuns()
    {
        QFETCH(int, which);
        QFETCH(QStringList, boldTexts);
        namespace in = jobs::instructions;
        // The modulo 6 below relies on this array having exactly six entries.
        const in::Instruction all[] = { in::Start(), in::ListEmptied(), in::RepairStarted(), in::RepairEnded(),
            in::SaveStarted(), in::SaveEnded() };
        testsupport::TempDir temp;
        CVarnstowView view;
        // Start from a different text so nothing of the previous runs can linger.
        view.SetInstructions(all[(which + 1) % 6].text, all[(which + 1) % 6].boldRuns);
        // The second write must replace both text and formatting. For row 5 the text before it is
        // (5 + 1) % 6 = 0, the start text; bold left over from it would show up as an extra run.
        view.SetInstructions(all[which].text, all[which].boldRuns);

        const QTextDocument& doc = *view.Instructions()->document();
        QCOMPARE(doc.toPlainText(), all[which].text);
        const std::vector<jobs::BoldRun> runs = BoldStretches(doc);
        // The positions are checked first, then the words they cover. The second check catches a
        // run that agrees between the view and the table of instructions but marks the wrong
        // words.
        QCOMPARE(runs, all[which].boldRuns);
        QStringList shown;
        // A block break takes one position in the document and one newline in the plain text, so
        // run positions can be used directly as string indexes.
        const QString plain = doc.toPlainText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        for (const jobs::BoldRun& run : runs)
            shown << plain.mid(run.start, run.end - run.start);
        QCOMPARE(shown, boldTexts);
    }

    // Walks one field through its states in order. text() is what the user entered and stays empty
    // while the prompt shows; ShownText() is what is visible, prompt included.
    void promptField()
    {
        view::CXEditPrompt field;
        field.SetPromptText(QStringLiteral("<prompt>"));
        QVERIFY(field.IsPromptShown());
        QCOMPARE(field.text(), QString());
        QCOMPARE(field.ShownText(), QStringLiteral("<prompt>"));

        field.setText(QString()); // writing "" keeps the prompt
        QVERIFY(field.IsPromptShown());
        field.setText(QStringLiteral("<prompt>")); // writing the prompt itself keeps the state
        QVERIFY(field.IsPromptShown());
        QCOMPARE(field.text(), QString());

        // The key must not be added to the prompt: the result is "a", not "<prompt>a".
        QTest::keyClick(&field, Qt::Key_A); // the typed key replaces the prompt
        QVERIFY(!field.IsPromptShown());
        QCOMPARE(field.text(), QStringLiteral("a"));

        field.setText(QString()); // now empty, and no prompt comes back by itself
        QVERIFY(!field.IsPromptShown());
        QCOMPARE(field.ShownText(), QString());

        field.setText(QStringLiteral("typed"));
        field.SetPromptText(QStringLiteral("<again>")); // only this brings the prompt back
        QVERIFY(field.IsPromptShown());
        QCOMPARE(field.text(), QString());
        QCOMPARE(field.ShownText(), QStringLiteral("<again>"));

        view::CXEditPrompt clicked;
        clicked.SetPromptText(QStringLiteral("<p>"));
        QTest::mouseClick(&clicked, Qt::LeftButton);
        QVERIFY(!clicked.IsPromptShown()); // a click removes it even with nothing typed
        QCOMPARE(clicked.text(), QString());

        view::CXEditPrompt written;
        written.SetPromptText(QStringLiteral("<p>"));
        // Real text written by code also ends the prompt state, with no key or click needed.
        written.setText(QStringLiteral("/tmp/out"));
        QVERIFY(!written.IsPromptShown());
        QCOMPARE(written.text(), QStringLiteral("/tmp/out"));
        written.SetPromptText(QString()); // an empty prompt text turns the prompt off
        QVERIFY(!written.IsPromptShown());
    }

    void progressTextWorkedExample()
    {
        view::CEstProgressCtrl bar;
        QDateTime now(QDate(2024, 5, 6), QTime(10, 0, 0));
        // The lambda holds a reference to now, so changing that variable moves the bar's clock and
        // the test need not wait.
        bar.SetClock([&now] { return now; });
        bar.SetRange(0, 4);
        bar.UpdateEstimate();
        QCOMPARE(bar.GetProgressText(), QString()); // position 0: no text

        bar.SetPos(1);
        bar.UpdateEstimate();
        // 1 of 4 is 25 percent. No time has passed since the start, so the estimated end equals
        // the current time, 10:00:00.
        QCOMPARE(bar.GetProgressText(),
            QStringLiteral("25.00% complete. Estimated completion: ")
                + view::CEstProgressCtrl::FormatTimeOfDay(QTime(10, 0, 0)));

        now = now.addSecs(30);
        bar.SetPos(2);
        bar.UpdateEstimate();
        // 2 of 4 steps took 30 seconds, so the other 2 are expected to take 30 more: 10:00:30 plus
        // 30 seconds gives 10:01:00.
        QCOMPARE(bar.GetProgressText(),
            QStringLiteral("50.00% complete. Estimated completion: ")
                + view::CEstProgressCtrl::FormatTimeOfDay(QTime(10, 1, 0)));

        // A new range resets the estimate; a position above the bound goes past 100 percent.
        bar.SetRange(0, 2);
        // The old text goes at once, without a call to UpdateEstimate.
        QCOMPARE(bar.GetProgressText(), QString());
        bar.SetPos(3);
        bar.UpdateEstimate();
        // 3 of 2 is 150 percent; the position is not cut to the range.
        QVERIFY(bar.GetProgressText().startsWith(QStringLiteral("150.00% complete.")));
        // The expected strings above use the same formatting function, so they would agree even if
        // it dropped the minutes. This check makes sure the minute is in the text.
        QVERIFY(view::CEstProgressCtrl::FormatTimeOfDay(QTime(10, 1, 0)).contains(QStringLiteral("01")));
    }

    void dropRules()
    {
        testsupport::TempDir temp;
        CVarnstowView view;
        std::unique_ptr<QMimeData> drop(FileDrop({ QStringLiteral("/x/report.ODF"), QStringLiteral("/x/report.odf.bak"),
            QStringLiteral("/x/a.odf"), QStringLiteral("/x/a.odf"), QStringLiteral("/x/notes.txt") }));
        QSignalSpy status(&view, &CVarnstowView::statusTextChanged);
        view.AddDroppedFiles(drop.get());
        QCOMPARE(view.LineCount(), 3);
        // What stayed out is said in the status bar, by name; no notice.
        QCOMPARE(status.size(), 1);
        QCOMPARE(status[0][0].toString(),
            QStringLiteral("Not added, as this program does not repair such files: report.ODF, notes.txt"));
        QCOMPARE(view.LineText(0), QDir::toNativeSeparators(QStringLiteral("/x/report.odf.bak")));
        QCOMPARE(view.LineText(1), QDir::toNativeSeparators(QStringLiteral("/x/a.odf")));
        QCOMPARE(view.LineText(2), view.LineText(1)); // no duplicate test for drops
        QCOMPARE(view.RepairedMark(2), 0u);

        std::unique_ptr<QMimeData> text(new QMimeData);
        text->setText(QStringLiteral("/x/b.odf"));
        view.AddDroppedFiles(text.get()); // no file list in the drop
        QCOMPARE(view.LineCount(), 3);

        // Through the events: a drag is answered with "move", the drop is reported as not done,
        // and nothing else changes (enable states stay those of the start).
        view.resize(1000, 700);
        std::unique_ptr<QMimeData> odf(FileDrop({ QStringLiteral("/y/c.odf") }));
        const QPoint onLog = view.Log()->geometry().center();
        QDragEnterEvent enter(onLog, Qt::CopyAction | Qt::MoveAction, odf.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::MoveAction);
        QDropEvent dropEvent(
            QPointF(onLog), Qt::CopyAction | Qt::MoveAction, odf.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &dropEvent);
        QCOMPARE(dropEvent.dropAction(), Qt::IgnoreAction);
        QCOMPARE(view.LineCount(), 4);
        QVERIFY(!view.IsRepairRemoveAllowed());
        QCOMPARE(view.Log()->toPlainText(), QStringLiteral("Click Select files to select .odf file(s) to repair...."));

        // Every OpenDocument type, and its template, goes in by the same rule.
        std::unique_ptr<QMimeData> others(FileDrop({ QStringLiteral("/z/a.odt"), QStringLiteral("/z/b.ods"),
            QStringLiteral("/z/c.odp"), QStringLiteral("/z/d.odg"), QStringLiteral("/z/e.ott"),
            QStringLiteral("/z/f.ots"), QStringLiteral("/z/g.otp"), QStringLiteral("/z/h.otg"),
            QStringLiteral("/z/i.ODT"), QStringLiteral("/z/j.doc") }));
        view.AddDroppedFiles(others.get());
        QCOMPARE(view.LineCount(), 12);
        QCOMPARE(view.LineText(11), QDir::toNativeSeparators(QStringLiteral("/z/h.otg")));
    }

    // Tab and Shift+Tab walk the controls in reading order and leave the list; only a key that
    // moves to another line (or Enter or Space on one) asks for a preview.
    // The button the keyboard is on wears a frame of the look's highlight colour; the others none.
    void focusedButtonShowsAFrame()
    {
        CVarnstowView view;
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view, testsupport::SafetyMs(5000)));
        QPushButton* select = view.Button(CVarnstowView::ControlId::ID_VARN_BTN_SELECT_FILES);
        QPushButton* exit = view.Button(CVarnstowView::ControlId::ID_VARN_BTN_EXIT);
        select->setFocus();
        OBRENTA_TRY_VERIFY(select->hasFocus());
        const QColor highlight = select->palette().color(QPalette::Highlight);
        const auto framed = [&](QPushButton* button) {
            const QImage image = button->grab().toImage();
            const int y = image.height() / 2;
            for (int x = 0; x < 5; ++x)
                if (image.pixelColor(x, y) == highlight)
                    return true;
            return false;
        };
        QVERIFY(framed(select));
        QVERIFY(!framed(exit));
    }

    void keyboardWalksTheControls()
    {
        testsupport::TempDir temp;
        CVarnstowView view;
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view, testsupport::SafetyMs(5000)));
        view.FileList()->AddLine(QStringLiteral("/k/a.odf"));
        view.FileList()->AddLine(QStringLiteral("/k/b.odf"));
        view.EnableRepairRemove(true);
        view.EnableSaveGroup(true);
        view.ShowStopButton(true);
        view.EnableStopButton(true);

        using Id = CVarnstowView::ControlId;
        const std::vector<QWidget*> order = { view.Button(Id::ID_VARN_BTN_SELECT_FILES),
            view.Button(Id::ID_VARN_BTN_REMOVE_FILES), view.Button(Id::ID_VARN_BTN_RECOVER_FILES), view.FileList(),
            view.DestinationEdit(), view.Button(Id::ID_VARN_BTN_BROWSE), view.Button(Id::ID_VARN_BTN_SAVE_FILES),
            view.ExtractMediaBox(), view.Log(), view.Button(Id::ID_VARN_BTN_STOP), view.Button(Id::ID_VARN_BTN_EXIT) };
        order.front()->setFocus();
        QCOMPARE(QApplication::focusWidget(), order.front());
        for (std::size_t i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() == order[i], qPrintable(QString::number(i)));
        }
        for (std::size_t i = order.size() - 1; i-- > 0;) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(QApplication::focusWidget() == order[i], qPrintable(QString::number(i)));
        }

        // Disabled controls are skipped: after a repair's start only the list, the log and Stop
        // and Exit are left of the row.
        view.EnableRepairRemove(false);
        view.SetSelectAllowed(false);
        view.EnableSaveGroup(false);
        view.FileList()->setFocus();
        QTest::keyClick(view.FileList(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view.Log());

        view.FileList()->AddLine(QStringLiteral("/k/c.odf"));
        view.FileList()->setFocus();
        view.FileList()->setCurrentCell(0, 0);
        QSignalSpy previews(view.FileList(), &view::CVarnListCtrl::previewRequested);
        QTest::keyClick(view.FileList(), Qt::Key_Down);
        QCOMPARE(previews.size(), 1);
        const int mark = view.FileList()->SelectionMark();
        QTest::keyClick(view.FileList(), Qt::Key_Shift);
        QTest::keyClick(view.FileList(), Qt::Key_Control);
        QTest::keyClick(view.FileList(), Qt::Key_Down); // moves on
        QCOMPARE(previews.size(), 2);
        QTest::keyClick(view.FileList(), Qt::Key_Down); // already on the last line
        QCOMPARE(previews.size(), 2);
        QTest::keyClick(view.FileList(), Qt::Key_Return);
        QCOMPARE(previews.size(), 3);
        QCOMPARE(previews.last().at(0).toInt(), 2);
        QCOMPARE(mark, 1);
        QTest::keyClick(view.FileList(), Qt::Key_Tab);
        QCOMPARE(previews.size(), 3);
        QVERIFY(QApplication::focusWidget() != view.FileList());
    }

    // Screen readers get a name and a description for every control; the picture buttons are
    // named by their captions, "..." by what it does.
    void everyControlHasAnAccessibleNameAndDescription()
    {
        testsupport::TempDir temp;
        CVarnstowView view;
        for (QWidget* control : view.Controls()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible);
            // Several labels share one id, so a failure message names the class as well as the id.
            const QString what = QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(' ')
                + control->property("controlId").toString();
            QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(what));
            QVERIFY2(!accessible->text(QAccessible::Description).trimmed().isEmpty(), qPrintable(what));
        }
        using Id = CVarnstowView::ControlId;
        const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        QCOMPARE(name(view.Button(Id::ID_VARN_BTN_SELECT_FILES)), QStringLiteral("Select files"));
        QCOMPARE(name(view.Button(Id::ID_VARN_BTN_RECOVER_FILES)), QStringLiteral("Repair files"));
        QCOMPARE(name(view.Button(Id::ID_VARN_BTN_BROWSE)), QStringLiteral("Browse folder"));
        QCOMPARE(name(view.ExtractMediaBox()), QStringLiteral("Extract Media.."));

        // The preview pane tells what it shows.
        QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(view.PreviewPane());
        QCOMPARE(pane->text(QAccessible::Name), QStringLiteral("File preview"));
        // The interface was fetched before this call and still gives the new message, so the
        // description follows what the pane shows.
        view.ShowPreview(QString(), 3);
        QCOMPARE(pane->text(QAccessible::Description), QStringLiteral("Select .odf file(s)\n to see preview"));
    }

    void hoverStatusText()
    {
        testsupport::TempDir temp;
        CVarnstowView view;
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, testsupport::SafetyMs(5000)));
        QSignalSpy spy(&view, &CVarnstowView::statusTextChanged);

        QTest::mouseMove(view.Controls()[7], QPoint(5, 5)); // the destination label
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("Please select location to save repaired file(s):"));

        view.AppendLog(QString(300, QLatin1Char('x')), jobs::LogColour::Black);
        QTest::mouseMove(view.Log()->viewport(), QPoint(30, 5));
        QCOMPARE(spy.last().at(0).toString().size(), 259);

        // Over a line the list shows the line's text; below the last line nothing changes.
        view.FileList()->AddLine(QStringLiteral("/data/first.odf"));
        const QRect line = view.FileList()->visualItemRect(view.FileList()->item(0, 0));
        QTest::mouseMove(view.FileList()->viewport(), line.center());
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("/data/first.odf"));
        const qsizetype before = spy.size();
        QTest::mouseMove(view.FileList()->viewport(), QPoint(line.center().x(), line.bottom() + 40));
        QCOMPARE(spy.size(), before);
    }

    // Rows that reach the log together, in one edit, give the same document as the same rows
    // appended one at a time: text, colours, bold, detail states and their visibility.
    void logRowsInABurstAsOneByOne_data()
    {
        QTest::addColumn<bool>("detailsShown");
        QTest::newRow("details hidden") << false;
        QTest::newRow("details shown") << true;
    }
    void logRowsInABurstAsOneByOne()
    {
        QFETCH(bool, detailsShown);
        CVarnstowView oneByOne;
        CVarnstowView burst;
        for (CVarnstowView* v : { &oneByOne, &burst }) {
            v->SetLogDetailsShown(detailsShown);
            v->ClearLog();
        }
        for (const view::LogRow& row : kMixedRows) {
            if (row.detail)
                oneByOne.AppendLogDetail(row.text);
            else
                oneByOne.AppendLog(row.text, row.colour);
        }
        burst.AppendLogRows(kMixedRows);

        const QStringList expected = LogDump(*oneByOne.Log()->document());
        QVERIFY(expected.contains(QStringLiteral("  \"/d/a.odf  Repaired....\" #009900 weight 700")));
        QVERIFY(expected.contains(QStringLiteral("  \"/d/b.odf not Repaired....\" #ff0000 weight 700")));
        QCOMPARE(expected.count(QStringLiteral("block state 1 visible %1").arg(detailsShown)), 3);
        QCOMPARE(LogDump(*burst.Log()->document()), expected);
        QCOMPARE(burst.Log()->toPlainText(), oneByOne.Log()->toPlainText());
        QCOMPARE(burst.Log()->textCursor().position(), burst.Log()->document()->characterCount() - 1);
        QVERIFY(!burst.Log()->textCursor().hasSelection());
    }

    // Rows a job thread writes go on without waiting and reach the log in order, with whatever
    // else the thread changed between them, before any answer the thread asks for afterwards.
    void rowsFromAJobThreadKeepTheirOrder()
    {
        CVarnstowView reference;
        CVarnstowView view;
        for (CVarnstowView* v : { &reference, &view })
            v->ClearLog();
        const auto write = [](jobs::ViewOperations& ops, int round) {
            for (const view::LogRow& row : kMixedRows) {
                if (row.detail)
                    ops.AppendLogDetail(row.text);
                else
                    ops.AppendLog(row.text, row.colour);
            }
            ops.SetProgressPos(jobs::ProgressBar::Total, round + 1);
        };
        const int rounds = 600; // more rows than the window lets wait at a time
        for (int round = 0; round < rounds; ++round)
            write(reference.Operations(), round);

        // The notice is shown on the interface thread: what the window shows then is what the
        // thread had written before it asked.
        viewtest::FakeMessageBoxes boxes;
        view.SetMessageBoxProvider(&boxes);
        QStringList logWhenAsked;
        int totalWhenAsked = -1;
        boxes.hook = [&](const viewtest::FakeMessageBoxes::Shown&) {
            logWhenAsked = LogDump(*view.Log()->document());
            totalWhenAsked = view.TotalProgress()->Pos();
        };
        std::atomic<bool> answered { false };
        std::thread job([&] {
            for (int round = 0; round < rounds; ++round)
                write(view.Operations(), round);
            view.Operations().MessageBox(QStringLiteral("done"), jobs::kNotice);
            answered = true;
        });
        const bool answeredInTime = QTest::qWaitFor([&] { return answered.load(); }, testsupport::SafetyMs(20000));
        job.join();
        view.SetMessageBoxProvider(nullptr);
        QVERIFY(answeredInTime);
        QCOMPARE(totalWhenAsked, rounds);
        QCOMPARE(logWhenAsked, LogDump(*reference.Log()->document()));
        QCOMPARE(LogDump(*view.Log()->document()), LogDump(*reference.Log()->document()));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ViewControlsTest)
#include "ViewControlsTest.moc"
