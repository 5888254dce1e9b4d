/*
 * Builds the main window and connects its menus, toolbar, keys, banner and status bar to the
 * central view, which does the work on the files. Menu items become actions kept by id in one map;
 * the toolbar shows the same actions, and UpdateCommandStates enables them by what the view
 * offers. Status texts and availability changes come back from the view as signals. Every way of
 * closing the window passes through closeEvent and QueryClose, which can refuse. A timer polls the
 * lock keys for the indicators.
 */
#include "shell/CMainFrame.h"

#include "shell/ApplicationLook.h"
#include "shell/CSplashScreenEx.h"
#include "shell/HelpFile.h"
#include "shell/LinkOpener.h"
#include "shell/LockKeyState.h"
#include "shell/ShellCommands.h"
#include "shell/ShellSettings.h"
#include "shell/ShellTexts.h"

#include "jobs/JobController.h"
#include "jobs/OrderedFileRun.h"
#include "msgbox/CHtmlMessageBox.h"
#include "msgbox/UiLog.h"
#include "view/CVarnstowView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace shell {

namespace {

    // The banner's place in pixels of the frame: the width and the right margin count from the
    // right edge, top and bottom from the upper one. PlaceBanner turns them into a rectangle.
    constexpr int kBannerWidth = 250;
    constexpr int kBannerTop = 28;
    constexpr int kBannerBottom = 78;
    constexpr int kBannerRightMargin = 5;
    constexpr int kStatusTextWidth = 500;
    constexpr int kSplashTimeMs = 2000;
    constexpr unsigned kSplashStyle = CSplashScreenEx::kFadeIn | CSplashScreenEx::kFadeOut | CSplashScreenEx::kShadow
        | CSplashScreenEx::kCentreOnScreen;

    // The wait cursor for the length of a call.
    class WaitCursor {
    public:
        // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copy of
        // this object would restore twice, hence no copying.
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
        WaitCursor(const WaitCursor&) = delete;
        WaitCursor& operator=(const WaitCursor&) = delete;
    };

} // namespace

CMainFrame::CMainFrame(ShellSettings& settings, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(texts::kAppTitle + QStringLiteral(" - ") + texts::kVersionText);
    setWindowIcon(QIcon(QStringLiteral(":/shell/obrenta-torvello.png")));
    setMinimumSize(650, 450);
    // The bars are permanent: no context menu offers to hide them.
    setContextMenuPolicy(Qt::NoContextMenu);

    auto* splash = new CSplashScreenEx(this, QString(), kSplashTimeMs, kSplashStyle);
    splash->SetBitmap(QStringLiteral(":/shell/splash.png"), 255, 0, 255);
    splash->Show();
    m_splash = splash;

    // Before the bars and the view, so that they are made under the stored style and palette.
    ApplicationLook::ApplyStored(m_settings);
    // The order matters: the toolbar looks up actions that CreateMenus has put into the map, and
    // the view's signals below need the label that CreateStatusBar makes.
    CreateMenus();
    CreateToolbar();
    CreateStatusBar();
    CreateAccelerators();

    m_view = new view::CVarnstowView(this);
    setCentralWidget(m_view);
    connect(m_view, &view::CVarnstowView::availabilityChanged, this, &CMainFrame::UpdateCommandStates);
    // One line in the pane: the log's text hovered would otherwise grow the status bar by its line
    // breaks and shift the whole window.
    connect(m_view, &view::CVarnstowView::statusTextChanged, m_statusText, [this](QString text) {
        // The pair goes first, so that a Windows line break becomes one space; replacing the
        // single characters first would leave two.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        m_statusText->setText(text);
    });
    connect(m_view, &view::CVarnstowView::exitRequested, this, &QWidget::close);
    // The menu actions got their stored states before the view existed, so those states are handed
    // over here; later changes arrive through the toggled handlers.
    m_view->JobController().SetSupportAddress(m_settings.SupportAddress());
    m_view->JobController().SetDeepRepair(m_deepRepairAction->isChecked());
    m_view->JobController().SetJobs(m_settings.Jobs(jobs::OrderedFileRun::AvailableCores()));
    m_view->SetLogDetailsShown(m_logDetailsAction->isChecked());

    CreateBanner();
    // Brings the actions into line with the view as it is now, without waiting for its first
    // availabilityChanged.
    UpdateCommandStates();
    UpdateIndicators();
    // The lock keys are polled four times a second; timerEvent does the update.
    m_indicatorTimer.start(250, this);
}

