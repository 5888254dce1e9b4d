#pragma once

#include <QBasicTimer>
#include <QMainWindow>
#include <QMap>

#include <functional>

class QAction;
class QLabel;
class QToolBar;

namespace view {
class CVarnstowView;
}

namespace shell {

class CVarnstowDoc;
class ShellSettings;

// The one top-level window: menu 128, the "Standard" toolbar, the status bar, the banner and the
// view. It passes menu, toolbar and keyboard commands on to the view, applies the application
// look, opens help and web pages, and decides whether the program may close. Interface thread only.
class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    // Creates the frame with its splash screen, bars, banner and view. `settings` and `document`
    // must outlive the frame.
    CMainFrame(ShellSettings& settings, CVarnstowDoc& document, QWidget* parent = nullptr);
    ~CMainFrame() override;

    view::CVarnstowView* View() const { return m_view; }
    // Runs a command along the route document, frame, application. False when nothing took it.
    bool RouteCommand(int id);
    // The application's part of the route (About, New, Open); set by the application object.
    void SetApplicationHandler(std::function<bool(int id)> handler) { m_appHandler = std::move(handler); }

    // Menu and toolbar actions by command id; accelerators by key.
    QAction* Action(int id) const { return m_actions.value(id); }
    // The File menu's checkable "Deep repair" item.
    QAction* DeepRepairAction() const { return m_deepRepairAction; }
    QToolBar* Toolbar() const { return m_toolbar; }
    QLabel* StatusTextPane() const { return m_statusText; }
    QLabel* Indicator(int index) const { return m_indicators[index]; }
    QLabel* Banner() const { return m_banner; }

    // The look in force and the way to change it (command ids 210 to 218).
    void OnApplicationLook(int id);

    // The closing rules without the platform's close: restores a minimised window, refuses while a
    // job runs or its thread is alive, asks, and on Yes removes the work root. True to close.
    bool QueryClose();

public Q_SLOTS:
    // The forwarders (menu, toolbar, and the document's keys).
    void OnSelectFiles();
    void OnRemoveFiles();
    void OnRepairFiles();
    void OnBrowseFolder();
    void OnSaveFiles();
    void OnSoftwareHelp();
    void OnVisitWebPage();
    void OnBannerClicked();
    // The one place that decides which commands are enabled: from the view's three flags.
    void UpdateCommandStates();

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
    QAction* MakeAction(int id, const char* text, const char* prompt);
    void PlaceBanner();
    void UpdateIndicators();
    bool OnFrameCommand(int id);

    ShellSettings& m_settings;
    CVarnstowDoc& m_document;
    view::CVarnstowView* m_view = nullptr; // a child: dies with the frame
    QMap<int, QAction*> m_actions;
    QAction* m_deepRepairAction = nullptr; // checkable, remembered in the settings
    QToolBar* m_toolbar = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_indicators[3] = {};
    QLabel* m_banner = nullptr;
    QBasicTimer m_indicatorTimer;
    std::function<bool(int id)> m_appHandler;
};

} // namespace shell
