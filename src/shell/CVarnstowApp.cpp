#include "shell/CVarnstowApp.h"

#include "shell/CAboutDlg.h"
#include "shell/CInstanceGuard.h"
#include "shell/CMainFrame.h"
#include "shell/PlainMessageBox.h"
#include "shell/ShellSettings.h"
#include "shell/ShellTexts.h"

#include "view/CVarnstowView.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

namespace shell {

CVarnstowApp::CVarnstowApp(const QString& lockFolder)
    : m_guard(std::make_unique<CInstanceGuard>(lockFolder))
    , m_settings(std::make_unique<ShellSettings>())
{
}

CVarnstowApp::~CVarnstowApp()
{
    // The frame (and with it the view and its job thread) goes before the settings it uses.
    m_frame.reset();
}

bool CVarnstowApp::InitInstance(const QStringList& arguments)
{
    ShellSettings::ApplyApplicationNames();
    QGuiApplication::setApplicationDisplayName(texts::kAppTitle);
    QGuiApplication::setDesktopFileName(QStringLiteral("obrenta-torvello"));
    if (m_guard->AnotherInstanceRunning()) {
        PlainMessageBox::Show(QMessageBox::Information, texts::kAnotherInstance);
        return false;
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/shell/obrenta-torvello.png")));

    m_frame = std::make_unique<CMainFrame>(*m_settings);
    connect(m_frame.get(), &CMainFrame::aboutRequested, this, &CVarnstowApp::OnAppAbout);

    QStringList files;
    for (const QString& argument : arguments)
        if (!argument.startsWith(QLatin1Char('-')))
            files << argument;
    if (!files.isEmpty())
        m_frame->View()->AddFilesFromPaths(files);

    m_frame->showMaximized();
    // The Select files dialog opens once the loop runs, over the painted window; not when files
    // came with the command line.
    if (m_frame->View()->LineCount() == 0)
        QTimer::singleShot(0, m_frame.get(), &CMainFrame::OnSelectFiles);
    return true;
}

void CVarnstowApp::OnAppAbout()
{
    CAboutDlg about(*m_settings, m_frame.get());
    about.exec();
}

} // namespace shell
