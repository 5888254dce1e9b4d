/*
 * Runs the main frame, its view and the application object inside the test process, with message
 * boxes, file dialogs and link opening replaced by recorders. For most tests init() prepares a
 * fresh temporary folder and empty recorders, MakeFrame() builds and activates the window, and
 * cleanup() detaches the recorders before the frame goes. Tests of the program's start create a
 * CVarnstowApp and use its frame, leaving m_frame empty. Commands are sent as keys, action
 * triggers or clicks and judged by what was recorded. Repairs run on a thread that needs this
 * one's event loop, so waits must keep that loop turning.
 */
#include "ShellTestMain.h"
#include "Timeouts.h"
#include "ZipFixture.h"

#include "shell/ApplicationLook.h"
#include "shell/CMainFrame.h"
#include "shell/CVarnstowApp.h"
#include "shell/HelpFile.h"
#include "shell/LinkOpener.h"
#include "shell/PlainMessageBox.h"
#include "shell/ShellCommands.h"
#include "shell/ShellSettings.h"
#include "shell/ShellTexts.h"

#include "jobs/JobController.h"
#include "jobs/LogTexts.h"
#include "msgbox/MessageBoxProvider.h"
#include "view/CVarnListCtrl.h"
#include "view/CVarnstowView.h"
#include "view/CXEditPrompt.h"
#include "view/FileDialogProvider.h"
#include "workfolder/PrivateTempFolder.h"
#include "workfolder/WorkFolders.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <deque>
#include <functional>
#include <memory>

using shell::CMainFrame;
using shell::CVarnstowApp;
using shell::ShellSettings;
namespace commands = shell::commands;

namespace {

// One box as it was asked for. The style is kept because it also decides the answer when none is
// queued.
struct Message {
    QString html;
    jobs::MessageStyle style;
};

// Answers message boxes from a queue (default: OK for notices, No for questions) and keeps them.
class RecordingMessageBoxes : public msgbox::MessageBoxProvider {
public:
    // A queued answer serves one box and is then gone. With the queue empty the style's neutral
    // answer is returned, so a test that queues nothing sees what happens when the user takes the
    // default.
    jobs::Answer Show(QWidget*, const QString& html, jobs::MessageStyle style) override
    {
        shown.push_back({ html, style });
        // The hook runs after the box was recorded and before its answer is chosen, so it can look
        // at shown and can still queue an answer for this very box.
        if (onShow)
            onShow(html);
        if (!answers.empty()) {
            const jobs::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return jobs::NeutralAnswer(style);
    }
    std::vector<Message> shown;
    std::deque<jobs::Answer> answers;
    std::function<void(const QString&)> onShow;
};

// Counts the file dialogs and cancels them.
class CountingFileDialogs : public view::FileDialogProvider {
public:
    // Returning false means cancelled, and the list is left untouched, so no file is added. The
    // hook runs after counting, at the moment a real dialog would be on the screen.
    bool GetOpenFileNames(QWidget*, const QString&, QStringList*) override
    {
        ++openDialogs;
        if (onOpen)
            onOpen();
        return false;
    }
    bool GetExistingDirectory(QWidget*, const QString&, QString*) override
    {
        // Counted apart from the open dialogs, so that a test can show a save was refused before a
        // folder was asked for.
        ++folderDialogs;
        return false;
    }
    int openDialogs = 0;
    int folderDialogs = 0;
    std::function<void()> onOpen;
};

} // namespace

class MainFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    // Declared before m_frame and therefore destroyed after it, since the frame is built on this
    // object. Tests that imitate a restart keep it while they replace the frame.
    std::unique_ptr<ShellSettings> m_settings;
    std::unique_ptr<CMainFrame> m_frame;
    // The view is given plain pointers to this and to m_dialogs. Both are declared after m_frame
    // and would be destroyed before it, so cleanup() has to detach them and drop the frame first.
    RecordingMessageBoxes m_boxes;
    CountingFileDialogs m_dialogs;
    QStringList m_opened;

    // Needs m_frame. Tests that run a CVarnstowApp must go through app.MainFrame() instead.
    view::CVarnstowView* View() const { return m_frame->View(); }

    // A job that counts as running until the event loop runs again: its thread needs this thread
    // for its first call to the window, and its end is finished here too.
    void StartHeldJob()
    {
        // Goes to the controller directly, so no file has to be listed and no command enabled. A
        // failing QVERIFY leaves only this helper: the failure is recorded, but the calling test
        // goes on.
        QVERIFY(View()->JobController().OnRepairFiles());
        QVERIFY(View()->JobController().IsJobRunning());
    }
    void EndHeldJobIfAny()
    {
        // Callers need not know whether their key or command started a job. The wait for Idle
        // below happens in both cases, because the end of the thread and the controller's return
        // to Idle are two separate things to wait for.
        if (View()->JobController().IsJobThreadAlive())
            EndHeldJob();
        OBRENTA_TRY_VERIFY(View()->JobController().State() == jobs::JobState::Idle);
    }
    void EndHeldJob()
    {
        // This only asks the job to stop. The wait below polls while running the event loop, which
        // the thread needs for its calls to the window; blocking here until the thread ended would
        // leave each waiting for the other.
        View()->JobController().RequestStop();
        QTRY_VERIFY_WITH_TIMEOUT(!View()->JobController().IsJobThreadAlive(), testsupport::SafetyMs(10000));
    }

    void MakeFrame()
    {
        m_frame = std::make_unique<CMainFrame>(*m_settings);
        // The recorders go in before the window is shown, so a command that asks something cannot
        // open a real modal box and hold up the test.
        View()->SetMessageBoxProvider(&m_boxes);
        View()->SetFileDialogProvider(&m_dialogs);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        // Shortcuts are delivered only in the active window, so the tests that send keys depend on
        // this activation having succeeded.
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    }

    QString WorkRootWithFile()
    {
        // The root lies below the private folder set in init(). The file in it is the evidence for
        // the closing tests: it must survive a refused close and be gone after an accepted one.
        const QString root = recovery::GetWorkRoot();
        QDir().mkpath(root + QStringLiteral("/sample.odf0"));
        QFile file(root + QStringLiteral("/sample.odf0/content.xml"));
        file.open(QIODevice::WriteOnly);
        file.write("<x/>");
        return root;
    }

