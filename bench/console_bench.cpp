// The console window on the serial line, measured against its yardsticks in one run:
//  - acknowledgement -> next frame: a pseudo-terminal peer (this process) acknowledges each
//    frame and times how long the next one takes to arrive, for a raw termios responder, a
//    bare QSerialPort echo and the real console window running a program (GROUPS groups of 12
//    steps, 54-byte frames), each on its own pseudo-terminal; flat out, the acknowledgement
//    goes the moment a frame is complete, so that the console's paints fold together; paced,
//    PACE ms after it, as a car answers, so that paints come between the groups, and with the
//    X server moved to another core than the console's, so that its share of a paint does not
//    hold up the next frame;
//  - CPU per group of each responder, as a share of a frame's time on the wire at 19200 8N1,
//    and of the X server while the console runs;
//  - closing the console right after its window appears, and its resident memory once shown,
//    next to a bare Qt window showing the same Chinese font.
// Every process is pinned to one core where the machine allows, the X server too but for the
// paced mode. The windows run under Xvfb when it is installed, else on the offscreen platform
// (--offscreen forces that).
//
//   console_bench [--groups N] [--runs R] [--rounds K] [--pace MS] [--preview] [--console-under CMD]
//                 [--starts S] [--offscreen]
//
// --pace 0 leaves the paced mode out (default: 5 ms); --preview runs the console with its
// route preview open beside it; --console-under "valgrind --tool=callgrind" starts each
// console process under that command, to see where its time goes.
//
// Each round runs every responder in a fresh process for R program runs; rounds alternate
// the responders so that load from elsewhere on the machine falls on all of them alike.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_console.h"
#include "bench_program.h"
#include "bench_support.h"
#include "console/consoleapp.h"
#include "console/seams.h"
#include "console/winapp.h"
#include "console_bench_window.h"
#include "desktop/chinese.h"
#include "res/resource.h"
#include "script/commandlist.h"
#include "script/gbktext.h"
#include "script/programrun.h"

namespace {

using namespace bench;

constexpr int kFontPixels = (15 * 96 + 36) / 72;  // the console's 15 points

// ---- the console's own processes ---------------------------------------------------------

// CPU time of the X server whose process id console_bench passes in $KORVALA_BENCH_X; 0 when
// there is none (the offscreen platform).
long long XServerCpuNs()
{
    const char* pid = std::getenv("KORVALA_BENCH_X");
    clockid_t clock;
    if (!pid || ::clock_getcpuclockid(static_cast<pid_t>(std::atoi(pid)), &clock) != 0)
        return 0;
    return ClockNs(clock);
}

// Loads the program, picks COM1 and presses 执行 as soon as the window shows, again each time a
// run ends, `runs` times; then reports and closes the window.
class RunDriver : public QObject {
public:
    RunDriver(int runs, bool preview) : m_runs(runs), m_preview(preview) {}

