// The console program: one application object, one window. `korvala --log FILE` writes
// every frame sent and every byte received to FILE.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "consoleapp.h"
#include "desktop/chinese.h"
#include "desktop/commandline.h"
#include "display.h"
#include "link/wirelog.h"
#include "userfolder.h"

namespace {
CConsoleApp theApp;

const char kHelp[] = R"(用法：korvala [--user-folder] [--log 文件] [--roster 车队文件]
      korvala --help | --version

Korvala 控制台：经串口（19200 波特，8N1）遥控小车。在方向键上编排定时的动作，组成高级命令
（.grp）和控制程序（.rmc），逐组发给小车：小车每应答一次，发出下一组。

选项：
  --user-folder   在 ~/Korvala 中启动（不存在时创建），高级命令和控制程序都存在那里。
  --log 文件      把发出的每一帧和收到的每个字节（带时间、十六进制和含义）追加到文件。
                  连续的噪声只记前 32 个字节和其后的字节数；日志写满 256 MB 即停。
  --roster 文件   车队：一个班的几辆车各自的名称、端口、车型和颜色（文本文件，见参考手册）。
                  ./run --cars N 用它把虚拟车队交给控制台。
  -h, --help      显示本说明。
  -v, --version   显示版本。
  Qt 自己的选项（-platform、-style、-reverse 等）照常可用。

打开窗口菜单：菜单键、Shift+F10、Alt+空格（桌面没有占用它时），或在窗口的空白处、串口列表上单击右键。
按 F1 打开用户手册。

串口列表中的 COM1 到 COM8 依次指：环境变量 KORVALA_COMn 给出的设备；否则窗口菜单
“串口设置…”中指定的串口；否则找到的串口适配器和串口，依次排列；否则 /dev/ttyS(n-1)。
korvala-send --list-ports 列出每个 COM 现在指哪个设备。

退出状态：0 正常关闭；1 无法连接显示器，或与 X 服务器的连接断开；2 选项或参数有误，或无法写入日志；
  129、130、131、143 被 SIGHUP、SIGINT（Ctrl+C）、SIGQUIT、SIGTERM 结束（128 加信号编号）。
运行、测试或驾驶中，这些情形都先发出中止帧。
)";
// A word of the command line as the console shows it and opens it (the locale's encoding).
QString Local(const std::string& bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

int main(int argc, char* argv[])
{
    // The whole command line is read before Qt starts, so --help, --version and a wrong option
    // answer without a display.
    const cmdline::Reading line(
        cmdline::Arguments(argc, argv),
        desktop::WithQtOptions(
            {{{"h", "help"}}, {{"v", "version"}}, {{"user-folder"}}, {{"log"}, true}, {{"roster"}, true}}),
        cmdline::Spelling::QtStyle);
    const QString usage = QString::fromUtf8(kHelp);
    if (const cmdline::Word* problem = line.Problem())
        return desktop::RefuseCommandLine("korvala", desktop::ProblemText(*problem, Local), usage);
    if (line.IsSet("version")) {
        std::printf("korvala %s\n", KORVALA_VERSION);
        return 0;
    }
    if (line.IsSet("help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!line.Operands().empty()) {
        QStringList operands;
        for (const std::string& operand : line.Operands())
            operands << Local(operand);
        return desktop::RefuseCommandLine(
            "korvala", QStringLiteral("多余的参数：%1").arg(operands.join(QLatin1Char(' '))), usage);
    }

    // The log opens before the folder changes, so a relative name means where the operator typed
    // it, and before Qt starts, so that a log that cannot be written is said without a display.
    CWireLog log;
    if (line.IsSet("log")) {
        const QString path = Local(line.Value("log"));
        QString why;
        if (!log.Open(path, &why)) {
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("korvala: 无法写入日志“%1”：%2").arg(path, why).toUtf8().constData());
            return 2;
        }
        theApp.m_pWireLog = &log;
    }

    theApp.m_rosterFile = line.Value("roster");

    // A display that cannot be opened is said in Chinese, with a status of its own.
    if (const QString problem = DisplayProblem(argc, argv); !problem.isEmpty()) {
        std::fprintf(stderr, "korvala: %s\n", problem.toUtf8().constData());
        return kNoDisplayStatus;
    }

    QApplication application(argc, argv);  // takes Qt's own options out of argv
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    QApplication::setApplicationVersion(QStringLiteral(KORVALA_VERSION));

    const QString noFont = desktop::PrepareChineseDesktop(application, QStringLiteral("korvala"));
    if (!noFont.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(noFont));
        QMessageBox::warning(nullptr, QStringLiteral("Korvala"), noFont);
    }
    if (line.IsSet("user-folder")) {
        const QString problem = EnterUserFolder();
        if (!problem.isEmpty())
            QMessageBox::warning(nullptr, QStringLiteral("Korvala"), problem);
    }
    return theApp.Run();
}
