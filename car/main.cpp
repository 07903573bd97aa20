// korvala-car: the virtual car. Serves a pseudo-terminal (or a given serial device) as the
// car would, with a live view when there is a display and a line log when there is not;
// or, with --preview, draws the route a .grp/.rmc file would drive.
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

#include "car/args.h"
#include "car/classroster.h"
#include "car/listen.h"
#include "car/log.h"
#include "car/preview.h"
#include "car/server.h"
#include "car/view.h"
#include "desktop/chinese.h"
#include "desktop/commandline.h"
#include "desktop/placement.h"
#include "profile/carprofile.h"
#include "roster/roster.h"
#include "route/routefile.h"

namespace {

// Printed as it stands by --help and handed to Usage for a refused command line. Its limits and
// exit statuses are typed in by hand, so they have to be changed together with the checks in main,
// such as the 30 cars of kMostCars.
const char kHelp[] = R"(用法：korvala-car [选项] [设备]
      korvala-car --cars N [--roster 车队文件] [选项]
      korvala-car --preview 文件.grp|文件.rmc --route 输出.svg|.png
      korvala-car --help | --version

虚拟小车：像小车那样服务于一个新的伪终端（或以 19200 波特 8N1 服务于给出的设备）。逐帧解码，
按模拟的真实时间执行其步骤，然后应答 AA 55 02 00；损坏的帧只报告，不执行也不应答。
有显示器时打开窗口，否则每帧、每步、每个应答打印一行。窗口中的标尺以厘米和度给出小车的位置
和上一步的行程（“上一步：向前 2000 毫秒，前进 93.4 厘米，转过 0.0 度”，左转为正）；
不开窗口时每步之后打印同样一行。

选项：
  --cars N            一个进程服务 N 辆车（1 到 30），每辆一个自己的伪终端，各自解码、计时、
                      出错和记录路线；下面的选项对每辆车都适用（--seed 给第 i 辆车 种子+i-1，
                      --route 给第 i 辆车 文件名-i.svg，--listen 给第 i 辆车 端口+i-1）。
                      标准输出上逐辆给出 KORVALA_COM1=… 到 KORVALA_COMn=…；
                      窗口里所有车在同一块地板上，各有颜色；不开窗口时每行以“i号车：”开头。
  --roster 文件       把这些车写成一个车队文件（1号车…，端口 COM1 到 COM8，其后为设备路径；
                      颜色取自调色板），控制台以 --roster 读入。
  --headless          不开窗口：在标准输出上逐行记录。
  --car 文件          按这个车型文件行驶（各方向的速度、转速和起步延迟；默认内置车型：
                      500 毫米每秒、90 度每秒、无延迟）。
  --spread 百分数     每一步的速度和转速随机偏离车型这么多（正态分布的标准差，默认 0）。
  --seed N            --spread 的随机数种子（默认每次不同），同一种子每次偏离相同。
  --speed 倍数        模拟时间加快这么多倍（默认 1）。
  --instant           立即执行每帧并立即应答。
  --route 文件        让文件（.svg 或 .png）始终显示已走过的路线（每秒最多重画 4 次）。
  --preview 文件      画出 .grp 或 .rmc 文件会走的路线（需要 --route；给出 --car 时按那个车型），
                      不打开串口。
  --drop-ack N        每 N 个应答丢掉一个。
  --ack-delay 毫秒    每个应答推迟这么多毫秒。
  --corrupt-ack N     每 N 个应答损坏其中一个字节。
  --corrupt-byte I    --corrupt-ack 损坏哪个字节，0 到 3（默认 1）。
  --split-ack 毫秒    逐字节写出应答，字节之间相隔这么多毫秒。
  --noise N           每个应答之前先发 N 个杂乱字节。
  --listen 主机:端口  同时在 TCP 主机:端口 上原样提供线路（端口 0：任一空闲端口），一次一个连接，
                      如同 Wi-Fi 串口模块；控制台以 tcp://主机:端口 连接它。
  --with-console      窗口开在屏幕右边，左边留给控制台（屏幕小时窗口变窄，但不被遮住），
                      显示后打印 KORVALA_CAR_WINDOW=X,Y,宽,高（窗口连边框，屏幕像素）。
                      ./run 用它，并把这一行交给控制台，控制台的窗口就不会盖住小车的窗口。
  -h, --help          显示本说明。
  -v, --version       显示版本。
  Qt 自己的选项（-platform、-style 等）照常可用。

退出状态：0 正常结束；1 无法打开串口、读取车型文件、写入路线文件或预览失败；2 选项或参数有误。
)";