    void WaitForWindow()
    {
        QWidget* window = AfxGetMainWnd();
        if (!window || !window->windowHandle() || !window->windowHandle()->isExposed()) {
            QTimer::singleShot(5, this, &RunDriver::WaitForWindow);
            return;
        }
        m_window = window;
        if (m_preview) {
            // As Ctrl+R opens it.
            for (QShortcut* shortcut : window->findChildren<QShortcut*>())
                if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_R))
                    Q_EMIT shortcut->activated();
            const QWidgetList shown = QApplication::topLevelWidgets();
            if (std::count_if(shown.begin(), shown.end(), [](QWidget* w) { return w->isVisible(); }) < 2) {
                std::fprintf(stderr, "console_bench: the route preview did not open\n");
                std::_Exit(3);
            }
        }
        // The first paints are over by then.
        QTimer::singleShot(m_preview ? 500 : 200, this, &RunDriver::Start);
    }

    long long CpuNs() const { return m_cpuNs; }
    long long XCpuNs() const { return m_xCpuNs; }
    QString Status() const { return m_status; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_execute || event->type() != QEvent::EnabledChange || !m_execute->isEnabled())
            return false;
        if (++m_done < m_runs) {
            QTimer::singleShot(0, m_execute, &QPushButton::click);
        } else {
            m_cpuNs = ProcessCpuNs() - m_cpuStart;
            m_xCpuNs = XServerCpuNs() - m_xCpuStart;
            // Once the run has fully ended, so that its last word is on the status line.
            QMetaObject::invokeMethod(
                m_window,
                [this] {
                    m_status = m_lines[0] + QStringLiteral(" | ") + m_lines[1];
                    m_window->close();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    template <class T>
    T* Control(int id) const
    {
        return m_window->findChild<T*>(QString::number(id));
    }

    void Start()
    {
        Control<QPushButton>(IDC_LOAD_PROGRAM)->click();
        Control<QComboBox>(IDC_PORT_LIST)->setCurrentIndex(0);
        QObject::connect(Control<QLineEdit>(IDC_RUN_STATUS), &QLineEdit::textChanged, this,
                         [this](const QString& line) {
                             m_lines = {m_lines[1], line};
                         });
        m_execute = Control<QPushButton>(IDC_EXECUTE);
        m_execute->installEventFilter(this);
        m_xCpuStart = XServerCpuNs();
        m_cpuStart = ProcessCpuNs();
        m_execute->click();
    }

    int m_runs;
    bool m_preview;
    int m_done = 0;
    QWidget* m_window = nullptr;
    QPushButton* m_execute = nullptr;
    long long m_cpuStart = 0;
    long long m_cpuNs = 0;
    long long m_xCpuStart = 0;
    long long m_xCpuNs = 0;
    QString m_status;
    std::array<QString, 2> m_lines;  // the run status line's last two texts
};

// console_bench --console-run PROGRAM.rmc RUNS [preview]: the console on COM1 ($KORVALA_COM1).
int ConsoleRun(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    RefuseMessageBoxes("console_bench");
    const QString program = QString::fromLocal8Bit(argv[2]);
    SetFileDialogHandler([program](const FileDialogRequest&) -> std::optional<QString> { return program; });
    RunDriver driver(std::atoi(argv[3]), argc == 5 && std::strcmp(argv[4], "preview") == 0);
    QTimer::singleShot(0, &driver, &RunDriver::WaitForWindow);
    CConsoleApp app;
    app.Run();
    std::printf("cpu_ns %lld\nx_cpu_ns %lld\nstatus %s\n", driver.CpuNs(), driver.XCpuNs(),
                driver.Status().toUtf8().constData());
    return 0;
}

// console_bench --console-window close|memory: the console as the program starts it, with
// its Chinese font and Qt's translations.
int ConsoleWindow(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    RefuseMessageBoxes("console_bench");
    desktop::PrepareChineseDesktop(application, QStringLiteral("korvala"));
    WindowProbe probe(argv[2]);
    CConsoleApp app;
    return app.Run();
}

// ---- the measuring side --------------------------------------------------------------------

std::string Rest(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key + " ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 1;
    return text.substr(from, text.find('\n', from) - from);
}

struct Options {
    int groups = 100;
    int runs = 5;
    int rounds = 3;
    int starts = 10;
    double paceMs = 5;  // the paced mode's pause before each acknowledgement; 0: flat out only
    bool preview = false;
    std::string consoleUnder;  // a command (and its arguments) the console runs under
    bool offscreen = false;
};

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](int& value) {
            if (i + 1 < argc)
                value = std::max(1, std::atoi(argv[++i]));
        };
        if (a == "--groups")
            next(o.groups);
        else if (a == "--runs")
            next(o.runs);
        else if (a == "--rounds")
            next(o.rounds);
        else if (a == "--starts")
            next(o.starts);
        else if (a == "--pace" && i + 1 < argc)
            o.paceMs = std::max(0.0, std::atof(argv[++i]));
        else if (a == "--preview")
            o.preview = true;
        else if (a == "--console-under" && i + 1 < argc)
            o.consoleUnder = argv[++i];
        else if (a == "--offscreen")
            o.offscreen = true;
        // Anything else (bench/run passes the benchmark library's flags to all) is ignored.
    }
    o.groups = std::min(o.groups, 100);
    return o;
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// The three responders of one mode, each over all rounds.
struct Responders {
    Responder raw{"raw termios responder"};
    Responder echo{"bare QSerialPort echo"};
    Responder console{"console window"};
    std::string lastStatus;  // the console's run status line, last two texts

