// The console program: one application object, one window. `korvala --log FILE` writes
// every frame sent and every byte received to FILE.
#include <QApplication>

#include <cstdio>

#include "consoleapp.h"
#include "link/wirelog.h"

namespace {
CConsoleApp theApp;
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));

    // Qt has taken its own options; what is left is ours.
    const QStringList args = QApplication::arguments();
    CWireLog log;
    for (int i = 1; i < args.size(); ++i) {
        QString path;
        if (args[i] == QLatin1String("--log") && i + 1 < args.size())
            path = args[++i];
        else if (args[i].startsWith(QLatin1String("--log=")))
            path = args[i].mid(6);
        if (path.isEmpty()) {
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("korvala: 未知的参数 %1。用法：korvala [--log 文件]")
                             .arg(args[i])
                             .toUtf8()
                             .constData());
            return 2;
        }
        QString why;
        if (!log.Open(path, &why)) {
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("korvala: 无法写入日志“%1”：%2").arg(path, why).toUtf8().constData());
            return 2;
        }
        theApp.m_pWireLog = &log;
    }
    return theApp.Run();
}
