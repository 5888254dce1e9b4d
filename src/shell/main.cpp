// obrenta-torvello: the desktop program.
#include "shell/CVarnstowApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    shell::CVarnstowApp app;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
        return 0;
    return QApplication::exec();
}