    std::array<const Responder*, 3> All() const { return {&raw, &echo, &console}; }
    bool Failed() const { return !raw.failure.empty() || !echo.failure.empty() || !console.failure.empty(); }
    int Frames() const { return raw.frames + echo.frames + console.frames; }
    int Differing() const { return raw.differing + echo.differing + console.differing; }
};

// The console's process: --console-run, under the profiler that --console-under names.
std::vector<std::string> ConsoleCommand(const Options& o, const std::string& self, const std::string& runs)
{
    return Under(o.consoleUnder,
                 {self, "--console-run", "bench.rmc", runs, o.preview ? "preview" : "window"});
}

// Every responder in a fresh process for each of the rounds, the peer acknowledging each frame
// `paceUs` after it is complete; `xvfb` is the X server whose CPU the console run reports.
Responders RunResponders(const Options& o, const std::vector<Bytes>& frames, const std::string& self,
                         long long paceUs, pid_t xvfb)
{
    Responders all;
    for (int round = 0; round < o.rounds; ++round) {
        for (Responder* r : {&all.raw, &all.echo, &all.console}) {
            Pty line;
            Child child;
            const std::string runs = std::to_string(o.runs);
            if (r == &all.raw)
                child = Spawn({KORVALA_BENCH_BARE, "raw", line.path, "frames.bin", runs});
            else if (r == &all.echo)
                child = Spawn({KORVALA_BENCH_BARE, "echo", line.path, "frames.bin", runs});
            else
                child = Spawn(ConsoleCommand(o, self, runs),
                              {{"KORVALA_COM1", line.path}, {"KORVALA_BENCH_X", std::to_string(xvfb)}});
            // A profiler around the console takes its time to start it.
            const std::optional<std::string> out =
                r->Round(child, line.master, frames, o.runs, o.consoleUnder.empty() ? 20000 : 600000, paceUs);
            if (!out)
                continue;
            r->xCpuNs += std::max(0LL, Field(*out, "x_cpu_ns"));
            if (r == &all.console)
                all.lastStatus = Rest(*out, "status");
        }
    }
    return all;
}

void PrintResponders(const Responders& all)
{
    std::printf("acknowledgement -> next frame, microseconds\n");
    std::printf("  %-24s %6s %9s %9s %9s   %s\n", "", "n", "p50", "p90", "p99", "CPU per group");
    for (const Responder* r : all.All()) {
        if (!r->failure.empty()) {
            std::printf("  %-24s FAILED: %s\n", r->name, r->failure.c_str());
            continue;
        }
        const double cpuUs = r->CpuUsPerGroup();
        std::printf("  %-24s %6zu %9.1f %9.1f %9.1f   %6.1f us = %.3f %% of the %.1f ms wire time\n", r->name,
                    r->latencyUs.size(), r->P(0.5), r->P(0.9), r->P(0.99), cpuUs, r->CpuShareOfWire(),
                    kWireMs);
    }
    if (all.console.failure.empty() && all.console.xCpuNs > 0)
        std::printf("  %-24s %6s %9s %9s %9s   %6.1f us = %.3f %% (the X server, while the console ran)\n",
                    "", "", "", "", "", all.console.XCpuUsPerGroup(),
                    all.console.XCpuUsPerGroup() / (kWireMs * 10));
}