    QString OdfFile(const QString& name)
    {
        const QString path = m_temp->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // These four bytes are the signature at the head of a ZIP entry. They suffice for the
        // tests that only list files; the test that needs successful repairs builds whole archives
        // with ZipFixture.
        file.write("PK\x03\x04");
        return path;
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QDir().mkpath(m_temp->filePath(QStringLiteral("private")));
        // Set before any frame or application is made, so that the work root they use lies inside
        // m_temp and not in the user's own private folder.
        recovery::PrivateTempFolder::SetOverride(m_temp->filePath(QStringLiteral("private")));
        m_settings = std::make_unique<ShellSettings>();
        // Assigning a new object drops queued answers and hooks along with the records. This
        // matters because the same test object runs all the test functions.
        m_boxes = RecordingMessageBoxes();
        m_dialogs = CountingFileDialogs();
        m_opened.clear();
        shell::LinkOpener::SetOverride([this](const QString& target) {
            m_opened << target;
            return shell::LinkOpener::kOpened;
        });
    }

    void cleanup()
    {
        // Tests that use a CVarnstowApp or no window at all leave m_frame empty, and View() would
        // then go through a null pointer.
        if (m_frame && View()) {
            View()->SetMessageBoxProvider(nullptr);
            View()->SetFileDialogProvider(nullptr);
        }
        // The frame goes while the replaced opener and private folder are still in place, so
        // nothing it does on its way out can reach the real ones.
        m_frame.reset();
        shell::LinkOpener::SetOverride({});
        shell::PlainMessageBox::SetOverride({});
        recovery::PrivateTempFolder::SetOverride(QString());
    }

    void frameHasCaptionMenusToolbarAndStatusBar()
    {
        MakeFrame();
        QCOMPARE(m_frame->windowTitle(), QStringLiteral("Obrenta Torvello - v1.0"));
        QCOMPARE(m_frame->minimumSize(), QSize(650, 450));

        const QList<QAction*> menus = m_frame->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
        QCOMPARE(menus[1]->text(), QStringLiteral("&Help"));
        // Both menus are flattened into one list of "number text" entries with "-" for a
        // separator, so a single comparison covers texts, numbers and order. An action that
        // carries no number gives 0, as the two checkable repair items do.
        QStringList items;
        for (QAction* menu : menus)
            for (QAction* item : menu->menu()->actions())
                items << (item->isSeparator() ? QStringLiteral("-")
                                              : QStringLiteral("%1 %2").arg(item->data().toInt()).arg(item->text()));
        // The specified item texts with a mnemonic of their own each; the key shown beside an item is
        // its shortcut (menuShowsTheKeysThatRunEachItem).
        QCOMPARE(items.join(QLatin1Char('|')),
            QString::fromUtf8("32773 &Select File(s)|-|32774 Re&move File(s)|"
                              "32775 &Repair File(s)|-|32802 &Browse folder|32804 S&ave file(s)|-|"
                              "0 Repair details in the &log|0 &Deep repair|-|57665 E&xit|32785 &About Obrenta "
                              "Torvello|-|32788 Software &Help|"
                              "32805 &Visit Software WebPage"));
        QCOMPARE(m_frame->Action(commands::ID_BROWSE_FOLDER)->statusTip(),
            QStringLiteral("Browse destination path to save the repaired .odf file(s) "));
        QCOMPARE(m_frame->Action(commands::ID_BROWSE_FOLDER)->toolTip(), QStringLiteral("Browse folder"));
        QCOMPARE(
            m_frame->Action(commands::ID_SOFTWARE_HELP)->statusTip(), QStringLiteral("Help for  Obrenta Torvello"));
        QCOMPARE(m_frame->Action(commands::ID_VISIT_WEBPAGE)->toolTip(), QStringLiteral("Visit Software WebPage"));

        QToolBar* toolbar = m_frame->Toolbar();
        QCOMPARE(toolbar->windowTitle(), QStringLiteral("Standard"));
        QCOMPARE(toolbar->iconSize(), QSize(48, 48));
        QList<int> buttons;
        for (QAction* action : toolbar->actions()) {
            buttons << action->data().toInt();
            QVERIFY(!action->icon().isNull());
        }
        // The toolbar has its own order, with Help (32788) before About (32785), and no buttons
        // for Exit or the web page. A separator would show up in this list as 0.
        QCOMPARE(buttons, QList<int>({ 32773, 32774, 32775, 32802, 32804, 32788, 32785 }));

        QCOMPARE(m_frame->StatusTextPane()->text(), QStringLiteral("Obrenta Torvello"));
        QCOMPARE(m_frame->StatusTextPane()->width(), 500);
        // Hovering the log shows its text on one line: the bar keeps its height.
        const int barHeight = m_frame->statusBar()->sizeHint().height();
        // The text mixes both kinds of line end. "\r\n" must become one space, not two, and the
        // height is compared because a label with several lines would make the bar taller.
        Q_EMIT m_frame->View()->statusTextChanged(QStringLiteral("first row\r\nsecond row\nthird row\nfourth"));
        QCOMPARE(m_frame->StatusTextPane()->text(), QStringLiteral("first row second row third row fourth"));
        QCOMPARE(m_frame->statusBar()->sizeHint().height(), barHeight);
        Q_EMIT m_frame->View()->statusTextChanged(QStringLiteral("Obrenta Torvello"));
        QCOMPARE(m_frame->Indicator(0)->text(), QStringLiteral("CAP"));
        QCOMPARE(m_frame->Indicator(1)->text(), QStringLiteral("NUM"));
        QCOMPARE(m_frame->Indicator(2)->text(), QStringLiteral("SCRL"));
    }