QAction* CMainFrame::MakeAction(const commands::MenuItem& item)
{
    const QString both = QString::fromUtf8(item.prompt);
    // A prompt holds the status text and the tool tip with a line break between them: "Adds files
    // to the list", break, "Add files" gives the first part to the status bar and the second to
    // the tip. Without a break both show the whole prompt.
    const qsizetype split = both.indexOf(QLatin1Char('\n'));
    const int id = item.id;
    auto* action = new QAction(QString::fromUtf8(item.text), this);
    action->setData(id);
    action->setStatusTip(split < 0 ? both : both.left(split));
    action->setToolTip(split < 0 ? both : both.mid(split + 1));
    // The first key is the one the menu shows beside the item; every key runs it, and none runs
    // while the item is disabled.
    QList<QKeySequence> keys;
    // Several keys are separated by a bar: "Ctrl+O|Ctrl+N" gives two shortcuts, and an empty text
    // gives none. The portable form reads the same in every language of the interface.
    for (const QString& key : QString::fromUtf8(item.keys).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        keys << QKeySequence(key, QKeySequence::PortableText);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    ConnectCommand(action, id);
    // The map is how CreateToolbar, UpdateCommandStates and AcceleratorAction find the action
    // again.
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::ConnectCommand(QAction* action, int id)
{
    switch (id) {
    case commands::ID_SELECT_FILES:
    case commands::ID_FILE_NEW: // Ctrl+N and Ctrl+O select files, whatever the menu labels say
    case commands::ID_FILE_OPEN:
        connect(action, &QAction::triggered, this, &CMainFrame::OnSelectFiles);
        break;
    case commands::ID_REMOVE_FILES:
        connect(action, &QAction::triggered, this, &CMainFrame::OnRemoveFiles);
        break;
    case commands::ID_REPAIR_FILES:
        connect(action, &QAction::triggered, this, &CMainFrame::OnRepairFiles);
        break;
    case commands::ID_BROWSE_FOLDER:
        connect(action, &QAction::triggered, this, &CMainFrame::OnBrowseFolder);
        break;
    case commands::ID_SAVE_FILES:
    case commands::ID_FILE_SAVE: // Ctrl+S
        connect(action, &QAction::triggered, this, &CMainFrame::OnSaveFiles);
        break;
    case commands::ID_ABOUT_MENU:
        // Only passed on as the frame's own signal; whoever listens to it shows the box.
        connect(action, &QAction::triggered, this, &CMainFrame::aboutRequested);
        break;
    case commands::ID_SOFTWARE_HELP:
        connect(action, &QAction::triggered, this, &CMainFrame::OnSoftwareHelp);
        break;
    case commands::ID_VISIT_WEBPAGE:
        connect(action, &QAction::triggered, this, &CMainFrame::OnVisitWebPage);
        break;
    case commands::ID_APP_EXIT:
        // Through close, so that the menu item meets the same questions as the caption's close
        // button.
        connect(action, &QAction::triggered, this, &QWidget::close);
        break;
    default:
        // The editing and pane keys have no command in this window; they are taken and do nothing.
        break;
    }
}

void CMainFrame::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar128"));
    const auto fill = [this](QMenu* menu, const auto& items) {
        for (const commands::MenuItem& item : items) {
            // An id of 0 marks a separator and makes no action.
            if (item.id == 0)
                menu->addSeparator();
            else
                menu->addAction(MakeAction(item));
        }
        // Refreshes the states at the moment a menu opens, besides the updates the view asks for.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    };
    QMenu* fileMenu = bar->addMenu(QString::fromUtf8(commands::kFileMenuTitle));
    fill(fileMenu, commands::kFileMenu);
    fill(bar->addMenu(QString::fromUtf8(commands::kHelpMenuTitle)), commands::kHelpMenu);

    // Deep repair: verifies every entry and salvages what the plain repair loses; on by default.
    m_deepRepairAction = new QAction(QStringLiteral("&") + texts::kDeepRepair, this);
    m_deepRepairAction->setObjectName(QStringLiteral("DeepRepair"));
    m_deepRepairAction->setCheckable(true);
    // Set before toggled is connected, so reading the stored value does not write it back.
    m_deepRepairAction->setChecked(m_settings.DeepRepair());
    m_deepRepairAction->setStatusTip(texts::kDeepRepairTip);
    QAction* exit = m_actions.value(commands::ID_APP_EXIT);
    // Both insertions go before the exit item, and the log item later goes before this one. The
    // menu therefore ends with log details, deep repair, a separator and exit.
    fileMenu->insertAction(exit, m_deepRepairAction);
    fileMenu->insertSeparator(exit);
    connect(m_deepRepairAction, &QAction::toggled, this, [this](bool on) {
        m_settings.SetDeepRepair(on);
        // The action is made before the view, so the handler has to allow for there being none.
        if (m_view)
            m_view->JobController().SetDeepRepair(on);
    });

    m_logDetailsAction = new QAction(texts::kLogDetails, this);
    m_logDetailsAction->setObjectName(QStringLiteral("LogDetails"));
    m_logDetailsAction->setCheckable(true);
    m_logDetailsAction->setChecked(m_settings.LogDetails());
    m_logDetailsAction->setStatusTip(texts::kLogDetailsTip);
    fileMenu->insertAction(m_deepRepairAction, m_logDetailsAction);
    connect(m_logDetailsAction, &QAction::toggled, this, [this](bool on) {
        m_settings.SetLogDetails(on);
        if (m_view)
            m_view->SetLogDetailsShown(on);
    });
}

void CMainFrame::CreateToolbar()
{
    m_toolbar = new QToolBar(texts::kToolbarName, this);
    m_toolbar->setObjectName(QStringLiteral("Standard"));
    m_toolbar->setIconSize(QSize(48, 48));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false); // no gripper
    m_toolbar->setFloatable(false);
    // Setting the bar's own show-and-hide action disabled keeps it from being switched off that
    // way.
    m_toolbar->toggleViewAction()->setEnabled(false);
    for (const commands::ToolbarButton& button : commands::kToolbar) {
        // The value is used unchecked: every toolbar id must also be an item of one of the menus,
        // and CreateMenus must have run.
        QAction* action = m_actions.value(button.id);
        action->setIcon(QIcon(QString::fromUtf8(button.picture)));
        // This is the menu's own action, so enabling it or triggering it works for both places at
        // once.
        m_toolbar->addAction(action);
        // Screen readers name the picture button by its command and describe it by its prompt.
        if (QWidget* widget = m_toolbar->widgetForAction(action))
            widget->setAccessibleDescription(action->statusTip());
    }
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    m_statusText = new QLabel(texts::kAppTitle, bar);
    m_statusText->setObjectName(QStringLiteral("StatusTextPane"));
    m_statusText->setMinimumWidth(kStatusTextWidth);
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setAccessibleName(texts::kStatusTextName);
    m_statusText->setAccessibleDescription(texts::kStatusTextDescription);
    bar->addWidget(m_statusText, 0);
    // The order caps, num, scroll must match the keys in UpdateIndicators and the numbers given to
    // IndicatorName, as all of them go by the index.
    const QString names[3] = { texts::kIndicatorCaps, texts::kIndicatorNum, texts::kIndicatorScroll };
    for (int i = 0; i < 3; ++i) {
        m_indicators[i] = new QLabel(names[i], bar);
        m_indicators[i]->setAlignment(Qt::AlignCenter);
        m_indicators[i]->setMinimumWidth(QFontMetrics(m_indicators[i]->font()).horizontalAdvance(names[i]) + 12);
        m_indicators[i]->setFrameShape(QFrame::StyledPanel);
        m_indicators[i]->setFrameShadow(QFrame::Sunken);
        m_indicators[i]->setAccessibleName(texts::IndicatorName(i));
        bar->addPermanentWidget(m_indicators[i]);
    }
}

void CMainFrame::CreateBanner()
{
    // A direct child of the frame that no layout manages, so PlaceBanner has to position it now
    // and after every resize.
    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("Banner"));
    m_banner->setProperty("controlId", int(commands::ID_BANNER));
    // The banner's window text: shown in the status bar while the mouse is over it.
    m_banner->setAccessibleName(texts::kAppTitle);
    m_banner->setAccessibleDescription(texts::kBannerDescription);
    m_banner->setPixmap(QPixmap(QStringLiteral(":/shell/banner.png")));
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setCursor(Qt::PointingHandCursor);
    // Without tracking, move events would come only while a button is held down, and hovering
    // would not show the text.
    m_banner->setMouseTracking(true);
    m_banner->installEventFilter(this);
    PlaceBanner();
    m_banner->show();
}