int Measure(const Options& o, const std::string& self)
{
    const std::string pinned = PinToOneCore();
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("korvala-console-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    std::filesystem::copy_file(KORVALA_CAR_BMP, work / "car.bmp");
    const std::vector<Bytes> frames = MakeProgram(o.groups, "bench");
    WriteFile("frames.bin", frames);

    std::string platform = "offscreen";
    pid_t xvfb = -1;
    if (!o.offscreen && OnPath("Xvfb")) {
        std::string display;
        xvfb = StartXvfb(display);
        if (xvfb > 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            platform = "xcb";
            std::printf("console_bench: windows on Xvfb %s\n", display.c_str());
        }
    }
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directory(work / "runtime");
        std::filesystem::permissions(work / "runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    }
    if (platform == "offscreen")
        std::printf("console_bench: windows on the offscreen platform\n");
    std::printf("console_bench: %s\n", pinned.c_str());
    std::printf(
        "console_bench: %d rounds of %d program runs per responder, %d groups x %d steps (%zu-byte "
        "frames)%s\n",
        o.rounds, o.runs, o.groups, kSteps, frames.front().size(),
        o.preview ? ", the console with its route preview open" : "");
    std::fflush(stdout);

    Responders flat = RunResponders(o, frames, self, 0, xvfb);
    std::printf("\nflat out: each frame acknowledged the moment it is complete\n");
    PrintResponders(flat);
    if (!flat.Failed()) {
        const double c50 = flat.console.P(0.5), e50 = flat.echo.P(0.5), r50 = flat.raw.P(0.5);
        const double c90 = flat.console.P(0.9), e90 = flat.echo.P(0.9);
        const double cpuShare = flat.console.CpuShareOfWire();
        std::printf(
            "ratios: console/echo p50 %.2fx (goal <= 1.3: %s), console/raw p50 %.2fx (goal <= 2: %s), "
            "console/echo p90 %.2fx (goal <= 2: %s)\n",
            c50 / e50, Verdict(c50 <= 1.3 * e50), c50 / r50, Verdict(c50 <= 2 * r50), c90 / e90,
            Verdict(c90 <= 2 * e90));
        std::printf("console CPU per group: %.3f %% of wire time (goal <= 0.25 %%: %s)\n", cpuShare,
                    Verdict(cpuShare <= 0.25));
    }

    std::optional<Responders> paced;
    if (o.paceMs > 0) {
        // A paint per group, and the X server's share of it on a core of its own.
        const int xCore = xvfb > 0 ? PinBesideOrApart(xvfb, true) : -1;
        paced = RunResponders(o, frames, self, std::llround(o.paceMs * 1000), xvfb);
        if (xvfb > 0)
            PinBesideOrApart(xvfb, false);
        std::printf("\npaced: each frame acknowledged %.1f ms after it is complete, %s\n", o.paceMs,
                    xCore >= 0 ? ("the X server on CPU " + std::to_string(xCore)).c_str()
                               : "the X server not on a core of its own");
        PrintResponders(*paced);
        if (!paced->Failed()) {
            const double c50 = paced->console.P(0.5), e50 = paced->echo.P(0.5), r50 = paced->raw.P(0.5);
            const double c90 = paced->console.P(0.9), e90 = paced->echo.P(0.9);
            const double cpuShare = paced->console.CpuShareOfWire();
            std::printf(
                "paced ratios: console/echo p50 %.2fx (goal <= 1.5: %s), console/raw p50 %.2fx, "
                "console/echo p90 %.2fx\n",
                c50 / e50, Verdict(c50 <= 1.5 * e50), c50 / r50, c90 / e90);
            std::printf("paced console CPU per group: %.3f %% of wire time (goal <= 0.5 %%: %s)\n", cpuShare,
                        Verdict(cpuShare <= 0.5));
        }
    }

    int differing = flat.Differing() + (paced ? paced->Differing() : 0);
    std::printf("\nframes checked on the wire: %d, differing from the program's encoding: %d\n",
                flat.Frames() + (paced ? paced->Frames() : 0), differing);
    // The last group's line, then the end of the run.
    const std::string expectedStatus =
        "正在执行第 " + std::to_string(o.groups) + " 项：巡逻" + std::to_string(o.groups) + " | 执行完毕";
    bool statusWrong = false;
    for (const Responders* r : {&flat, paced ? &*paced : nullptr}) {
        if (!r)
            continue;
        std::printf("console run status%s, last two lines: \"%s\" (%s)\n", r == &flat ? "" : " (paced)",
                    r->lastStatus.c_str(), r->lastStatus == expectedStatus ? "as expected" : "UNEXPECTED");
        statusWrong = statusWrong || r->lastStatus != expectedStatus;
    }

    // Memory first: it also tells which family the console's font resolved to and its size. Two
    // yardsticks: a bare window as small as its one label, and one as large as the console's,
    // which has to fill as many pixels and hold as large a window buffer.
    enum { kConsole, kBare, kBareSized, kWindows };
    const char* const windowName[kWindows] = {"console", "bare Qt window", "bare Qt window, console's size"};
    std::array<std::vector<double>, kWindows> kb, closeMs, startMs;
    std::string family, width, height;
    const auto windowArgs = [&](int which, const char* mode) {
        if (which == kConsole)
            return std::vector<std::string>{self, "--console-window", mode};
        std::vector<std::string> args{KORVALA_BENCH_BARE, "window", mode, family,
                                      std::to_string(kFontPixels)};
        if (which == kBareSized)
            args.insert(args.end(), {width, height});
        return args;
    };
    for (int i = 0; i < 3; ++i) {
        for (int which = 0; which < kWindows; ++which) {
            Child c = Spawn(windowArgs(which, "memory"));
            const std::string out = Finish(c);
            kb[which].push_back(static_cast<double>(Field(out, "rss_kb")));
            if (which == kConsole) {
                family = Rest(out, "family");
                std::istringstream size(Rest(out, "size"));
                size >> width >> height;
            }
        }
    }
    for (int i = 0; i < o.starts; ++i) {
        for (int which = 0; which < kWindows; ++which) {
            const long long started = MonotonicNs();
            Child c = Spawn(windowArgs(which, "close"));
            std::string line;
            char ch;
            while (::read(c.out, &ch, 1) == 1 && ch != '\n')
                line += ch;
            Finish(c);
            const long long ended = MonotonicNs();
            const long long appeared = Field(line, "appeared_ns");
            if (appeared <= 0)
                continue;
            closeMs[which].push_back((ended - appeared) / 1e6);
            startMs[which].push_back((appeared - started) / 1e6);
        }
    }
    std::printf("\nthe console (%s x %s pixels, %s) next to bare Qt windows in the same font:\n",
                width.c_str(), height.c_str(), family.c_str());
    std::printf("  %-32s %14s %14s %14s\n", "", "start, ms", "close, ms", "memory, MB");
    for (int which = 0; which < kWindows; ++which)
        std::printf("  %-32s %14.1f %14.1f %14.1f\n", windowName[which], Median(startMs[which]),
                    Median(closeMs[which]), Median(kb[which]) / 1024);
    std::printf(
        "  (start: until the window appears; close: from then until the process has ended, when\n"
        "   closed the moment it appears; memory: resident once shown; medians of %d, %d and 3)\n",
        o.starts, o.starts);
    const double cc = Median(closeMs[kConsole]), cm = Median(kb[kConsole]) / 1024;
    for (int which : {kBare, kBareSized}) {
        const double bc = Median(closeMs[which]), bm = Median(kb[which]) / 1024;
        std::printf("against the %s: close %.2fx (goal <= 1.5: %s), memory %+.1f MB (goal <= +5 MB: %s)\n",
                    windowName[which], cc / bc, Verdict(cc <= 1.5 * bc), cm - bm, Verdict(cm - bm <= 5));
    }

    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    const bool failed = flat.Failed() || (paced && paced->Failed()) || differing != 0 || statusWrong;
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--console-run" && (argc == 4 || argc == 5))
        return ConsoleRun(argc, argv);
    if (mode == "--console-window" && argc == 3)
        return ConsoleWindow(argc, argv);
    return Measure(ParseOptions(argc, argv), std::filesystem::read_symlink("/proc/self/exe").string());
}