constexpr int kMostCars = 30;

// The result is the exit status, so main returns it directly.
int Usage(const QString& problem)
{
    return desktop::RefuseCommandLine("korvala-car", problem, QString::fromUtf8(kHelp));
}

// Looks at the environment only and does not try to reach a display. A variable that is set but
// empty counts as not set. QT_QPA_PLATFORM counts as a display, so a platform chosen by hand gets
// the window.
bool HaveDisplay()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// An option that was not given succeeds and leaves *value alone, so the caller's default stays
// even where it lies outside min to max: --drop-ack takes 1 and up, while its default 0 means no
// drops. Both limits are inclusive, and *value is written only once the number has passed.
bool IntOption(const cmdline::Reading& commandLine, const char* name, int min, int max, int* value,
               QString* problem)
{
    if (!commandLine.IsSet(name))
        return true;
    bool ok = false;
    const int v = car::DecodeArgument(commandLine.Value(name)).toInt(&ok);
    if (!ok || v < min || v > max) {
        *problem = QStringLiteral("--%1 要的是 %2 到 %3 之间的整数").arg(name).arg(min).arg(max);
        return false;
    }
    *value = v;
    return true;
}

// Once the window is on the screen and framed, makes its frame `planned` (the window
// manager's decoration is known only then) and prints it for ./run, which tells the console.
class FramePlacer : public QObject {
public:
    // The window is the parent and deletes the placer with itself.
    FramePlacer(QWidget* window, const QRect& planned) : QObject(window), m_window(window), m_planned(planned)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_told)
            return false;
        // Set before the resize and move below, so that events they set off find the work done.
        // Returning false lets the paint go on to the window.
        m_told = true;
        const QSize decoration = m_window->frameGeometry().size() - m_window->size();
        if (m_window->frameGeometry() != m_planned) {
            // resize() takes the size without the frame, while move() places the frame's corner.
            // With a decoration of 10 by 40, a planned frame of 900 by 700 makes the window itself
            // 890 by 660.
            m_window->resize(m_planned.size() - decoration);
            m_window->move(m_planned.topLeft());
        }
        // These are the planned numbers, not ones read back, since the window system may carry out
        // the resize and move later.
        std::printf("KORVALA_CAR_WINDOW=%d,%d,%d,%d\n", m_planned.x(), m_planned.y(), m_planned.width(),
                    m_planned.height());
        std::fflush(stdout);
        return false;
    }

private:
    QWidget* m_window;
    QRect m_planned;
    bool m_told = false;
};

