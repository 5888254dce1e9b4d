#pragma once

#include <QBasicTimer>
#include <QMainWindow>
#include <QMap>
#include <QPointer>

class QAction;
class QLabel;
class QToolBar;

namespace view {
class CVarnstowView;
}

namespace shell {

namespace commands {
    struct MenuItem;
}
class ShellSettings;

// The one top-level window: menu 128, the "Standard" toolbar, the status bar, the banner and the
// view. Its menu items, toolbar buttons and accelerators are QActions connected to the slots
// below; the view's commands go on to the view. It applies the application look, opens help and
// web pages, and decides whether the program may close. Interface thread only.
class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    // Creates the frame with its splash screen, bars, banner and view. `settings` must outlive the
    // frame.
    explicit CMainFrame(ShellSettings& settings, QWidget* parent = nullptr);

    view::CVarnstowView* View() const { return m_view; }

    // Menu and toolbar actions by command id (their data() is the id).
    QAction* Action(int id) const { return m_actions.value(id); }
    // The action `keys` run (a menu item's or an accelerator's), or nullptr.
    QAction* AcceleratorAction(const QKeySequence& keys) const;
    // The File menu's checkable "Deep repair" item.
    QAction* DeepRepairAction() const { return m_deepRepairAction; }
    QAction* LogDetailsAction() const { return m_logDetailsAction; }
    QToolBar* Toolbar() const { return m_toolbar; }
    QLabel* StatusTextPane() const { return m_statusText; }
    QLabel* Indicator(int index) const { return m_indicators[index]; }
    QLabel* Banner() const { return m_banner; }

    // Applies and stores look `id` (210 to 218); false for any other id.
    bool OnApplicationLook(int id);

    // The closing rules without the platform's close: restores a minimised window, refuses while a
    // job runs or its thread is alive, asks, and on Yes removes the work root. True to close.
    bool QueryClose();

    // The start's own Select files: once the splash screen has closed, so that it never covers the
    // file dialog (at once when there is none).
    void OpenFirstFileDialog();
    // The splash screen while it is up, else nullptr.
    QWidget* Splash() const { return m_splash; }

public Q_SLOTS:
    // The forwarders to the view (menu, toolbar, and Ctrl+N, Ctrl+O, Ctrl+S).
    void OnSelectFiles();
    void OnRemoveFiles();
    void OnRepairFiles();
    void OnBrowseFolder();
    void OnSaveFiles();
    void OnSoftwareHelp();
    void OnVisitWebPage();
    void OnBannerClicked();
    // Enables the actions as the view's applied availability says (the job controller decides it).
    void UpdateCommandStates();

Q_SIGNALS:
    // About 32785 was chosen; the application object shows its about box.
    void aboutRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void CreateMenus();
    void CreateToolbar();
    void CreateStatusBar();
    void CreateBanner();
    void CreateAccelerators();
    QAction* MakeAction(const commands::MenuItem& item);
    // Opens a page, a file or a folder; a notice says so when nothing on the system can.
    void OpenOrSay(const QString& target);
    void ConnectCommand(QAction* action, int id);
    void PlaceBanner();
    void UpdateIndicators();

    ShellSettings& m_settings;
    view::CVarnstowView* m_view = nullptr; // a child: dies with the frame
    QMap<int, QAction*> m_actions;
    QAction* m_deepRepairAction = nullptr; // checkable, remembered in the settings
    QAction* m_logDetailsAction = nullptr; // checkable, remembered in the settings
    QToolBar* m_toolbar = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_indicators[3] = {};
    QLabel* m_banner = nullptr;
    QBasicTimer m_indicatorTimer;
    QPointer<QWidget> m_splash; // deletes itself when its time is up
};

} // namespace shell
