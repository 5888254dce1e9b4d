#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace shell {

class CInstanceGuard;
class CMainFrame;
class ShellSettings;

// The application object: the start-up from the single-instance test to the maximised main window
// with the file dialog open, and the about box. One per process, on the interface thread, created
// after the QApplication.
class CVarnstowApp : public QObject {
    Q_OBJECT

public:
    // Takes the single-instance lock at once (in `lockFolder`, empty for the user's runtime folder).
    explicit CVarnstowApp(const QString& lockFolder = QString());
    ~CVarnstowApp() override;

    // The start-up. `arguments` are the command line without the program name; the .odf files
    // among them go into the file list as the file dialog would put them, and the start-up dialog
    // is then not opened. False when start-up ends without a window (another instance runs, or the
    // window cannot be made); the caller then leaves.
    bool InitInstance(const QStringList& arguments);

    CMainFrame* MainFrame() const { return m_frame.get(); }

    // The about box, for the Help menu's About.
    void OnAppAbout();

private:
    std::unique_ptr<CInstanceGuard> m_guard;
    std::unique_ptr<ShellSettings> m_settings;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace shell
