#include "shell/CVarnstowApp.h"

#include "shell/CAboutDlg.h"
#include "shell/CInstanceGuard.h"
#include "shell/CMainFrame.h"
#include "shell/InstanceChannel.h"
#include "shell/PlainMessageBox.h"
#include "shell/ShellSettings.h"
#include "shell/ShellTexts.h"

#include "jobs/FileListRules.h"
#include "view/CVarnstowView.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <utility>

namespace shell {

namespace {
    // How long a second start waits for the running one to take its files.
    constexpr int kHandOverTimeoutMs = 5000;
}

CVarnstowApp::CVarnstowApp(const QString& lockFolder)
    : m_lockFolder(lockFolder)
    , m_guard(std::make_unique<CInstanceGuard>(lockFolder))
    , m_settings(std::make_unique<ShellSettings>())
{
}

CVarnstowApp::~CVarnstowApp()
{
    // The frame (and with it the view and its job thread) goes before the settings it uses.
    m_channel.reset();
    m_frame.reset();
}

bool CVarnstowApp::InitInstance(const QStringList& arguments)
{
    ShellSettings::ApplyApplicationNames();
    // No display name: the platform would append it to every caption ("... — Obrenta Torvello");
    // the captions already name the program.
    QGuiApplication::setDesktopFileName(QStringLiteral("obrenta-torvello"));
    QStringList files;
    for (const QString& argument : arguments)
        if (!argument.startsWith(QLatin1Char('-')))
            files << argument;
    if (m_guard->AnotherInstanceRunning()) {
        // A file manager starts us again for every file opened with us: the running window takes
        // them. Paths are made absolute here, where the relative ones mean something.
        // Those it does not take go too, for the running window to say so.
        const jobs::FileListRules::TakenFiles given = jobs::FileListRules::CommandLineFiles(files);
        if (!given.taken.isEmpty()
            && InstanceChannel::Send(m_lockFolder, given.taken + given.refused, kHandOverTimeoutMs))
            return false;
        PlainMessageBox::Show(QMessageBox::Information, texts::kAnotherInstance);
        return false;
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/shell/obrenta-torvello.png")));

    m_frame = std::make_unique<CMainFrame>(*m_settings);
    connect(m_frame.get(), &CMainFrame::aboutRequested, this, &CVarnstowApp::OnAppAbout);

    if (!files.isEmpty())
        m_frame->View()->AddFilesFromPaths(files);

    m_channel = std::make_unique<InstanceChannel>(m_lockFolder);
    connect(m_channel.get(), &InstanceChannel::filesReceived, this, &CVarnstowApp::OnFilesHandedOver);
    m_channel->Listen();
    connect(m_frame->View(), &view::CVarnstowView::availabilityChanged, this, &CVarnstowApp::AddPendingFiles);

    m_frame->showMaximized();
    // The Select files dialog opens once the loop runs and the splash screen has gone, over the
    // painted window; not when files came with the command line.
    if (m_frame->View()->LineCount() == 0)
        QTimer::singleShot(0, m_frame.get(), &CMainFrame::OpenFirstFileDialog);
    return true;
}

void CVarnstowApp::OnFilesHandedOver(const QStringList& files)
{
    if (!m_frame)
        return;
    m_pendingFiles += files;
    RaiseMainFrame();
    AddPendingFiles();
}

void CVarnstowApp::AddPendingFiles()
{
    // Not while a job runs (Select files is unavailable then): the files wait for its end.
    if (m_pendingFiles.isEmpty() || !m_frame || !m_frame->View()->IsSelectAllowed())
        return;
    const QStringList files = std::exchange(m_pendingFiles, {});
    m_frame->View()->AddFilesFromPaths(files);
}

void CVarnstowApp::RaiseMainFrame()
{
    if (m_frame->isMinimized())
        m_frame->showMaximized();
    m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
}

void CVarnstowApp::OnAppAbout()
{
    CAboutDlg about(*m_settings, m_frame.get());
    about.exec();
}

} // namespace shell
