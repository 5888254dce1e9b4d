// obrenta-shell-screenshots: takes the shell's pictures for the documentation. Run it on a real X
// server, for example:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/src/shell/obrenta-shell-screenshots docs/screenshots
// It writes shell-main-window.png (a repaired sample in the list), shell-about-box.png and
// shell-splash-screen.png (the shaped splash over the main window). Settings and work folders go
// into a temporary folder, so the user's own are not touched.
#include "shell/CAboutDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CSplashScreenEx.h"
#include "shell/ShellSettings.h"

#include "jobs/JobController.h"
#include "msgbox/MessageBoxProvider.h"
#include "view/CVarnListCtrl.h"
#include "view/CVarnstowView.h"
#include "view/FileDialogProvider.h"
#include "workfolder/PrivateTempFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

class AnswerOk : public msgbox::MessageBoxProvider {
public:
    jobs::Answer Show(QWidget*, const QString&, jobs::MessageStyle style) override
    {
        return jobs::NeutralAnswer(style);
    }
};

class NoDialogs : public view::FileDialogProvider {
public:
    bool GetOpenFileNames(QWidget*, const QString&, QStringList*) override { return false; }
    bool GetExistingDirectory(QWidget*, const QString&, QString*) override { return false; }
};

void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool Save(const QPixmap& picture, const QString& path)
{
    const bool saved = picture.save(path, "PNG");
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "cannot write", qPrintable(path));
    return saved;
}

QPixmap GrabScreen(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir temp;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString outDir = args.size() > 1 ? args[1] : QStringLiteral("docs/screenshots");
    const QString sample = args.size() > 2 ? args[2] : QStringLiteral("samples/damaged-formula.odf");
    QDir().mkpath(outDir);
    QDir().mkpath(temp.filePath(QStringLiteral("private")));
    recovery::PrivateTempFolder::SetOverride(temp.filePath(QStringLiteral("private")));
    shell::ShellSettings::ApplyApplicationNames();

    shell::ShellSettings settings;
    AnswerOk answers;
    NoDialogs dialogs;
    shell::CMainFrame frame(settings);
    view::CVarnstowView* view = frame.View();
    view->SetMessageBoxProvider(&answers);
    view->SetFileDialogProvider(&dialogs);
    // Without a window manager (Xvfb) nothing maximises the window; give it a screen-like size.
    frame.setGeometry(QRect(0, 0, 1280, 800));
    frame.show();
    Wait(600);

    // The splash screen, shaped by its colour key, over the main window.
    const QRect splashArea
        = frame.findChild<shell::CSplashScreenEx*>() ? frame.findChild<shell::CSplashScreenEx*>()->geometry() : QRect();
    bool ok = true;
    if (splashArea.isValid())
        ok &= Save(
            GrabScreen(splashArea.adjusted(-30, -30, 30, 30)), outDir + QStringLiteral("/shell-splash-screen.png"));
    else
        ok = false;
    Wait(2600); // the splash screen has gone

    // The main window with a repaired sample selected.
    if (QFile::exists(sample)) {
        view->AddFilesFromPaths({ sample });
        view->OnRepairFiles();
        QElapsedTimer timer;
        timer.start();
        while (view->JobController().IsJobThreadAlive() && timer.elapsed() < 20000)
            Wait(50);
        Wait(200);
        view->FileList()->selectRow(0);
        view->FileList()->setFocus();
        view->OnPreviewItem(0);
    }
    Wait(400);
    ok &= Save(GrabScreen(frame.frameGeometry()), outDir + QStringLiteral("/shell-main-window.png"));

    // The about box over the main window.
    shell::CAboutDlg about(settings, &frame);
    about.show();
    about.move(frame.geometry().center() - about.rect().center());
    Wait(500);
    ok &= Save(GrabScreen(about.frameGeometry()), outDir + QStringLiteral("/shell-about-box.png"));
    about.close();

    view->SetMessageBoxProvider(nullptr);
    view->SetFileDialogProvider(nullptr);
    return ok ? 0 : 1;
}