// Written by OnSignal at [1] and watched by the event loop at [0]. It is global because a signal
// handler is given nothing but the signal's number.
int g_signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, which write is and Qt's quit is not. A
// failed write on a full pipe loses nothing, as the bytes already in it wake the loop.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Ctrl-C or a kill ends the event loop normally, so the route file is brought up to date.
void QuitOnSignals(QCoreApplication* app)
{
    // Without the pipe the handlers are not installed, and the signals keep their default of
    // ending the process at once. Non-blocking ends keep the handler from ever getting stuck in
    // write.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &QCoreApplication::quit);
    // Zeroed flags leave SA_RESTART off, so a signal may interrupt a system call with EINTR;
    // Line's read and write loops try again then. The handler is installed last, when the pipe and
    // its notifier are ready.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

// Runs in stages whose order matters: check the whole command line, create the Qt application,
// read the car profile, draw a preview and leave if one is asked for, open every line, write the
// roster, print the addresses, and only then build the servers and enter the event loop. A refused
// command line returns through Usage; a failure to open, read or write after that returns 1.
int main(int argc, char** argv)
{
    // The whole command line is read before Qt starts, so --help, --version and a wrong option
    // answer without a display. Names reach the file system as the bytes they were typed as.
    const cmdline::Reading commandLine(
        cmdline::Arguments(argc, argv),
        desktop::WithQtOptions({
            {{"h", "help"}},         {{"v", "version"}},       {{"headless"}},        {{"car"}, true},
            {{"spread"}, true},      {{"seed"}, true},         {{"speed"}, true},     {{"instant"}},
            {{"route"}, true},       {{"preview"}, true},      {{"drop-ack"}, true},  {{"ack-delay"}, true},
            {{"corrupt-ack"}, true}, {{"corrupt-byte"}, true}, {{"split-ack"}, true}, {{"noise"}, true},
            {{"listen"}, true},      {{"with-console"}},       {{"cars"}, true},      {{"roster"}, true},
        }),
        cmdline::Spelling::QtStyle);
    // Comes before --help and --version, so a wrong option is refused even next to one of them.
    if (const cmdline::Word* problem = commandLine.Problem())
        return Usage(desktop::ProblemText(*problem, car::DecodeArgument));
    if (commandLine.IsSet("help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (commandLine.IsSet("version")) {
        std::printf("korvala-car %s\n", KORVALA_VERSION);
        return 0;
    }

    car::CarOptions options;
    int cars = 1;
    QString problem;
    car::FaultOptions& f = options.faults;
    // `f` refers into `options`, so accepted values land there directly. The chain stops at the
    // first bad option in this order, not in the order typed, and `problem` describes that one.
    if (!IntOption(commandLine, "drop-ack", 1, 1000000, &f.dropEvery, &problem) ||
        !IntOption(commandLine, "ack-delay", 0, 3600000, &f.delayMs, &problem) ||
        !IntOption(commandLine, "corrupt-ack", 1, 1000000, &f.corruptEvery, &problem) ||
        !IntOption(commandLine, "corrupt-byte", 0, 3, &f.corruptIndex, &problem) ||
        !IntOption(commandLine, "split-ack", 0, 60000, &f.splitPauseMs, &problem) ||
        !IntOption(commandLine, "noise", 0, 4096, &f.noiseBytes, &problem) ||
        !IntOption(commandLine, "cars", 1, kMostCars, &cars, &problem))
        return Usage(problem);
    if (commandLine.IsSet("speed")) {
        bool ok = false;
        options.speed = car::DecodeArgument(commandLine.Value("speed")).toDouble(&ok);
        if (!ok || !(options.speed > 0.0) || options.speed > 1e6)
            return Usage(QStringLiteral("--speed 要的是大于 0 的倍数"));
    }
    if (commandLine.IsSet("spread")) {
        bool ok = false;
        options.spreadPercent = car::DecodeArgument(commandLine.Value("spread")).toDouble(&ok);
        if (!ok || !(options.spreadPercent >= 0.0) || options.spreadPercent > 30.0)
            return Usage(QStringLiteral("--spread 要的是 0 到 30 之间的百分数"));
    }
    if (commandLine.IsSet("seed")) {
        bool ok = false;
        options.seed = car::DecodeArgument(commandLine.Value("seed")).toUInt(&ok);
        if (!ok)
            return Usage(QStringLiteral("--seed 要的是 0 到 4294967295 之间的整数"));
    } else {
        // Drawn once for the whole process; the cars' own seeds are counted up from it below.
        options.seed = std::random_device{}();
    }
    options.instant = commandLine.IsSet("instant");
    // Two forms of one name: the bytes as typed are kept for opening the file, the decoded text
    // serves to check the ending. An empty name means that no route is written.
    options.routeFile = commandLine.Value("route");
    const QString routeName = car::DecodeArgument(options.routeFile);
    if (!routeName.isEmpty() && !route::IsRouteFileName(routeName))
        return Usage(QStringLiteral("--route 要的是以 .svg 或 .png 结尾的文件名"));
    const std::vector<std::string>& positional = commandLine.Operands();
    if (positional.size() > 1)
        return Usage(QStringLiteral("最多只能给出一个设备"));
    if (cars > 1 && !positional.empty())
        return Usage(QStringLiteral("--cars 为每辆车各开一个新的伪终端，请不要给出设备"));
    const std::string rosterFile = commandLine.Value("roster");
    // Further down only an empty name is tested for, so without this check an empty --roster would
    // be passed over in silence.
    if (commandLine.IsSet("roster") && rosterFile.empty())
        return Usage(QStringLiteral("--roster 要的是一个文件名"));

    std::optional<car::ListenAddress> listenAt;
    if (commandLine.IsSet("listen")) {
        listenAt = car::ParseListenAddress(car::DecodeArgument(commandLine.Value("listen")));
        if (!listenAt)
            return Usage(
                QStringLiteral("--listen 要的是 主机:端口，主机为主机名或 IP 地址（IPv6 地址加方括号），"
                               "例如 127.0.0.1:5000、localhost:0"));
        if (!positional.empty())
            return Usage(QStringLiteral("--listen 服务于小车自己的线路，请不要给出设备"));
        // The last car listens on port + cars - 1: from 65530, six cars end at 65535 and pass,
        // seven are refused. The sum is an int and cannot wrap as a quint16 would. Port 0 is
        // exempt, since each car then gets a free port.
        if (listenAt->port != 0 && listenAt->port + cars - 1 > 65535)
            return Usage(QStringLiteral("--listen 的端口加上 --cars 的车数超过了 65535"));
    }

    const bool withConsole = commandLine.IsSet("with-console");

    const bool preview = commandLine.IsSet("preview");
    if (preview && routeName.isEmpty())
        return Usage(QStringLiteral("--preview 需要 --route 文件.svg|.png"));
    if (preview && !positional.empty())
        return Usage(QStringLiteral("--preview 不打开串口，请不要给出设备"));
    // Asks whether the options were given, not for their values, so even --cars 1 is refused here.
    if (preview && (commandLine.IsSet("cars") || commandLine.IsSet("roster")))
        return Usage(QStringLiteral("--preview 不打开串口，不用 --cars 或 --roster"));
    // Has to be worked out before QT_QPA_PLATFORM is set below, which HaveDisplay would take for a
    // display. The variable in turn has to be set before the application object is built, as Qt
    // picks its platform there; one the user has set is kept.
    const bool headless = preview || commandLine.IsSet("headless") || !HaveDisplay();
    const bool png = routeName.endsWith(".png", Qt::CaseInsensitive);
    // Drawing a PNG needs fonts and a paint engine, not a screen.
    if (headless && png && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Declared ahead of the lines, servers and window, so it is destroyed after them; a widget
    // must not outlive its QApplication. The lightest kind that will do is chosen: widgets for the
    // window, QtGui for drawing a PNG, the core alone for the text log and SVG.
    std::unique_ptr<QCoreApplication> app;
    if (!headless)
        app = std::make_unique<QApplication>(argc, argv);
    else if (png)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    // The window and a drawn PNG write Chinese.
    if (auto* gui = qobject_cast<QGuiApplication*>(app.get())) {
        // A returned text is only passed on to stderr; the car starts all the same.
        const QString noFont = desktop::PrepareChineseDesktop(*gui, "korvala-car");
        if (!noFont.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(noFont));
    }

    // Read before the preview and before the options are copied for each car, so all of them drive
    // by this profile.
    if (commandLine.IsSet("car")) {
        std::string error;
        if (!profile::ReadProfileFile(commandLine.Value("car"), &options.car, &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
    }

    // Leaves before any line is opened and without running the event loop.
    if (preview) {
        car::PreviewFile file;
        std::string error;
        if (!car::ReadPreviewFile(commandLine.Value("preview"), &file, &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
        const route::Route route = car::PreviewRoute(file, options.car);
        if (!route::WriteRouteFile(route, file.name, options.routeFile, &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
        std::printf("预览%s“%s”：%zu 组，%d 步，%s；路线已写入 %s\n", file.program ? "控制程序" : "高级命令",
                    file.name.c_str(), file.groups.size(), route.Steps(), route::TotalsText(route).c_str(),
                    options.routeFile.c_str());
        return 0;
    }

    // Each car is a line, a server and (with --listen) a listener of its own; all are opened
    // before any is named, so that a failure names nothing that then goes away.
    struct Served {
        // Moved into the car's CarServer further down, so whatever needs the line, such as its
        // path, has to be taken from it before that.
        std::unique_ptr<car::Line> line;
        std::unique_ptr<car::TcpListener> listener;
        std::string device;  // what the console opens: the line's path, or the listener's address
    };
    std::vector<Served> served(static_cast<std::size_t>(cars));
    std::vector<car::CarOptions> each(served.size(), options);
    std::string error;
    for (std::size_t i = 0; i < served.size(); ++i) {
        // With --seed 7, three cars get 7, 8 and 9, so a run can be repeated while the cars still
        // differ from one another.
        car::CarOptions& o = each[i];
        // Each car its own stream of errors, its own route file.
        o.seed = options.seed + static_cast<std::uint32_t>(i);
        // A single car keeps the route name as given; several would overwrite each other's file,
        // so each gets its number, counted from 1.
        if (cars > 1 && !o.routeFile.empty())
            o.routeFile = car::NumberedFileName(options.routeFile, static_cast<int>(i) + 1);
        // The route file is drawn once at the start, so a name that cannot be written is
        // refused before the car serves anything.
        if (!o.routeFile.empty() &&
            !route::WriteRouteFile(route::Route(), "korvala-car", o.routeFile, &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
        Served& one = served[i];
        // A device can only be given for a single car, as checked above, so this never opens the
        // same one twice.
        one.line =
            positional.empty() ? car::Line::OpenPty(&error) : car::Line::OpenDevice(positional[0], &error);
        if (!one.line) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
        one.device = one.line->Path();
        if (listenAt) {
            car::ListenAddress at = *listenAt;
            // Port 5000 with three cars gives 5000, 5001 and 5002; port 0 stays 0 for each, or the
            // second car would ask for port 1.
            if (at.port != 0)
                at.port = static_cast<quint16>(at.port + i);
            one.listener = std::make_unique<car::TcpListener>();
            // Opens the terminal by its path, so the pseudo-terminal has to exist already.
            if (!one.listener->Start(one.line->Path(), at, &error)) {
                std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
                return 1;
            }
            // Asked for only after Start, because with port 0 the real port is not known until the
            // listener has it.
            one.device = one.listener->Address().toStdString();
        }
    }
    // Written once every line is open, so it holds the final addresses, and before any is printed,
    // so a failure here still names nothing.
    if (!rosterFile.empty()) {
        std::vector<std::string> devices;
        for (const Served& one : served)
            devices.push_back(one.device);
        const roster::Roster written = car::ClassRoster(
            devices, listenAt.has_value(), commandLine.IsSet("car") ? commandLine.Value("car") : "");
        if (!route::WriteFileAtomically(rosterFile, roster::WriteRoster(written), &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
    }
    for (std::size_t i = 0; i < served.size(); ++i) {
        const Served& one = served[i];
        const std::string who = cars > 1 ? std::to_string(i + 1) + "号车" : std::string();
        if (one.listener)
            std::printf("korvala-car：%s服务于 %s（伪终端 %s）\n", who.c_str(), one.device.c_str(),
                        one.line->Path().c_str());
        else
            std::printf("korvala-car：%s服务于 %s%s\n", who.c_str(), one.device.c_str(),
                        positional.empty() ? "（伪终端）" : "");
        // One line per car in a fixed form, numbered from 1, for a script to pick the address
        // from; the sentence above it is for people.
        std::printf("KORVALA_COM%zu=%s\n", i + 1, one.device.c_str());
    }
    if (!rosterFile.empty())
        std::printf("korvala-car：车队已写入 %s\n", rosterFile.c_str());
    // The event loop may print nothing for a long time, and a reader on a pipe would wait for the
    // addresses until then.
    std::fflush(stdout);

    std::vector<std::unique_ptr<car::CarServer>> servers;
    std::vector<car::ShownCar> shown;
    for (std::size_t i = 0; i < served.size(); ++i) {
        servers.push_back(std::make_unique<car::CarServer>(std::move(served[i].line), each[i]));
        // A plain pointer to a server on the heap, which stays valid while the vector grows. The
        // window is declared after the servers and so is destroyed before them.
        shown.push_back({servers.back().get(), QColor::fromRgb(roster::ColourOf({}, i))});
    }
    std::unique_ptr<car::CarWindow> window;
    if (headless) {
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const std::string who = cars > 1 ? std::to_string(i + 1) + "号车：" : std::string();
            // Not leaked: the server is its parent and deletes it.
            new car::HeadlessLog(servers[i].get(), stdout, who);
            if (served[i].listener)
                QObject::connect(served[i].listener.get(), &car::TcpListener::Note,
                                 [who](const QString& text) {
                                     std::printf("%s%s\n", who.c_str(), qPrintable(text));
                                     std::fflush(stdout);
                                 });
        }
    } else {
        window = std::make_unique<car::CarWindow>(shown);
        window->resize(desktop::kCarWant);
        if (withConsole) {
            // The screen's right part, leaving the console its room on the left; narrowed
            // rather than hidden where the screen is small.
            const QScreen* screen = QGuiApplication::primaryScreen();
            // There may be no primary screen; the wanted size at the origin then stands in for its
            // free area.
            const QRect frame =
                desktop::CarFrame(screen ? screen->availableGeometry() : QRect(QPoint(), desktop::kCarWant));
            window->FitWidth(frame.width());
            // The decoration is not known before the window is shown, so the whole frame's size is
            // used for now and FramePlacer corrects it at the first paint.
            window->resize(frame.size());
            window->move(frame.topLeft());
            new FramePlacer(window.get(), frame);
        }
        window->show();
    }
    // Until here a signal ends the process at once; from here on it makes exec return, so that the
    // routes below are still written.
    QuitOnSignals(app.get());
    const int status = app->exec();
    // The last part of each route may still be waiting for its turn to be written.
    int result = status;
    // Goes through all the servers even when one fails, so one bad file does not cost the other
    // cars their routes. A failure turns status 0 into 1 but leaves another status from the loop
    // as it is.
    for (const auto& server : servers)
        if (!server->FlushRoute()) {
            std::fprintf(stderr, "korvala-car: %s\n", server->RouteError().c_str());
            result = result == 0 ? 1 : result;
        }
    return result;
}
