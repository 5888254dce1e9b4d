// obrenta-torvello: the desktop program.
#include "shell/CVarnstowApp.h"
#include "zipkit/ZipEntryLayout.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    zipkit::ZipEntryLayout::ReadTimeZoneOnce();
    QApplication application(argc, argv);
    shell::CVarnstowApp app;
    QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program's own name.
    arguments.removeFirst();
    // On false the event loop is never entered, and the exit code 0 reports no failure.
    if (!app.InitInstance(arguments))
        return 0;
    return QApplication::exec();
}
