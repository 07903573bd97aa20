// The console program: one application object, one window.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "consoleapp.h"

namespace {

CConsoleApp theApp;

void Describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Korvala: compose timed moves, collect them into groups (.grp) and programs (.rmc),\n"
                       "and drive a remote-controlled car over a serial line (19200 baud, 8N1).\n"
                       "\n"
                       "COM1 to COM8 in the port list mean: the device in KORVALA_COMn when set; else the\n"
                       "port assigned in the window menu's 串口设置… (Menu key, Shift+F10, or a right click\n"
                       "on the port list); else the serial adapters and ports found, in order; else\n"
                       "/dev/ttyS{n-1}. `korvala-send --list-ports` prints what each one means now."));
    parser.addHelpOption();
    parser.addVersionOption();
}

}  // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    Describe(parser);
    parser.parse(arguments);
    // Answered before the window system is reached, so that they work without a display.
    const bool help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    if (help || parser.isSet(QStringLiteral("version"))) {
        QCoreApplication information(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("korvala"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KORVALA_VERSION));
        const QString text =
            help ? parser.helpText() : QStringLiteral("korvala %1\n").arg(QStringLiteral(KORVALA_VERSION));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    QApplication::setApplicationVersion(QStringLiteral(KORVALA_VERSION));
    // What is left once Qt has taken its own options (-platform and the like).
    if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString why =
            parser.errorText().isEmpty()
                ? QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().join(' '))
                : parser.errorText();
        std::fprintf(stderr, "korvala: %s\nTry 'korvala --help'.\n", why.toLocal8Bit().constData());
        return 2;
    }
    return theApp.Run();
}
