// The console program: one application object, one window.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>

#include "consoleapp.h"
#include "desktop/chinese.h"
#include "userfolder.h"

namespace {
CConsoleApp theApp;
}

int main(int argc, char* argv[])
{
    // --help and --version answer without a display, so they are read before Qt starts.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Korvala: the console that drives the remote-controlled car."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption userFolder(
        QStringLiteral("user-folder"),
        QStringLiteral("Start in ~/Korvala (created when missing), where groups and programs are kept."));
    parser.addOptions({help, version, userFolder});
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);  // Qt's -platform, -reverse
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    parser.parse(args);
    if (parser.isSet(version)) {
        std::printf("korvala %s\n", KORVALA_VERSION);
        return 0;
    }
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program itself.
        std::fputs(qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                        QStringLiteral("korvala"))),
                   stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    QApplication::setApplicationVersion(QStringLiteral(KORVALA_VERSION));
    parser.process(application);  // Qt's own options are gone now; anything else unknown is refused

    const QString noFont = desktop::PrepareChineseDesktop(application, QStringLiteral("korvala"));
    if (!noFont.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(noFont));
        QMessageBox::warning(nullptr, QStringLiteral("Korvala"), noFont);
    }
    if (parser.isSet(userFolder)) {
        const QString problem = EnterUserFolder();
        if (!problem.isEmpty())
            QMessageBox::warning(nullptr, QStringLiteral("Korvala"), problem);
    }
    return theApp.Run();
}
