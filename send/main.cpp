// korvala-send [--port COMn|DEVICE|ADDRESS] [--from N] [--dry-run] [--car PROFILE] [--timeout SECONDS]
// [--quiet] [--log FILE] FILE.rmc|FILE.grp|FILE.txt (a program's, a group's or a plan's text)
// korvala-send --list-ports
// korvala-send --check [--port COMn|DEVICE|ADDRESS]
#include <QCoreApplication>
#include <QStringList>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cmdline/reader.h"
#include "link/netaddress.h"
#include "link/portmap.h"
#include "link/porttexts.h"
#include "link/stopsignals.h"
#include "profile/carprofile.h"
#include "route/groups.h"
#include "sender.h"

namespace {

// Kept in step by hand with the code: the port names, the limits of --from and --timeout and the
// exit statuses are written out here and not derived from the constants.
const char kHelp[] = R"(用法：korvala-send [选项] 文件.rmc|文件.grp|文件.txt
      korvala-send --list-ports
      korvala-send --check [--port COMn|设备|地址]

把保存的控制程序（.rmc）或一个高级命令（.grp，作为一帧发送）发给小车：每收到小车的应答，
发出下一组，与控制台的“执行”相同。文本形式的控制程序或高级命令（.txt，见 korvala-text）
也可以直接发送；路线文件（.txt，以“路线”“场地”“起点”“底图”或“路点”开头）按车型（--car，
没有时按内置车型）生成控制程序后发送。

选项：
  --port COMn|设备|地址
                     串口：COM1 到 COM8（与控制台相同的对应关系，KORVALA_COMn 指定设备），
                     或直接给出设备，如 /dev/ttyUSB0、/dev/rfcomm0（蓝牙），或网络串口的地址：
                     tcp://主机:端口（原样收发）、rfc2217://主机:端口（telnet 串口选项）。
                     默认 COM1。
  --from N           从第 N 组开始（默认 1）：运行中设备断开时，korvala-send 会给出该从哪一组继续。
  --dry-run          不打开串口：列出每组的步骤、它的帧（十六进制）和整个程序的预计用时；
                     与 --from N 一起时先说明，再从第 N 组列起。
  --car 文件         路线文件按这个车型（车型文件，见 korvala-car）生成程序；与 --dry-run
                     一起：最后再给出按这个车型算出的总时间和距离（路线文件总是给出）。
  --timeout 秒       应答在预计时间之后最多再等多少秒（默认 10）；超时则发出中止帧并退出。
  --quiet            不显示进度。进度在终端上是进度条，否则每组一行。
  --log 文件         把发出的每一帧和收到的每个字节（带时间、十六进制和含义）追加到文件。
  --check            连接检查：不需要文件。只发出中止帧（它不让小车动），计时等小车应答，
                     显示“小车应答：18 毫秒”，或 3 秒内没有应答时显示“小车没有应答（3 秒）”。
  --list-ports       列出 COM1 到 COM8 各指哪个设备及原因：环境变量（KORVALA_COMn）、
                     已指定（控制台的“串口设置…”）、自动（找到的串口，USB 适配器在前）
                     或默认（/dev/ttyS(n-1)）。
  -h, --help         显示本说明。
  -v, --version      显示版本。

Ctrl+C（SIGINT）、SIGTERM、SIGHUP（如 ssh 连接断开）或 SIGQUIT：发出中止帧后退出，
退出状态为 128 加信号编号；还在连接网络串口时则放弃连接，什么也不发。
输出被关闭（如 korvala-send 文件 | head -1）时不再显示进度，程序照常发完。

退出状态：
  0    全部发出且每组都得到应答（--dry-run 列出后；程序为空时什么也不发）；
       --check：小车应答了
  2    选项或参数有误，或无法写入日志
  3    文件（或 --car 的车型文件）不存在、无法读取或已损坏（与控制台读入时的拒绝相同；
       文本给出出错的行和列），或路线无法按车型生成程序；没有打开串口
  4    无法打开串口（没有此设备、没有权限、被其他程序占用），或网络串口拒绝连接、没有应答、
       不能设置线路；什么也没有发出
  5    运行中设备断开，或串口拒绝发送（第 1 组的帧也算）；--check：等应答时设备断开，
       或串口拒绝发送中止帧
  6    超时：小车没有应答（--check：中止帧发出后 3 秒内没有应答）
  129  被 SIGHUP 中断，已发出中止帧
  130  被 SIGINT 中断，已发出中止帧
  131  被 SIGQUIT 中断，已发出中止帧
  143  被 SIGTERM 中断，已发出中止帧
)";

// Returns the status as well as printing, so that Parse and main can refuse and leave in one
// statement.
int Usage(const QString& message)
{
    Print(stderr, QStringLiteral("korvala-send: %1\n请用 korvala-send --help 查看用法。\n").arg(message));
    return kUsage;
}