    // Ctrl+N and Ctrl+O run Select File(s), Ctrl+S runs Save file(s), whatever the menu labels say;
    // a key whose command is not allowed does nothing.
    void acceleratorsRouteToSelectAndSave()
    {
        MakeFrame();
        QVERIFY(View()->IsSelectAllowed());
        QTest::keyClick(m_frame.get(), Qt::Key_N, Qt::ControlModifier);
        // The recorder cancels each dialog, so the count is the only trace of the key and grows by
        // one for each accepted press.
        QCOMPARE(m_dialogs.openDialogs, 1);
        QTest::keyClick(m_frame.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(m_dialogs.openDialogs, 2);

        // Repair and Remove available, Save not: Ctrl+S and Ctrl+O must run neither Repair nor Remove.
        View()->EnableRepairRemove(true);
        View()->EnableSaveGroup(false);
        // Kept to show that nothing ran: after Ctrl+S there must be no box, no job thread and no
        // change in this text.
        const QString instructions = View()->Instructions()->toPlainText();
        QTest::keyClick(m_frame.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(m_boxes.shown.empty());
        QVERIFY(!View()->JobController().IsJobThreadAlive());
        QCOMPARE(View()->Instructions()->toPlainText(), instructions);

        // With the Save group on, Ctrl+S reaches the save command (refused here: a job "runs").
        View()->EnableSaveGroup(true);
        // The held job makes the save command answer with its "stop first" box. That proves the
        // key arrived without anything being saved. The job is ended before the checks, so a
        // failed check does not leave it running.
        StartHeldJob();
        QTest::keyClick(m_frame.get(), Qt::Key_S, Qt::ControlModifier);
        EndHeldJob();
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QCOMPARE(m_boxes.shown[0].html, jobs::texts::kStopBeforeSaving);
        // The refusal has to come before the question for a destination folder.
        QCOMPARE(m_dialogs.folderDialogs, 0);

        // Select not allowed: Ctrl+N and Ctrl+O do nothing.
        View()->SetSelectAllowed(false);
        QTest::keyClick(m_frame.get(), Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(m_frame.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(m_dialogs.openDialogs, 2);

        // The same keys through their actions, as the frame's accelerators send them.
        View()->SetSelectAllowed(true);
        // Looks the action up by its key and triggers it directly, which checks the accelerator's
        // wiring apart from focus and key delivery.
        QAction* open = m_frame->AcceleratorAction(QKeySequence(Qt::CTRL | Qt::Key_O));
        QVERIFY(open);
        open->trigger();
        QCOMPARE(m_dialogs.openDialogs, 3);
    }

    // What the menu shows beside an item is the key that runs it, no key runs two commands, and
    // each menu's mnemonics differ.
    void menuShowsTheKeysThatRunEachItem()
    {
        MakeFrame();
        // A listed file makes Remove and Repair available and the next line does the same for the
        // Save group, because a disabled item would ignore its key and the loop checks that each
        // one is enabled.
        View()->AddFilesFromPaths({ OdfFile(QStringLiteral("a.odf")) });
        View()->EnableSaveGroup(true);
        View()->SetMessageBoxProvider(&m_boxes);
        const std::pair<int, QString> shown[] = { { commands::ID_SELECT_FILES, QStringLiteral("Ctrl+N") },
            { commands::ID_REMOVE_FILES, QStringLiteral("Del") },
            { commands::ID_REPAIR_FILES, QStringLiteral("Ctrl+R") },
            { commands::ID_SAVE_FILES, QStringLiteral("Ctrl+S") }, { commands::ID_APP_EXIT, QStringLiteral("Ctrl+Q") },
            { commands::ID_SOFTWARE_HELP, QStringLiteral("F1") } };
        for (const auto& [id, key] : shown) {
            QAction* item = m_frame->Action(id);
            QCOMPARE(item->shortcut().toString(QKeySequence::PortableText), key);
            QVERIFY2(item->isEnabled(), qPrintable(key));
            // The key reaches this item's command and no other action.
            QList<QSignalSpy*> spies;
            // Spies are set on each action found below the frame, not just on the expected one, so
            // a key bound to two commands shows up as a second count.
            const QList<QAction*> all = m_frame->findChildren<QAction*>();
            for (QAction* action : all)
                spies << new QSignalSpy(action, &QAction::triggered);
            // Commands that would open a modal dialog are answered by the fakes; Exit is refused.
            m_boxes.answers = { jobs::IDNO };
            // A QKeySequence can hold several strokes in a row. The shortcuts in this table have
            // one each, so the first element is the whole key.
            const QKeyCombination keys = item->shortcut()[0];
            QTest::keyClick(m_frame.get(), keys.key(), keys.keyboardModifiers());
            // Ctrl+R starts a real job. It must be over before the next row, because commands such
            // as Save and Exit are refused while a job is running.
            EndHeldJobIfAny();
            for (int i = 0; i < all.size(); ++i) {
                const int expected = all[i] == item ? 1 : 0;
                if (spies[i]->count() != expected)
                    QFAIL(qPrintable(
                        QStringLiteral("%1 triggered %2 (%3 times)").arg(key, all[i]->text()).arg(spies[i]->count())));
            }
            // QSignalSpy cannot be copied, so the list holds pointers and the spies are freed by
            // hand at the end of each row.
            qDeleteAll(spies);
        }
        // The row for Ctrl+Q asked the exit question and was answered with No, so the window must
        // still be there.
        OBRENTA_TRY_VERIFY(m_frame->isVisible());

        for (QAction* menu : m_frame->menuBar()->actions()) {
            // A new set for each menu, since mnemonics only compete within one open menu: the a of
            // "S&ave file(s)" does not clash with the a of "&About Obrenta Torvello".
            QSet<QChar> mnemonics;
            for (QAction* item : menu->menu()->actions()) {
                if (item->isSeparator())
                    continue;
                const qsizetype at = item->text().indexOf(QLatin1Char('&'));
                QVERIFY2(at >= 0, qPrintable(item->text()));
                // The mnemonic is the character after the "&", in lower case because case makes no
                // difference when it is pressed: "Re&move File(s)" gives m and "&Repair File(s)"
                // gives r.
                const QChar mnemonic = item->text().at(at + 1).toLower();
                QVERIFY2(!mnemonics.contains(mnemonic), qPrintable(item->text()));
                mnemonics.insert(mnemonic);
            }
        }
    }

    // The frame's own parts are named and described for screen readers too: the toolbar's picture
    // buttons by their commands, the banner, the status panes.
    void frameControlsHaveAccessibleNamesAndDescriptions()
    {
        MakeFrame();
        QList<QWidget*> parts { m_frame->Banner(), m_frame->StatusTextPane(), m_frame->Indicator(0),
            m_frame->Indicator(1), m_frame->Indicator(2) };
        for (QAction* action : m_frame->Toolbar()->actions())
            parts << m_frame->Toolbar()->widgetForAction(action);
        for (QWidget* part : parts) {
            QVERIFY(part);
            // Asks the same interface a screen reader would use, so a name counts only if it
            // really gets that far. Blank strings are trimmed and refused.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(part);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            QVERIFY2(!name.trimmed().isEmpty(), part->metaObject()->className());
            QVERIFY2(!accessible->text(QAccessible::Description).trimmed().isEmpty(), qPrintable(name));
        }
        // One button is compared word for word, since the loop above would accept any text that is
        // not blank.
        const QAccessibleInterface* repair = QAccessible::queryAccessibleInterface(
            m_frame->Toolbar()->widgetForAction(m_frame->Action(commands::ID_REPAIR_FILES)));
        QCOMPARE(repair->text(QAccessible::Name), QStringLiteral("Repair File(s)"));
        QCOMPARE(repair->text(QAccessible::Description), QStringLiteral("Repair corrupt .odf file(s)"));
    }

    // Delete removes the selected files, as Remove files does, but stays the field's own key in
    // the destination field.
    void deleteKeyRemovesSelectedFiles()
    {
        MakeFrame();
        View()->AddFilesFromPaths({ OdfFile(QStringLiteral("a.odf")), OdfFile(QStringLiteral("b.odf")) });
        View()->EnableSaveGroup(true);
        View()->DestinationEdit()->setText(QStringLiteral("/tmp/x"));
        View()->DestinationEdit()->setFocus();
        // With the cursor at the start, Delete takes the character after it, so "/tmp/x" becomes
        // "tmp/x". Both files must still be listed, which shows the key did not reach the Remove
        // command as well.
        View()->DestinationEdit()->setCursorPosition(0);
        QTest::keyClick(View()->DestinationEdit(), Qt::Key_Delete);
        QCOMPARE(View()->DestinationEdit()->text(), QStringLiteral("tmp/x"));
        QCOMPARE(View()->LineCount(), 2);

        QWidget* list = View()->FileList();
        list->setFocus();
        View()->FileList()->selectRow(0);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(View()->LineCount(), 1);
        QCOMPARE(View()->LineText(0), QDir::toNativeSeparators(m_temp->filePath(QStringLiteral("b.odf"))));
        QVERIFY(m_boxes.shown.empty());
    }

    void menuAndToolbarFollowTheThreeFlags()
    {
        MakeFrame();
        // Returns a description of the first mismatch, or a null string if all is well. A QCOMPARE
        // inside the lambda would leave only the lambda, whereas comparing the returned text fails
        // the test at the calling line and says which command was wrong.
        const auto check = [this](bool select, bool repairRemove, bool saveGroup) {
            const std::pair<int, bool> expected[]
                = { { 32773, select }, { 32774, repairRemove }, { 32775, repairRemove }, { 32802, saveGroup },
                      { 32804, saveGroup }, { 32785, true }, { 32788, true }, { 32805, true }, { 57665, true } };
            for (const auto& [id, enabled] : expected) {
                QAction* action = m_frame->Action(id);
                if (action->isEnabled() != enabled)
                    return QStringLiteral("command %1 enabled %2").arg(id).arg(action->isEnabled());
                // The button's own state is looked at besides the action's. Exit (57665) and the
                // web page (32805) have no button, and widgetForAction() gives null for them.
                if (QWidget* button = m_frame->Toolbar()->widgetForAction(action))
                    if (button->isEnabled() != enabled)
                        return QStringLiteral("toolbar button %1 enabled %2").arg(id).arg(button->isEnabled());
            }
            return QString();
        };

        // The start state, then files chosen through the view's own command.
        QCOMPARE(check(true, false, false), QString());
        View()->AddFilesFromPaths({ OdfFile(QStringLiteral("a.odf")) });
        QCOMPARE(View()->LineCount(), 1);
        QCOMPARE(check(true, true, false), QString());

        // Every combination the view's state operations can produce.
        for (int bits = 0; bits < 8; ++bits) {
            // Each bit stands for one flag, so 0 to 7 covers all eight combinations. With bits at
            // 5, select and the Save group are on while Repair and Remove are off.
            const bool select = bits & 1, repairRemove = bits & 2, saveGroup = bits & 4;
            View()->SetSelectAllowed(select);
            View()->EnableRepairRemove(repairRemove);
            View()->EnableSaveGroup(saveGroup);
            QCOMPARE(check(select, repairRemove, saveGroup), QString());
        }

        // A disabled command does nothing even when triggered from code.
        View()->SetSelectAllowed(false);
        // trigger() does nothing on a disabled QAction. The count can be compared with 0 because
        // this test has opened no dialog before.
        m_frame->Action(commands::ID_SELECT_FILES)->trigger();
        QCOMPARE(m_dialogs.openDialogs, 0);
    }

    // With repaired files not saved, the exit question says how many would be lost and its default
    // answer (Enter, or nobody there) keeps the program; Yes still closes.
    void closeWithUnsavedRepairsSaysHowManyAndDefaultsToCancel()
    {
        MakeFrame();
        QStringList paths;
        for (const char* name : { "one.odf", "two.odf" }) {
            // Whole archives are needed here, because only files that were really repaired count
            // as unsaved. There are two of them so that the number in the question is not just a
            // fixed 1.
            testsupport::ZipFixture zip;
            zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
            zip.Deflated("content.xml",
                "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">" + QByteArray(300, 'x')
                    + "</math:math>");
            paths << m_temp->filePath(QString::fromLatin1(name));
            QFile file(paths.back());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile ends with each round of the loop, which writes the data out before the
            // view gets the paths.
            file.write(zip.Build(false));
        }
        View()->AddFilesFromPaths(paths);
        View()->OnRepairFiles();
        // The repair runs on its own thread and reports through the event loop, so the count of
        // unsaved files is read only once the controller is Idle again.
        QTRY_VERIFY_WITH_TIMEOUT(View()->JobController().State() == jobs::JobState::Idle, testsupport::SafetyMs(10000));
        QCOMPARE(View()->JobController().UnsavedRepairedCount(), 2);

        // Drops whatever boxes the repair showed, so that the exit question is the first entry.
        m_boxes.shown.clear();
        QVERIFY(!m_frame->close()); // no answer queued: the box's default
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        // The usual question comes first and the note on unsaved files is appended to it. The next
        // two checks repeat the essential words literally, so a mistake in the shared text
        // constants would not go unnoticed.
        QCOMPARE(m_boxes.shown[0].html, shell::texts::kReallyExit + shell::texts::UnsavedFilesNote(2));
        QVERIFY(m_boxes.shown[0].html.startsWith(QStringLiteral("Do you really want to exit?")));
        QVERIFY(m_boxes.shown[0].html.contains(QStringLiteral("2 repaired file(s)")));
        QCOMPARE(m_boxes.shown[0].style, jobs::kCautiousQuestion);
        // Ties the recorder's default to the real one: the close above was refused because the
        // neutral answer to this style is Cancel.
        QCOMPARE(jobs::NeutralAnswer(jobs::kCautiousQuestion), jobs::IDCANCEL);
        QVERIFY(m_frame->isVisible());

        m_boxes.answers = { jobs::IDYES };
        QVERIFY(m_frame->close());
    }

    void closeAsksAndRemovesWorkRootOnlyOnYes()
    {
        MakeFrame();
        const QString root = WorkRootWithFile();

        m_boxes.answers = { jobs::IDNO };
        QVERIFY(!m_frame->close());
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QCOMPARE(m_boxes.shown[0].html, QStringLiteral("Do you really want to exit?"));
        QCOMPARE(m_boxes.shown[0].style, jobs::kQuestion);
        QVERIFY(m_frame->isVisible());
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/sample.odf0/content.xml")));

        // Closing while minimised restores the window maximised first.
        m_frame->showMinimized();
        // The answer is No again, yet the window state changes: the window is restored before the
        // question, so that the user can see what is being asked.
        m_boxes.answers = { jobs::IDNO };
        QVERIFY(!m_frame->close());
        // windowState() is a set of flags, so the bits are tested one by one. Being maximised is
        // not enough; the minimised bit has to be cleared too.
        QVERIFY(m_frame->windowState() & Qt::WindowMaximized);
        QVERIFY(!(m_frame->windowState() & Qt::WindowMinimized));

        // The Exit button of the view runs the same rules.
        m_boxes.answers = { jobs::IDYES };
        View()->Button(view::CVarnstowView::ID_VARN_BTN_EXIT)->click();
        OBRENTA_TRY_VERIFY(!m_frame->isVisible());
        // Two refused closes and this one make three. The button asks only once, although it
        // closes the window by another way.
        QCOMPARE(m_boxes.shown.size(), std::size_t(3));
        // The folder itself has to be gone, not just its contents.
        QVERIFY(!QFileInfo::exists(root));
    }

    void closeRefusedWhileJobRuns()
    {
        MakeFrame();
        StartHeldJob(); // before the work root is made: a repair starts by cleaning it
        const QString root = WorkRootWithFile();
        // No answer is queued, since this box is a notice and decides nothing. The close must be
        // turned down before the exit question is reached.
        m_frame->Action(commands::ID_APP_EXIT)->trigger();
        EndHeldJob();
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QCOMPARE(
            m_boxes.shown[0].html, QStringLiteral("Please stop the running process before closing the application."));
        QCOMPARE(m_boxes.shown[0].style, jobs::kNotice);
        QVERIFY(m_frame->isVisible());
        // The refusal also has to come before any cleaning, because the running job may still be
        // using the work root.
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/sample.odf0/content.xml")));
    }

    // After a confirmed stop the flag is clear but the job's thread may still be finishing: closing
    // is refused until the thread has ended, then asked.
    void closeRefusedWhileJobThreadIsAlive()
    {
        MakeFrame();
        // The path is never created, so the job fails to open it and writes the row that the
        // handler below waits for.
        View()->AddFilesFromPaths({ m_temp->filePath(QStringLiteral("missing.odf")) });
        bool triedToClose = false;
        // Starts as true, so that a handler that never ran cannot be taken for a refused close.
        bool closedDuringJob = true;
        // The row for the missing file comes from the job thread, which waits for the log to take it.
        const QMetaObject::Connection onRow = connect(View()->Log(), &QTextEdit::textChanged, this, [&] {
            // textChanged comes with each change of the log. The first condition allows a single
            // attempt, and the second waits for the row written on behalf of the job thread, when
            // that thread is sure to be alive.
            if (triedToClose || !View()->Log()->toPlainText().contains(QStringLiteral(" could not be opened")))
                return;
            triedToClose = true;
            QVERIFY(View()->JobController().IsJobThreadAlive());
            // The stop comes first, so that the refusal can only be due to the thread that is
            // still alive and not to the running flag.
            View()->JobController().RequestStop();
            closedDuringJob = m_frame->close();
        });
        View()->OnRepairFiles();
        OBRENTA_TRY_VERIFY(triedToClose);
        // The lambda refers to local variables of this test, while its context object, the test
        // itself, lives on. The connection therefore has to go before the function ends.
        disconnect(onRow);
        QVERIFY(!closedDuringJob);
        QVERIFY(m_frame->isVisible());
        QCOMPARE(m_boxes.shown.at(0).html,
            QStringLiteral("Please stop the running process before closing the application."));

        QTRY_VERIFY_WITH_TIMEOUT(!View()->JobController().IsJobThreadAlive(), testsupport::SafetyMs(10000));
        // The count is taken now because the refusal has already left a box. Exactly one more may
        // follow, and it must be the exit question instead of the notice.
        const std::size_t before = m_boxes.shown.size();
        QVERIFY(!m_frame->close());
        QCOMPARE(m_boxes.shown.size(), before + 1);
        QCOMPARE(m_boxes.shown.back().html, QStringLiteral("Do you really want to exit?"));
    }

    // On by default; the choice reaches the jobs and is remembered for the next start.
    void deepRepairItemIsRememberedAndReachesTheJobs()
    {
        MakeFrame();
        QAction* deep = m_frame->DeepRepairAction();
        QVERIFY(deep->isCheckable());
        QVERIFY(deep->isChecked());
        QVERIFY(View()->JobController().DeepRepair());
        // Triggering a checkable action flips it. The new state has to arrive in two places, the
        // controller for the next job and the settings for the next start.
        deep->trigger();
        QVERIFY(!View()->JobController().DeepRepair());
        QVERIFY(!m_settings->DeepRepair());
        // Dropping the frame and building another on the same settings imitates a restart. The new
        // frame has to take the choice from the settings and pass it to its new controller.
        m_frame.reset();
        MakeFrame();
        QVERIFY(!m_frame->DeepRepairAction()->isChecked());
        QVERIFY(!View()->JobController().DeepRepair());
        // Turns deep repair back on, the default, so that the stored choice does not stay off
        // after this test.
        m_frame->DeepRepairAction()->trigger();
        QVERIFY(m_settings->DeepRepair());
    }

    // Off by default: each file's verdict is what a person reads first; the choice is remembered
    // and shows or hides deep repair's part-by-part rows in the log.
    void logDetailsItemIsRememberedAndShowsTheDetailRows()
    {
        MakeFrame();
        QAction* details = m_frame->LogDetailsAction();
        QVERIFY(details->isCheckable());
        QVERIFY(!details->isChecked());
        // The ordinary row becomes block 0 and the detail row block 1, as each ends its line. The
        // checks below rely on these numbers.
        View()->Operations().AppendLog(QStringLiteral("a specified row\r\n"), jobs::LogColour::Black);
        View()->Operations().AppendLogDetail(QStringLiteral("a detail row\r\n"));
        QTextDocument* log = View()->Log()->document();
        // Fetches the block anew at each use, so that its visibility is read from the document as
        // it is at that moment.
        const auto detail = [log] { return log->findBlockByNumber(1); };
        QCOMPARE(detail().text(), QStringLiteral("a detail row"));
        QVERIFY(log->findBlockByNumber(0).isVisible());
        // The row's text is already in the document and only its block is hidden. That is why the
        // item can also reveal rows written before it was switched on.
        QVERIFY(!detail().isVisible());
        details->trigger();
        QVERIFY(detail().isVisible());
        QVERIFY(m_settings->LogDetails());
        // A second frame on the same settings imitates the next start. Both the menu item and the
        // view have to pick up the stored choice.
        m_frame.reset();
        MakeFrame();
        QVERIFY(m_frame->LogDetailsAction()->isChecked());
        QVERIFY(View()->LogDetailsShown());
    }

    void storedLookIsAppliedAtCreationAndLookCommandsStoreTheirs()
    {
        // Stored before the frame is made, because the look is applied while the frame is being
        // created.
        m_settings->SetApplicationLook(216);
        MakeFrame();
        QCOMPARE(shell::ApplicationLook::Current(), 216);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
            shell::ApplicationLook::Palette(216).color(QPalette::Window));

        // An accepted look returns true and has three effects checked here: it becomes the current
        // one, it is stored, and the application's palette changes at once.
        QVERIFY(m_frame->OnApplicationLook(211));
        QCOMPARE(shell::ApplicationLook::Current(), 211);
        QCOMPARE(m_settings->ApplicationLook(0), 211);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
            shell::ApplicationLook::Palette(211).color(QPalette::Window));
        // An id that is not accepted returns false, so callers can tell a refused look from an
        // applied one.
        QVERIFY(!m_frame->OnApplicationLook(219));
        // Stores 215 at the end, so that a frame made later does not start with the 211 chosen
        // above.
        m_settings->SetApplicationLook(215);
    }

    void helpWebPageAndBanner()
    {
        MakeFrame();
        const QString help
            = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Obrenta for Torvello.chm"));
        // A file left by an earlier run would make the first trigger open it, and the "not found"
        // box would never appear.
        QFile::remove(help);
        m_frame->Action(commands::ID_SOFTWARE_HELP)->trigger();
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QCOMPARE(m_boxes.shown[0].html,
            QStringLiteral("Obrenta Torvello help file not found, please re-install the software. "));
        QVERIFY(m_opened.isEmpty());
        {
            // An empty file is enough, since it is only looked for and then handed to the replaced
            // opener. The inner block closes it before the command runs.
            QFile file(help);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        m_frame->Action(commands::ID_SOFTWARE_HELP)->trigger();
        // Removed before the checks, so that a failing one does not leave the file for the next
        // run.
        QFile::remove(help);
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QCOMPARE(m_opened, QStringList { QDir::toNativeSeparators(help) });

        m_frame->Action(commands::ID_VISIT_WEBPAGE)->trigger();
        QCOMPARE(m_opened.last(), ShellSettings::kDefaultProductPage);

        m_frame->resize(1000, 700);
        QLabel* banner = m_frame->Banner();
        // The banner keeps to the right edge: in a frame 1000 wide it starts at 750, and with its
        // width of 245 it ends at 995, five pixels short of the edge. The picture is 250 wide, so
        // the label is five pixels narrower than its pixmap.
        QCOMPARE(banner->geometry(), QRect(1000 - 250, 28, 245, 50));
        QCOMPARE(banner->pixmap().size(), QSize(250, 50));
        QCOMPARE(banner->cursor().shape(), Qt::PointingHandCursor);
        // The pane already shows this text at rest, so it is emptied first; what is found
        // afterwards must come from the mouse move.
        m_frame->StatusTextPane()->clear();
        QTest::mouseMove(banner, QPoint(20, 20));
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), banner->mapToGlobal(QPointF(20, 20)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        // Sent directly as well, because mouseMove() depends on the pointer and may not produce an
        // event with the details the banner needs.
        QApplication::sendEvent(banner, &move);
        QCOMPARE(m_frame->StatusTextPane()->text(), QStringLiteral("Obrenta Torvello"));
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(m_opened.last(), ShellSettings::kDefaultMakerHomePage);
    }

    // The guide is looked for beside the program: the specified help file first, then the HTML
    // guide of the build tree, then the installed one.
    void helpFileIsFoundInTheBuildTreeAndWhenInstalled()
    {
        const QString bin = m_temp->filePath(QStringLiteral("prefix/bin"));
        const QString installed = m_temp->filePath(QStringLiteral("prefix/share/obrenta-torvello/help/index.html"));
        QDir().mkpath(bin);
        // With no guide in any of the places, the result is an empty string and not a path that
        // does not exist.
        QCOMPARE(shell::HelpFile::Find(bin), QString());
        const auto make = [](const QString& path) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        // The files are made in rising order of precedence: the installed guide, the one beside
        // the program, then the specified help file. Each new one must win over those already
        // there, which proves the order of the search.
        make(installed);
        QCOMPARE(shell::HelpFile::Find(bin), installed);
        make(bin + QStringLiteral("/help/index.html"));
        QCOMPARE(shell::HelpFile::Find(bin), bin + QStringLiteral("/help/index.html"));
        make(bin + QStringLiteral("/Obrenta for Torvello.chm"));
        QCOMPARE(shell::HelpFile::Find(bin), bin + QStringLiteral("/Obrenta for Torvello.chm"));

        // The program of this build finds the guide generated beside it.
        const QString program = QStringLiteral(OBRENTA_GUI_PROGRAM);
        // Find() expects the folder that holds the program, not the program's own path.
        const QString guide = shell::HelpFile::Find(QFileInfo(program).path());
        QVERIFY2(guide.endsWith(QStringLiteral("/help/index.html")), qPrintable(guide));
        QFile page(guide);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray html = page.readAll();
        QVERIFY(html.contains("<h1"));
        const QRegularExpression image(QStringLiteral("<img [^>]*src=\"([^\"]+)\""));
        int images = 0;
        // The picture names in the page are relative, so each is resolved against the guide's
        // folder and must be a file there. The loop header counts them.
        for (auto it = image.globalMatch(QString::fromUtf8(html)); it.hasNext(); ++images) {
            const QString src = it.next().captured(1);
            QVERIFY2(QFileInfo(QFileInfo(guide).dir().filePath(src)).isFile(), qPrintable(src));
        }
        // Without this lower limit a page that had lost its pictures would pass, because the loop
        // would have nothing to check.
        QVERIFY(images >= 4);
    }

    // A page that nothing on the system can open (no browser, no file manager) is reported, with
    // where it is, instead of nothing happening.
    void pagesThatCannotBeOpenedAreReported()
    {
        MakeFrame();
        // Replaces the opener from init() with one that still records the target but answers 31,
        // which is not kOpened, so the frame has to treat each page as unopened.
        shell::LinkOpener::SetOverride([this](const QString& target) {
            m_opened << target;
            return 31;
        });
        m_frame->Action(commands::ID_VISIT_WEBPAGE)->trigger();
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QVERIFY(m_boxes.shown[0].html.contains(ShellSettings::kDefaultProductPage));
        QVERIFY(m_boxes.shown[0].html.contains(QStringLiteral("could not be opened")));
        // The banner leads to another address than the menu item, so the second box must name that
        // one. This shows that the message carries the page that failed.
        QTest::mouseClick(m_frame->Banner(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(m_boxes.shown.size(), std::size_t(2));
        QVERIFY(m_boxes.shown[1].html.contains(ShellSettings::kDefaultMakerHomePage));
    }

    // The file dialog that opens by itself at the start waits for the splash screen to close.
    void firstFileDialogOpensOnceTheSplashHasGone()
    {
        CVarnstowApp app;
        QVERIFY(app.InitInstance({}));
        CMainFrame* frame = app.MainFrame();
        // Put in right after InitInstance() and before the event loop runs again, so that the
        // dialog that opens by itself already meets the recorder.
        frame->View()->SetFileDialogProvider(&m_dialogs);
        QVERIFY(frame->Splash());
        // Starts as true, so the check fails if the hook never ran. The hook looks at the splash
        // at the moment the dialog opens; a look after the wait could come too late to show the
        // order.
        bool splashUpAtDialog = true;
        m_dialogs.onOpen = [&] { splashUpAtDialog = frame->Splash() != nullptr; };
        OBRENTA_TRY_COMPARE(m_dialogs.openDialogs, 1);
        QVERIFY(!splashUpAtDialog);
        // The hook refers to local variables, while m_dialogs outlives this function.
        m_dialogs.onOpen = nullptr;
    }

    // A second start hands its files to the running window and leaves quietly; the files go in as
    // Select files adds them, duplicates refused with their notice, and wait while a job runs.
    void secondStartHandsItsFilesOver()
    {
        CVarnstowApp app; // the user's runtime folder, as the real program uses it
        QVERIFY(app.InitInstance({}));
        CMainFrame* frame = app.MainFrame();
        frame->View()->SetMessageBoxProvider(&m_boxes);
        frame->View()->SetFileDialogProvider(&m_dialogs);
        // Lets the dialog of the first start come and go, so that it cannot mix with the files
        // handed over later.
        OBRENTA_TRY_COMPARE(m_dialogs.openDialogs, 1);

        const QString text = OdfFile(QStringLiteral("report.odt"));
        const QString formula = OdfFile(QStringLiteral("f.odf"));
        // Starts the real program as a second process, with m_temp as its working folder, and
        // expects it to end normally with code 0. Its platform is set to offscreen, so it needs no
        // display of its own.
        const auto secondStart = [this](const QStringList& arguments) {
            QProcess second;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            second.setProcessEnvironment(env);
            second.setWorkingDirectory(m_temp->path());
            second.start(QStringLiteral(OBRENTA_GUI_PROGRAM), arguments);
            // This loop must keep running: the running window answers from it.
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, testsupport::SafetyMs(20000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        };
        // Relative paths mean the second start's working folder.
        secondStart({ QStringLiteral("report.odt"), QStringLiteral("notes.txt"), formula });
        // Of the three arguments the .odt and the .odf are taken and the .txt is not. The files
        // arrive through the event loop, so the list may fill only after the second process has
        // ended.
        OBRENTA_TRY_COMPARE(frame->View()->LineCount(), 2);
        QCOMPARE(frame->View()->LineText(0), QDir::toNativeSeparators(text));
        QCOMPARE(frame->View()->LineText(1), QDir::toNativeSeparators(formula));
        QVERIFY(frame->isActiveWindow());
        // The file it does not take is named, as the second start's folder makes it.
        OBRENTA_TRY_COMPARE(m_boxes.shown.size(), std::size_t(1));
        QVERIFY(m_boxes.shown[0].html.endsWith(
            QStringLiteral("<br>") + QDir::toNativeSeparators(m_temp->filePath(QStringLiteral("notes.txt")))));
        // Emptied so that the next wait for one box sees the notice about the duplicate and not
        // the earlier one.
        m_boxes.shown.clear();

        secondStart({ formula });
        OBRENTA_TRY_COMPARE(m_boxes.shown.size(), std::size_t(1));
        QCOMPARE(
            m_boxes.shown[0].html, QDir::toNativeSeparators(formula) + QStringLiteral("already exist in the list."));
        QCOMPARE(frame->View()->LineCount(), 2);

        // While Select files is unavailable (a job runs) the files wait for it to come back.
        frame->View()->SetSelectAllowed(false);
        const QString later = OdfFile(QStringLiteral("later.ods"));
        // Called directly, which is enough to test the waiting and saves a third process. The
        // count stays at 2 until selecting is allowed again, and the file is then added without
        // being handed over once more.
        app.OnFilesHandedOver({ later });
        QCOMPARE(frame->View()->LineCount(), 2);
        frame->View()->SetSelectAllowed(true);
        OBRENTA_TRY_COMPARE(frame->View()->LineCount(), 3);
        QCOMPARE(frame->View()->LineText(2), QDir::toNativeSeparators(later));

        // cleanup() looks only after m_frame, so this frame's recorders are detached here, before
        // the application object is destroyed.
        frame->View()->SetMessageBoxProvider(nullptr);
        frame->View()->SetFileDialogProvider(nullptr);
    }

    void startUpOpensFileDialogOrTakesCommandLineFiles()
    {
        {
            // Both blocks use the same private folder, so the first application has to be gone
            // before the second is made; otherwise that one would be turned away as a second
            // instance.
            CVarnstowApp app(m_temp->filePath(QStringLiteral("private")));
            QVERIFY(app.InitInstance({}));
            CMainFrame* frame = app.MainFrame();
            frame->View()->SetMessageBoxProvider(&m_boxes);
            frame->View()->SetFileDialogProvider(&m_dialogs);
            QVERIFY(frame->windowState() & Qt::WindowMaximized);
            OBRENTA_TRY_COMPARE(m_dialogs.openDialogs, 1);
            QCOMPARE(frame->View()->LineCount(), 0);
            frame->View()->SetMessageBoxProvider(nullptr);
            frame->View()->SetFileDialogProvider(nullptr);
        }
        {
            const QString file = OdfFile(QStringLiteral("given.odf"));
            CVarnstowApp app(m_temp->filePath(QStringLiteral("private")));
            QVERIFY(app.InitInstance({ file, QStringLiteral("notes.txt") }));
            CMainFrame* frame = app.MainFrame();
            frame->View()->SetFileDialogProvider(&m_dialogs);
            frame->View()->SetMessageBoxProvider(&m_boxes);
            // Remembered because the recorder is shared with the block above.
            const std::size_t noticesBefore = m_boxes.shown.size();
            // A dialog that must not open cannot be waited for, so the event loop gets a short
            // fixed time in which it would have appeared.
            QTest::qWait(50);
            // The name it does not take is said, once the window is up.
            QCOMPARE(m_boxes.shown.size(), noticesBefore + 1);
            // The name is resolved against the current folder and escaped, because the box takes
            // HTML and a path may contain characters such as "&".
            QVERIFY(m_boxes.shown.back().html.endsWith(
                QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("notes.txt")))
                    .toHtmlEscaped()));
            // Still the one dialog from the first block: files on the command line take the place
            // of the dialog at the start.
            QCOMPARE(m_dialogs.openDialogs, 1);
            QCOMPARE(frame->View()->LineCount(), 1);
            QCOMPARE(frame->View()->LineText(0), QDir::toNativeSeparators(file));
            QVERIFY(frame->Action(commands::ID_REPAIR_FILES)->isEnabled());
            QVERIFY(frame->Action(commands::ID_REMOVE_FILES)->isEnabled());
            frame->View()->SetFileDialogProvider(nullptr);
            frame->View()->SetMessageBoxProvider(nullptr);
        }
    }

    void secondInstanceShowsNoticeAndMakesNoWindow()
    {
        QList<QPair<QMessageBox::Icon, QString>> notices;
        shell::PlainMessageBox::SetOverride([&](QMessageBox::Icon icon, const QString& text) {
            notices.append({ icon, text });
        });
        // The first application is only constructed and never initialised, yet that is enough for
        // the second one on the same folder to find it.
        CVarnstowApp first(m_temp->filePath(QStringLiteral("private")));
        CVarnstowApp second(m_temp->filePath(QStringLiteral("private")));
        QVERIFY(!second.InitInstance({}));
        // Without a frame there is no view to hold a message box recorder, which is why this
        // notice goes through PlainMessageBox and is caught by its override.
        QVERIFY(!second.MainFrame());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].first, QMessageBox::Information);
        QCOMPARE(notices[0].second, QStringLiteral("Another instance of application is already running"));
    }
};

OBRENTA_SHELL_TEST_MAIN(MainFrameTest)

#include "MainFrameTest.moc"
