// korvala-send [--port COMn|DEVICE|ADDRESS] [--from N] [--dry-run] [--timeout SECONDS] [--quiet] [--log FILE]
// FILE.rmc|FILE.grp|FILE.txt
// korvala-send --list-ports
// korvala-send --check [--port COMn|DEVICE|ADDRESS]
// korvala-send --roster ROSTER [--from N|--from NAME=N]... [--start-others] [--timeout SECONDS] [--quiet]
// FILE.rmc|FILE.grp|FILE.txt
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "classsender.h"
#include "cmdline/reader.h"
#include "link/portmap.h"
#include "link/portname.h"
#include "link/porttexts.h"
#include "link/stopsignals.h"
#include "profile/carprofile.h"
#include "roster/roster.h"
#include "route/groups.h"
#include "sender.h"

namespace {

const char kHelp[] = R"(用法：korvala-send [选项] 文件.rmc|文件.grp|文件.txt
      korvala-send --list-ports
      korvala-send --check [--port COMn|设备|地址]
      korvala-send --roster 车队文件 [选项] 文件.rmc|文件.grp|文件.txt

把保存的控制程序（.rmc）或一个高级命令（.grp，作为一帧发送）发给小车：每收到小车的应答，
发出下一组，与控制台的“执行”相同。文本形式的控制程序或高级命令（.txt，见 korvala-text）
也可以直接发送。

选项：
  --port COMn|设备|地址
                     串口：COM1 到 COM8（与控制台相同的对应关系，KORVALA_COMn 指定设备），
                     或直接给出设备，如 /dev/ttyUSB0、/dev/rfcomm0（蓝牙），或网络串口的地址：
                     tcp://主机:端口（原样收发）、rfc2217://主机:端口（telnet 串口选项）。
                     默认 COM1。
  --from N           从第 N 组开始（默认 1）：运行中设备断开时，korvala-send 会给出该从哪一组继续。
  --roster 车队文件  发给车队文件中的每一辆小车（车队文件的写法见参考手册）：
                     先打开并检查每辆车的连接，再让它们一起开始，每辆车一行进度。不与 --port、
                     --check、--dry-run、--car 或 --log 一起用。
  --from 车名=N      与 --roster 一起：这辆车从第 N 组开始（可以给多次）；--from N 对每辆车。
  --start-others     与 --roster 一起：有小车无法打开时，其余的小车照常开始（默认都不开始）。
  --dry-run          不打开串口：列出每组的步骤、它的帧（十六进制）和整个程序的预计用时；
                     与 --from N 一起时先说明，再从第 N 组列起。
  --car 文件         与 --dry-run 一起：最后再给出按这个车型（车型文件，见 korvala-car）
                     算出的总时间和距离。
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
与 --roster 一起时，每辆小车同时收到中止帧。
输出被关闭（如 korvala-send 文件 | head -1）时不再显示进度，程序照常发完。

退出状态：
  0    全部发出且每组都得到应答（--dry-run 列出后；程序为空时什么也不发）；
       --check：小车应答了
  2    选项或参数有误，或无法写入日志
  3    文件（或 --car 的车型文件）不存在、无法读取或已损坏（与控制台读入时的拒绝相同；
       文本给出出错的行和列），没有打开串口
  4    无法打开串口（没有此设备、没有权限、被其他程序占用），或网络串口拒绝连接、没有应答、
       不能设置线路；什么也没有发出
  5    运行中设备断开，或串口拒绝发送（第 1 组的帧也算）；--check：等应答时设备断开，
       或串口拒绝发送中止帧
  6    超时：小车没有应答（--check：中止帧发出后 3 秒内没有应答）
  129  被 SIGHUP 中断，已发出中止帧
  130  被 SIGINT 中断，已发出中止帧
  131  被 SIGQUIT 中断，已发出中止帧
  143  被 SIGTERM 中断，已发出中止帧
与 --roster 一起时，退出状态是各辆小车中最大的那个（例如一辆执行完毕、一辆断开：5）；
被信号中断时为 128 加信号编号。
)";