// The values are positions in the `options` table in Parse, which reports an option by its index.
// A new option must go to the same place in both, or the switch would act on the wrong one.
enum OptionId {
    kHelpOption,
    kVersionOption,
    kListPorts,
    kDryRun,
    kQuiet,
    kPort,
    kFrom,
    kTimeout,
    kLog,
    kCar,
    kCheck
};

// Parses the command line into `o`, word by word as typed; returns -1 to go on, else the
// status to exit with (--help and --list-ports answer where they stand, a wrong word before
// them is said first).
int Parse(const QStringList& arguments, SendOptions& o)
{
    // `true` marks an option that takes a value; the rest are plain switches.
    static const std::vector<cmdline::Option> options = {
        {{"h", "help"}}, {{"v", "version"}}, {{"list-ports"}}, {{"dry-run"}},
        {{"quiet"}},     {{"port"}, true},   {{"from"}, true}, {{"timeout"}, true},
        {{"log"}, true}, {{"car"}, true},    {{"check"}},
    };
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        args.push_back(arguments[i].toStdString());
    bool quiet = false;
    for (const cmdline::Word& word : cmdline::Read(args, options, cmdline::Spelling::Strict)) {
        const QString text = QString::fromStdString(word.text);
        switch (word.kind) {
        case cmdline::Word::Unknown:
        case cmdline::Word::UnexpectedValue:
            return Usage(QStringLiteral("未知选项 %1。").arg(text));
        case cmdline::Word::MissingValue:
            return Usage(QStringLiteral("选项 %1 后面缺少值。").arg(text));
        case cmdline::Word::Operand:
            // A second operand is refused rather than replacing the first, so that no file is
            // dropped in silence.
            if (!o.file.isEmpty())
                return Usage(QStringLiteral("只能给出一个文件。"));
            o.file = text;
            continue;
        case cmdline::Word::Option:
            break;
        }
        // For an option that takes one, the word's text is its value; in the cases above it was
        // the faulty option or the file.
        const QString& value = text;
        switch (word.option) {
        case kHelpOption:
            Print(stdout, QString::fromUtf8(kHelp));
            return kSent;
        case kListPorts:
            Print(stdout, PortListing(CurrentPortMap()).join(QLatin1Char('\n')) + QLatin1Char('\n'));
            return kSent;
        case kVersionOption:
            Print(stdout, QStringLiteral("korvala-send %1\n").arg(QStringLiteral(KORVALA_VERSION)));
            return kSent;
        case kDryRun:
            o.dryRun = true;
            break;
        case kQuiet:
            quiet = true;
            break;
        // Tried in order: a COM number in either case ("com3" gives 3), a network address, then a
        // path. The address comes before the path because it contains slashes too. COM9 parses as
        // a number but is out of range, and `ok` keeps it from passing as a device; a bare
        // "ttyUSB0" has no slash and is refused.
        case kPort: {
            const QString upper = value.toUpper();
            bool ok = false;
            const int n = upper.startsWith(QLatin1String("COM")) ? upper.mid(3).toInt(&ok) : 0;
            QString why;
            if (ok && n >= kFirstPort && n <= kLastPort) {
                o.port = static_cast<short>(n);
                // Lets a later --port COM3 replace an earlier --port with a device.
                o.device.clear();
            } else if (IsNetAddress(value)) {
                if (!ParseNetAddress(value, &why))
                    return Usage(why);
                o.device = value;
            } else if (!ok && value.contains(QLatin1Char('/'))) {
                o.device = value;
            } else {
                return Usage(
                    QStringLiteral("端口 %1 无效：只能是 COM1 到 COM8、一个设备，或 tcp://主机:端口、"
                                   "rfc2217://主机:端口。")
                        .arg(value));
            }
            break;
        }
        case kFrom: {
            bool ok = false;
            o.fromGroup = value.toInt(&ok);
            // Checked here against the most groups a program can hold; main compares it with the
            // loaded program's real count.
            if (!ok || o.fromGroup < 1 || o.fromGroup > kProgramSlots)
                return Usage(QStringLiteral("--from %1 无效：应为 1 到 %2 之间的组号。")
                                 .arg(value)
                                 .arg(kProgramSlots));
            break;
        }
        case kTimeout: {
            bool ok = false;
            o.timeoutSeconds = value.toInt(&ok);
            // A word that is no whole number leaves `ok` false, so "10s" is refused and not read
            // as 10.
            if (!ok || o.timeoutSeconds < 1 || o.timeoutSeconds > 24 * 3600)
                return Usage(QStringLiteral("--timeout %1 无效：应为 1 到 86400 之间的整秒数。").arg(value));
            break;
        }
        case kLog:
            o.logPath = value;
            break;
        case kCar:
            o.carFile = value;
            break;
        case kCheck:
            o.check = true;
            break;
        }
    }
    // Settled after all words are read, so --quiet works at any place. Without it, a terminal on
    // standard output gets the bar, and a pipe or file gets plain lines.
    o.progress = quiet ? Progress::Quiet : ::isatty(STDOUT_FILENO) ? Progress::Bar : Progress::Lines;
    // The link check sends no program: it needs no file, and takes none.
    if (o.check) {
        if (!o.file.isEmpty() || o.dryRun || !o.carFile.isEmpty())
            return Usage(QStringLiteral("--check 只检查连接，不发送文件，也不与 --dry-run 一起用。"));
        return -1;
    }
    if (o.file.isEmpty())
        return Usage(QStringLiteral("没有给出文件。"));
    // The endings are compared with case, so "A.RMC" is refused.
    if (!o.file.endsWith(QLatin1String(".rmc")) && !o.file.endsWith(QLatin1String(".grp")) &&
        !o.file.endsWith(QLatin1String(".txt")))
        return Usage(QStringLiteral("“%1”不是 .rmc、.grp 或 .txt 文件。").arg(o.file));
    // A .txt file passes for now, since only its content tells a route from a program; main
    // repeats the test with FromPlan after loading.
    if (!o.carFile.isEmpty() && !o.dryRun && !o.file.endsWith(QLatin1String(".txt")))
        return Usage(QStringLiteral("--car 只与 --dry-run 或路线文件一起使用。"));
    return -1;
}

}  // namespace

