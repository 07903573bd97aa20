// The 驾驶 window on the serial line, with real key events: XTEST presses and releases a
// key under a private Xvfb while this process plays the car on a pseudo-terminal.
//  - key press -> first byte of the step frame, key release -> first byte of the abort frame;
//  - while the key is held, the car's answer -> first byte of the next step: the idle gap on
//    the line between two steps, whose goal is the answer's wire time plus 1 ms;
//  - each press is held past the X server's repeat delay (1.5 s by default, the server's
//    auto-repeat on), and every abort frame that comes while a key is held is counted: a
//    held key is one stream of steps, the goal none;
//  - in the same run, the raw termios responder (answer -> next frame) as the yardstick of
//    what any process on this machine takes to react to a byte.
// Every process is pinned to one core.
//
//   drive_bench [--presses N] [--steps S] [--hold MS]
#include <signal.h>

#include <QApplication>
#include <QComboBox>
#include <QShortcut>
#include <QTimer>

#include <cstring>

#include "bench_support.h"
#include "console/consoleapp.h"
#include "console/consoledlg.h"
#include "console/drivewindow.h"
#include "console/seams.h"
#include "console/winapp.h"
#include "res/resource.h"
#include "tests/support/xkeys.h"

namespace {

using namespace bench;

// The car's answer, 4 bytes at 19200 8N1.
constexpr double kAnswerWireMs = 4 * 10 * 1000.0 / 19200;
const Bytes kStep = {0x55, char(0xAA), 0x04, 0x00, 0x01,
                     0x00, char(0xC8), 0x00, 0x37, char(0xFF)};  // 向前 200 ms

// ---- the console's process ---------------------------------------------------------------

// drive_bench --console: the console on COM1 ($KORVALA_COM1) with its 驾驶 window open and
// holding the keyboard; prints "ready" then.
int Console(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "drive_bench: the console showed a message: %s\n", qPrintable(r.text));
        std::_Exit(3);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        auto* console = qobject_cast<CConsoleDlg*>(AfxGetMainWnd());
        if (!console || !console->isVisible())
            return;
        if (!console->DriveWindow()) {
            // COM1 chosen from the port list, as the operator chooses it.
            auto* ports = console->findChild<QComboBox*>(QString::number(IDC_PORT_LIST));
            ports->setCurrentIndex(0);
            Q_EMIT ports->activated(0);
            // Ctrl+D, as the operator opens it.
            for (QShortcut* s : console->findChildren<QShortcut*>())
                if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_D))
                    Q_EMIT s->activated();
            return;
        }
        CDriveWindow* drive = console->DriveWindow();
        drive->activateWindow();
        drive->setFocus();
        if (!drive->isActiveWindow())
            return;
        poll.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    poll.start(20);
    CConsoleApp app;
    return app.Run();
}

// ---- the car's side ------------------------------------------------------------------------

// One frame from the console: its bytes, and when its first byte was seen (-1 on a timeout).
struct Frame {
    Bytes bytes;
    long long first = -1;
};

Frame ReadFrame(int master, int timeoutMs)
{
    Frame f;
    while (f.bytes.size() < kStep.size()) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            f.first = -1;
            return f;
        }
        char buffer[64];
        const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, kStep.size() - f.bytes.size()));
        if (n <= 0)
            continue;
        if (f.first < 0)
            f.first = MonotonicNs();
        f.bytes.insert(f.bytes.end(), buffer, buffer + n);
    }
    return f;
}

// Reads until `frame` has come whole; the time its first byte was seen, or -1 on a timeout
// or other bytes. An abort frame before it is counted in `aborts` and answered, as the car
// answers it.
long long AwaitFrame(int master, const Bytes& frame, int* aborts = nullptr, int timeoutMs = 3000)
{
    for (;;) {
        const Frame f = ReadFrame(master, timeoutMs);
        if (f.first < 0)
            return -1;
        if (aborts && f.bytes == kAbortFrame && frame != kAbortFrame) {
            ++*aborts;
            if (::write(master, kAck, sizeof kAck) != sizeof kAck)
                return -1;
            continue;
        }
        return f.bytes == frame ? f.first : -1;
    }
}

// Waits `ms` while the key is held, as the car takes the step's time: an abort frame that
// comes meanwhile is counted and answered; a step the console sends unasked is one more to answer.
bool HoldFor(int master, int ms, int* aborts, int* unasked)
{
    const long long until = MonotonicNs() + ms * 1000000LL;
    for (long long now = MonotonicNs(); now < until; now = MonotonicNs()) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>((until - now) / 1000000) + 1) <= 0)
            continue;
        const Frame f = ReadFrame(master, 3000);
        if (f.bytes == kAbortFrame) {
            ++*aborts;
            if (::write(master, kAck, sizeof kAck) != sizeof kAck)
                return false;
        } else if (f.bytes == kStep) {
            ++*unasked;
        } else {
            return false;
        }
    }
    return true;
}

void Answer(int master)
{
    if (::write(master, kAck, sizeof kAck) != sizeof kAck)
        std::fprintf(stderr, "drive_bench: the answer could not be written\n");
}

// Takes whatever comes within `ms`.
void Drain(int master, int ms)
{
    char buffer[256];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0 && ::read(master, buffer, sizeof buffer) > 0) {
    }
}

