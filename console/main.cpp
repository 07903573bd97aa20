// The console program: one application object, one window. `korvala --log FILE` writes
// every frame sent and every byte received to FILE.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>

#include "consoleapp.h"
#include "desktop/chinese.h"
#include "link/wirelog.h"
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
    const QCommandLineOption logFile(
        QStringLiteral("log"),
        QStringLiteral("Write every frame sent and every byte received, timestamped, to FILE."),
        QStringLiteral("FILE"));
    parser.addOptions({help, version, userFolder, logFile});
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

    // The log opens before the folder changes, so a relative name means where the operator typed it.
    CWireLog log;
    if (parser.isSet(logFile)) {
        const QString path = parser.value(logFile);
        QString why;
        if (!log.Open(path, &why)) {
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("korvala: 无法写入日志“%1”：%2").arg(path, why).toUtf8().constData());
            return 2;
        }
        theApp.m_pWireLog = &log;
    }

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