void CMainFrame::CreateAccelerators()
{
    for (const commands::Accelerator& accelerator : commands::kAccelerators) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(accelerator.keys));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(accelerator.id);
        // No command takes these keys: disabled, they pass on to the control with the focus.
        action->setEnabled(false);
        addAction(action);
    }
}

QAction* CMainFrame::AcceleratorAction(const QKeySequence& keys) const
{
    // The frame's own list holds the keys from CreateAccelerators; the menu actions are only
    // children of the frame and are found through the map. A key present in both gives the frame's
    // action, and disabled actions are found too.
    for (QAction* action : actions())
        if (action->shortcuts().contains(keys))
            return action;
    for (QAction* action : m_actions)
        if (action->shortcuts().contains(keys))
            return action;
    return nullptr;
}

void CMainFrame::OpenFirstFileDialog()
{
    // With no splash screen to wait for, the dialog opens at once and nothing is connected.
    if (!m_splash) {
        OnSelectFiles();
        return;
    }
    // Queued: the dialog's own loop must not run inside the splash screen's destruction.
    connect(m_splash, &QObject::destroyed, this, &CMainFrame::OnSelectFiles, Qt::QueuedConnection);
}

void CMainFrame::OnSelectFiles()
{
    if (m_view)
        m_view->AddFilesFromDialog();
}