int Usage(const QString& message)
{
    Print(stderr, QStringLiteral("korvala-send: %1\n请用 korvala-send --help 查看用法。\n").arg(message));
    return kUsage;
}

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
    kCheck,
    kRoster,
    kStartOthers
};

// Parses the command line into `o`, word by word as typed; returns -1 to go on, else the
// status to exit with (--help and --list-ports answer where they stand, a wrong word before
// them is said first).
int Parse(const QStringList& arguments, SendOptions& o)
{
    static const std::vector<cmdline::Option> options = {
        {{"h", "help"}},  {{"v", "version"}}, {{"list-ports"}},    {{"dry-run"}},   {{"quiet"}},
        {{"port"}, true}, {{"from"}, true},   {{"timeout"}, true}, {{"log"}, true}, {{"car"}, true},
        {{"check"}},      {{"roster"}, true}, {{"start-others"}},
    };
    std::vector<std::string> args;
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
            if (!o.file.isEmpty())
                return Usage(QStringLiteral("只能给出一个文件。"));
            o.file = text;
            continue;
        case cmdline::Word::Option:
            break;
        }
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
        case kPort: {
            QString why;
            const std::optional<PortName> port = ReadPortName(value, &why);
            if (!port)
                return Usage(why);
            o.port = port->com;
            o.device = port->device;
            o.portGiven = true;
            break;
        }
        case kFrom: {
            bool ok = false;
            // NAME=N: one car of the roster (a car's name may hold '=': the last one counts).
            if (const qsizetype equals = value.lastIndexOf(QLatin1Char('=')); equals > 0) {
                const int n = value.mid(equals + 1).toInt(&ok);
                if (!ok || n < 1 || n > kProgramSlots)
                    return Usage(QStringLiteral("--from %1 无效：应为 车名=组号，组号在 1 到 %2 之间。")
                                     .arg(value)
                                     .arg(kProgramSlots));
                o.fromByCar.emplace_back(value.left(equals), n);
                break;
            }
            o.fromGroup = value.toInt(&ok);
            if (!ok || o.fromGroup < 1 || o.fromGroup > kProgramSlots)
                return Usage(QStringLiteral("--from %1 无效：应为 1 到 %2 之间的组号。")
                                 .arg(value)
                                 .arg(kProgramSlots));
            break;
        }
        case kTimeout: {
            bool ok = false;
            o.timeoutSeconds = value.toInt(&ok);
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
        case kRoster:
            o.rosterFile = value;
            break;
        case kStartOthers:
            o.startOthers = true;
            break;
        }
    }
    o.progress = quiet ? Progress::Quiet : ::isatty(STDOUT_FILENO) ? Progress::Bar : Progress::Lines;
    if (o.rosterFile.isEmpty() && (!o.fromByCar.empty() || o.startOthers))
        return Usage(QStringLiteral("--from 车名=N 和 --start-others 只与 --roster 一起使用。"));
    if (!o.rosterFile.isEmpty() &&
        (o.portGiven || o.check || o.dryRun || !o.carFile.isEmpty() || !o.logPath.isEmpty()))
        return Usage(QStringLiteral("--roster 不与 --port、--check、--dry-run、--car 或 --log 一起使用。"));
    // The link check sends no program: it needs no file, and takes none.
    if (o.check) {
        if (!o.file.isEmpty() || o.dryRun || !o.carFile.isEmpty())
            return Usage(QStringLiteral("--check 只检查连接，不发送文件，也不与 --dry-run 一起用。"));
        return -1;
    }
    if (o.file.isEmpty())
        return Usage(QStringLiteral("没有给出文件。"));
    if (!o.file.endsWith(QLatin1String(".rmc")) && !o.file.endsWith(QLatin1String(".grp")) &&
        !o.file.endsWith(QLatin1String(".txt")))
        return Usage(QStringLiteral("“%1”不是 .rmc、.grp 或 .txt 文件。").arg(o.file));
    if (!o.carFile.isEmpty() && !o.dryRun)
        return Usage(QStringLiteral("--car 只与 --dry-run 一起使用。"));
    return -1;
}

}  // namespace