void Row(const char* name, const std::vector<double>& us)
{
    std::printf("  %-42s %6zu %9.1f %9.1f %9.1f %9.1f\n", name, us.size(), Percentile(us, 0.5),
                Percentile(us, 0.9), Percentile(us, 0.99),
                us.empty() ? 0.0 : *std::max_element(us.begin(), us.end()));
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

int Measure(int presses, int steps, int holdMs, const std::string& self)
{
    std::printf("drive_bench: %s\n", PinToOneCore().c_str());
    if (!OnPath("Xvfb")) {
        std::fprintf(stderr, "drive_bench: needs Xvfb (package xvfb) for real key events\n");
        return 2;
    }
    std::string display;
    const pid_t xvfb = StartXvfb(display);
    if (xvfb < 0) {
        std::fprintf(stderr, "drive_bench: Xvfb did not start\n");
        return 2;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    int status = 0;

    // The yardstick: the raw termios responder sends the step frames, one per answer.
    std::vector<double> rawUs;
    {
        Pty line;
        const std::vector<Bytes> frames(static_cast<std::size_t>(steps), kStep);
        FILE* f = std::fopen("drive_frames.bin", "wb");
        for (const Bytes& b : frames)
            std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        Child raw =
            Spawn({KORVALA_BENCH_BARE, "raw", line.path, "drive_frames.bin", std::to_string(presses)});
        const Served s = Serve(line.master, frames, presses, 10000);
        Finish(raw);
        std::remove("drive_frames.bin");
        if (!s.error.empty()) {
            std::fprintf(stderr, "drive_bench: raw termios responder: %s\n", s.error.c_str());
            status = 1;
        }
        rawUs = s.latencyUs;
    }

    std::vector<double> pressUs, releaseUs, gapUs;
    Pty line;
    Child console = Spawn({self, "--console"}, {{"KORVALA_COM1", line.path}});
    std::string ready;
    for (char ch; ready.find("ready") == std::string::npos && ::read(console.out, &ch, 1) == 1;)
        ready += ch;
    CXKeys keys;
    int abortsHeld = 0;
    int unasked = 0;
    // The server's auto-repeat as on a desktop: 660 ms, then 25 repeats a second.
    if (ready.find("ready") == std::string::npos || !keys.Open(display) || !keys.SetAutoRepeat(660, 40)) {
        std::fprintf(stderr, "drive_bench: the console's 驾驶 window or XTEST did not come up\n");
        status = 1;
    } else {
        for (int i = 0; i < presses && status == 0; ++i) {
            long long t0 = MonotonicNs();
            keys.Key("i", true);
            long long first = AwaitFrame(line.master, kStep);
            if (first < 0) {
                std::fprintf(stderr, "drive_bench: no step frame after press %d\n", i + 1);
                status = 1;
                break;
            }
            pressUs.push_back((first - t0) / 1000.0);
            // The car takes its time on each step, so that the key is held past the repeat delay.
            const int pace = holdMs / steps;
            for (int s = 1; s < steps; ++s) {
                if (!HoldFor(line.master, pace, &abortsHeld, &unasked)) {
                    std::fprintf(stderr, "drive_bench: other bytes than frames while the key was held\n");
                    status = 1;
                    break;
                }
                const long long answered = MonotonicNs();
                Answer(line.master);
                first = AwaitFrame(line.master, kStep, &abortsHeld);
                if (first < 0) {
                    std::fprintf(stderr, "drive_bench: no next step after an answer\n");
                    status = 1;
                    break;
                }
                gapUs.push_back((first - answered) / 1000.0);
            }
            if (status != 0)
                break;
            if (!HoldFor(line.master, pace, &abortsHeld, &unasked)) {
                std::fprintf(stderr, "drive_bench: other bytes than frames while the key was held\n");
                status = 1;
                break;
            }
            t0 = MonotonicNs();
            keys.Key("i", false);
            first = AwaitFrame(line.master, kAbortFrame);
            if (first < 0) {
                std::fprintf(stderr, "drive_bench: no abort frame after release %d\n", i + 1);
                status = 1;
                break;
            }
            releaseUs.push_back((first - t0) / 1000.0);
            Answer(line.master);  // the abort's own answer
            Drain(line.master, 30);
        }
    }
    ::kill(console.pid, SIGTERM);
    Finish(console);
    keys.Close();
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);

    std::printf(
        "\n  microseconds                                    n       p50       p90       p99       max\n");
    Row("key press -> first byte of the step frame", pressUs);
    Row("key release -> first byte of the abort frame", releaseUs);
    Row("held key: answer -> first byte of next step", gapUs);
    Row("raw termios responder: answer -> next frame", rawUs);
    const double gapGoalUs = (kAnswerWireMs + 1) * 1000;
    std::printf("press p50 %.2f ms (goal <= 2 ms: %s), release p50 %.2f ms (goal <= 2 ms: %s)\n",
                Percentile(pressUs, 0.5) / 1000, Verdict(Percentile(pressUs, 0.5) <= 2000),
                Percentile(releaseUs, 0.5) / 1000, Verdict(Percentile(releaseUs, 0.5) <= 2000));
    std::printf("gap between steps p90 %.2f ms (goal <= answer's wire time %.2f ms + 1 ms: %s)\n",
                Percentile(gapUs, 0.9) / 1000, kAnswerWireMs, Verdict(Percentile(gapUs, 0.9) <= gapGoalUs));
    std::printf("aborts while a key was held %d, steps sent unasked %d, in %zu holds of %d ms (goal 0: %s)\n",
                abortsHeld, unasked, releaseUs.size(), holdMs, Verdict(abortsHeld == 0 && unasked == 0));
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--console") == 0)
        return Console(argc, argv);
    int presses = 50;
    int steps = 20;
    int holdMs = 1500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--presses") == 0)
            presses = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = std::max(2, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--hold") == 0)
            holdMs = std::max(0, std::atoi(argv[i + 1]));
    }
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 2;
    return Measure(presses, steps, holdMs, self);
}