void CMainFrame::OnRemoveFiles()
{
    if (m_view)
        m_view->RemoveSelectedFiles();
}

void CMainFrame::OnRepairFiles()
{
    if (m_view)
        m_view->OnRepairFiles();
}

void CMainFrame::OnBrowseFolder()
{
    if (m_view)
        m_view->OnBrowseFolder();
}

void CMainFrame::OnSaveFiles()
{
    if (m_view)
        m_view->OnSaveFiles();
}

void CMainFrame::UpdateCommandStates()
{
    const jobs::ControlAvailability offered = m_view ? m_view->Availability() : jobs::ControlAvailability {};
    const bool select = offered.select;
    const bool repairRemove = offered.repairRemove;
    const bool saveGroup = offered.saveGroup;
    // Select, remove with repair, and browse with save follow the three answers of the view; the
    // other ids in the map stay enabled. The actions from CreateAccelerators are not in the map
    // and so remain disabled.
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        bool enabled = true;
        switch (it.key()) {
        case commands::ID_SELECT_FILES:
            enabled = select;
            break;
        case commands::ID_REMOVE_FILES:
        case commands::ID_REPAIR_FILES:
            enabled = repairRemove;
            break;
        case commands::ID_BROWSE_FOLDER:
        case commands::ID_SAVE_FILES:
            enabled = saveGroup;
            break;
        default:
            break;
        }
        it.value()->setEnabled(enabled);
    }
}

void CMainFrame::OnSoftwareHelp()
{
    // The search is given the program's own folder, so it does not depend on the current
    // directory.
    const QString help = HelpFile::Find(QCoreApplication::applicationDirPath());
    if (help.isEmpty()) {
        if (m_view)
            m_view->ShowMessage(texts::kHelpFileMissing, jobs::kNotice);
        return;
    }
    OpenOrSay(QDir::toNativeSeparators(help));
}

void CMainFrame::OnVisitWebPage()
{
    OpenOrSay(m_settings.ProductPage());
}

void CMainFrame::OnBannerClicked()
{
    OpenOrSay(m_settings.MakerHomePage());
}

void CMainFrame::OpenOrSay(const QString& target)
{
    int result = 0;
    {
        // The inner block restores the normal cursor before the message below opens; otherwise the
        // user would answer it under the wait cursor.
        WaitCursor wait;
        result = LinkOpener::Open(target);
    }
    // Without a browser or a file manager nothing would happen at all: say so, and where it is.
    if (!LinkOpener::Succeeded(result) && m_view)
        m_view->ShowMessage(msgbox::CHtmlMessageBox::CannotOpenText(target), jobs::kNotice);
}