namespace {

// Runs `sender` (CSender or CClassSender) until it finishes, the stop signals interrupting it.
template <class Sender>
int RunUntilFinished(Sender& sender, CStopSignals& stop)
{
    QObject::connect(&stop, &CStopSignals::Caught, &sender, &Sender::Interrupt);
    int status = kSent;
    bool finished = false;
    QObject::connect(&sender, &Sender::Finished, [&](int s) {
        status = s;
        finished = true;
        QCoreApplication::exit(s);
    });
    sender.Start();
    if (!finished)
        QCoreApplication::exec();
    return status;
}

// --roster: the roster read (and refused, as a file) and every --from NAME=N matched to a
// car before any port is opened.
int SendToRoster(CSendProgram& program, const SendOptions& options, CStopSignals& stop)
{
    roster::Roster cars;
    std::string error;
    if (!roster::ReadRosterFile(QFile::encodeName(options.rosterFile).toStdString(), &cars, &error)) {
        Print(stderr, QStringLiteral("korvala-send: %1\n").arg(QString::fromStdString(error)));
        return kFileRefused;
    }
    const int groups = program.Groups();
    std::vector<int> firstGroups(cars.cars.size(), options.fromGroup);
    for (const auto& [name, first] : options.fromByCar) {
        const auto car = std::find_if(cars.cars.begin(), cars.cars.end(), [&](const roster::RosterCar& c) {
            return QString::fromStdString(c.name) == name;
        });
        if (car == cars.cars.end()) {
            Print(stderr,
                  QStringLiteral("korvala-send: --from %1=%2 无效：车队中没有“%1”。\n").arg(name).arg(first));
            return kUsage;
        }
        if (first > std::max(groups, 1)) {
            Print(stderr, QStringLiteral("korvala-send: --from %1=%2 无效：“%3”只有 %4 组。\n")
                              .arg(name)
                              .arg(first)
                              .arg(options.file)
                              .arg(groups));
            return kUsage;
        }
        firstGroups[static_cast<std::size_t>(car - cars.cars.begin())] = first;
    }
    if (groups == 0 || cars.cars.empty()) {
        Print(stderr, groups == 0 ? QStringLiteral("korvala-send: 程序中没有命令组，没有发送任何内容。\n")
                                  : QStringLiteral("korvala-send: 车队中没有小车，没有发送任何内容。\n"));
        return kSent;
    }
    CClassSender sender(program, cars, firstGroups, options, stdout, stderr);
    return RunUntilFinished(sender, stop);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SendOptions options;
    if (const int status = Parse(QCoreApplication::arguments(), options); status >= 0)
        return status;

    // A file is refused before any port is opened.
    CSendProgram program;
    // The link check (--check) reads none: it needs the port only.
    if (const QString refused = options.check ? QString() : program.Load(options.file); !refused.isEmpty()) {
        Print(stderr, QStringLiteral("korvala-send: %1\n").arg(refused));
        return kFileRefused;
    }
    if (const int groups = program.Groups(); options.fromGroup > std::max(groups, 1)) {
        Print(stderr, QStringLiteral("korvala-send: --from %1 无效：“%2”只有 %3 组。\n")
                          .arg(options.fromGroup)
                          .arg(options.file)
                          .arg(groups));
        return kUsage;
    }
    // The car the totals are for, read (and refused, as a file) before anything is listed.
    profile::CarProfile car;
    if (!options.carFile.isEmpty()) {
        std::string error;
        if (!profile::ReadProfileFile(options.carFile.toStdString(), &car, &error)) {
            Print(stderr, QStringLiteral("korvala-send: %1\n").arg(QString::fromStdString(error)));
            return kFileRefused;
        }
    }
    if (options.dryRun) {
        QString listing = program.DryRun(options.fromGroup);
        if (!options.carFile.isEmpty())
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
        std::perror("korvala-send: socketpair");
        return kUsage;
    }
    // The progress output may go away (| head -1); the run goes on to its end regardless.
    ::signal(SIGPIPE, SIG_IGN);

    if (!options.rosterFile.isEmpty())
        return SendToRoster(program, options, stop);
    CSender sender(program, options, stdout, stderr);
    return RunUntilFinished(sender, stop);
}