// Refuses in stages, with the cheapest first: the command line, the car profile, the program file,
// the starting group. A dry run ends before any signal handling or sender exists. Only then is the
// sender built, connected and started.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SendOptions options;
    // -1 means go on; 0 is already a final status, as after --help.
    if (const int status = Parse(QCoreApplication::arguments(), options); status >= 0)
        return status;

    // The car a plan is compiled for and the totals are on, read (and refused, as a file)
    // before the file it drives.
    profile::CarProfile car = profile::BuiltIn();
    // Without --car the built-in profile stays in `car`, and a route is compiled with that.
    if (!options.carFile.isEmpty()) {
        std::string error;
        if (!profile::ReadProfileFile(options.carFile.toStdString(), &car, &error)) {
            Print(stderr, QStringLiteral("korvala-send: %1\n").arg(QString::fromStdString(error)));
            return kFileRefused;
        }
    }
    // A file is refused before any port is opened.
    CSendProgram program;
    // The link check (--check) reads none: it needs the port only.
    if (const QString refused = options.check ? QString() : program.Load(options.file, car);
        !refused.isEmpty()) {
        Print(stderr, QStringLiteral("korvala-send: %1\n").arg(refused));
        return kFileRefused;
    }
    // Parse let each .txt file through with --car; here the loaded content decides, and a text
    // that is no route is refused.
    if (!options.carFile.isEmpty() && !options.dryRun && !program.FromPlan())
        return Usage(
            QStringLiteral("--car 只与 --dry-run 或路线文件一起使用：“%1”不是路线。").arg(options.file));
    // An empty program has 0 groups, yet the default --from 1 must pass, hence the minimum of 1.
    // With 5 groups, --from 6 is refused.
    if (const int groups = program.Groups(); options.fromGroup > std::max(groups, 1)) {
        Print(stderr, QStringLiteral("korvala-send: --from %1 无效：“%2”只有 %3 组。\n")
                          .arg(options.fromGroup)
                          .arg(options.file)
                          .arg(groups));
        return kUsage;
    }
    if (options.dryRun) {
        QString listing = program.DryRun(options.fromGroup);
        // A route gets the totals even without --car, a plain program only with it. They cover the
        // groups from --from on, turned into a place counted from 0.
        if (!options.carFile.isEmpty() || program.FromPlan())
            listing += QString::fromStdString(
                profile::TotalsText(car,
                                    route::RouteGroupsOf(program.m_program.Record(), options.fromGroup - 1)) +
                "\n");
        Print(stdout, listing);
        return kSent;
    }

    // Whoever ends the run from outside, the car stops: the abort frame goes out from the loop.
    CStopSignals stop({SIGINT, SIGTERM, SIGHUP, SIGQUIT});
    if (!stop.IsValid()) {
        // perror words the current errno, so no call that may change it should be put between the
        // setup of `stop` and this line.
        std::perror("korvala-send: socketpair");
        return kUsage;
    }
    // The progress output may go away (| head -1); the run goes on to its end regardless.
    ::signal(SIGPIPE, SIG_IGN);

    // Declared after `program`, `options` and `stop`, and therefore destroyed before them.
    CSender sender(program, options, stdout, stderr);
    QObject::connect(&stop, &CStopSignals::Caught, &sender, &CSender::Interrupt);
    int status = kSent;
    // Tells whether the run was already over before the event loop started. QCoreApplication::exit
    // has no effect on a loop that is not yet running, so the lambda also records the end here.
    bool finished = false;
    QObject::connect(&sender, &CSender::Finished, [&](int s) {
        status = s;
        finished = true;
        QCoreApplication::exit(s);
    });
    // Started only after both connections are made, since a run that fails at once may emit
    // Finished from inside this call.
    sender.Start();
    // Entering the loop after such an early end would wait forever, as no second Finished would
    // come to leave it.
    if (!finished)
        QCoreApplication::exec();
    return status;
}