bool CMainFrame::OnApplicationLook(int id)
{
    // An unknown id changes neither the look nor the stored setting: 216 is accepted, 219 returns
    // false.
    if (!ApplicationLook::IsLook(id))
        return false;
    WaitCursor wait;
    ApplicationLook::Apply(id);
    update();
    // Asks each widget below the frame for a repaint as well, at any depth.
    for (QWidget* child : findChildren<QWidget*>())
        child->update();
    // Stored for the next start, when the constructor applies it through ApplyStored.
    m_settings.SetApplicationLook(id);
    return true;
}

// Decides whether the window may close. A running job refuses without a question, then the user is
// asked, and only a yes lets the work root be removed. Without a view there is nothing to ask and
// the answer is true.
bool CMainFrame::QueryClose()
{
    // Brings a minimized window back first, so that the notice or question appears over a visible
    // frame.
    if (isMinimized())
        showMaximized();
    if (m_view) {
        // Any state but Idle refuses, not only a job at work; nothing is deleted while files may
        // still be in use.
        if (m_view->JobController().State() != jobs::JobState::Idle) {
            qCInfo(lcUi) << "close refused: a job has not finished";
            m_view->ShowMessage(texts::kStopBeforeClosing, jobs::kNotice);
            return false;
        }
        // With repaired files not saved, the question says how many would be lost, and Enter keeps them.
        const int unsaved = m_view->JobController().UnsavedRepairedCount();
        qCInfo(lcUi) << "exit asked with" << unsaved << "repaired file(s) not saved";
        const jobs::Answer answer = unsaved > 0
            ? m_view->ShowMessage(texts::kReallyExit + texts::UnsavedFilesNote(unsaved), jobs::kCautiousQuestion)
            : m_view->ShowMessage(texts::kReallyExit, jobs::kQuestion);
        // Everything other than a yes keeps the window open, and nothing has been deleted up to
        // here.
        if (answer != jobs::IDYES)
            return false;
        // Deletion failures are ignored: the program closes anyway.
        m_view->RemoveWorkRoot();
    }
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!QueryClose()) {
        // An ignored close event leaves the window open with all its contents.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    PlaceBanner();
}

void CMainFrame::PlaceBanner()
{
    // Resize events can arrive while the window is still being built, before CreateBanner has run.
    if (!m_banner)
        return;
    const int width = this->width();
    // A QRect made from two points includes both corners, hence the subtracted ones. At a frame
    // width of 800 it spans x 550 to 794 and y 28 to 77, which is 245 by 50 pixels.
    m_banner->setGeometry(
        QRect(QPoint(width - kBannerWidth, kBannerTop), QPoint(width - kBannerRightMargin - 1, kBannerBottom - 1)));
    // Keeps the banner above the bars and the view, its siblings in the same area.
    m_banner->raise();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_banner) {
        switch (event->type()) {
        case QEvent::MouseMove:
            // At most 260 characters are shown. The event is not consumed here, so the label still
            // gets it.
            m_statusText->setText(m_banner->accessibleName().left(260));
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                OnBannerClicked();
                // Consumed: a left release ends here, while other buttons go on to the label.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::timerEvent(QTimerEvent* event)
{
    // Only the indicator timer is handled here; the timers of the base class must still reach it.
    if (event->timerId() == m_indicatorTimer.timerId()) {
        UpdateIndicators();
        return;
    }
    QMainWindow::timerEvent(event);
}

void CMainFrame::UpdateIndicators()
{
    const LockKeyState::Key keys[3] = { LockKeyState::CapsLock, LockKeyState::NumLock, LockKeyState::ScrollLock };
    for (int i = 0; i < 3; ++i) {
        bool on = false;
        // A state that cannot be found out is shown as off, in the dimmed name as well as in the
        // description.
        const bool known = LockKeyState::Query(keys[i], &on);
        // Like the platform's indicators: the name shows when the key is on, dim otherwise.
        m_indicators[i]->setEnabled(known && on);
        m_indicators[i]->setAccessibleDescription(known && on ? texts::kIndicatorOn : texts::kIndicatorOff);
    }
}

} // namespace shell
