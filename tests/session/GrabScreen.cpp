// obrenta-grab-screen OUT.png: saves what the X server's screen shows (the real-session test's
// pictures). Runs on the display in DISPLAY.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: obrenta-grab-screen OUT.png\n", stderr);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "obrenta-grab-screen: cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
