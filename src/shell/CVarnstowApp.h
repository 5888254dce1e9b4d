#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace shell {

class CInstanceGuard;
class CMainFrame;
class InstanceChannel;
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

    // The start-up. `arguments` are the command line without the program name; the OpenDocument
    // files among them go into the file list as the file dialog would put them, and the start-up
    // dialog is then not opened. When another instance runs, the files are handed over to it
    // (which adds them and comes to the front) and this start ends quietly; without files, or when
    // the running one does not answer, the notice of a second start is shown. False when start-up
    // ends without a window; the caller then leaves.
    bool InitInstance(const QStringList& arguments);

    // Files handed over by a later start: added as Select files adds them (duplicates refused
    // with their notice), at once or, while a job keeps Select files unavailable, when it ends;
    // then the window is raised and activated.
    void OnFilesHandedOver(const QStringList& files);

    CMainFrame* MainFrame() const { return m_frame.get(); }

    // The about box, for the Help menu's About.
    void OnAppAbout();

private:
    void AddPendingFiles();
    void RaiseMainFrame();

    QString m_lockFolder;
    std::unique_ptr<CInstanceGuard> m_guard;
    std::unique_ptr<InstanceChannel> m_channel;
    QStringList m_pendingFiles; // handed over while Select files was unavailable
    std::unique_ptr<ShellSettings> m_settings;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace shell
