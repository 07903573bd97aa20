// Saves what the X server's screen shows as a PNG. Usage: korvala_screengrab OUTPUT.png
// Not `xwd -root`: where one of the console's windows lies wholly over another (驾驶 over the
// direction pad), xwd shows it black, though the screen shows it (see heldkeys_test.cpp).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
