// The stop key against a class of cars, from the key press: the console (its 车队 window
// opened on a roster of N cars, N = 1, 10 and 30 by default) with every car mid-run, each car a
// pseudo-terminal whose far end a child process plays (a thread for each car, every frame
// answered PACE ms after it came); then F12 to the console's window, and the time from just
// before the key to the last car's abort frame read on its line, CLOCK_MONOTONIC on both
// sides. Where the time goes: the key reaching the application's event filters, the stop's
// action (中止: the fleet's StopAll posting each car's abort to its car's thread) returning, the
// first car's abort frame read, the last car's.
//
//   stopkey_bench [--cars 1,10,30] [--trials T] [--lead MS] [--groups G] [--pace MS] [--offscreen]
//
// T presses of each delivery per class, taken in turn: at once through the window system's key
// path (QTest on the platform window: the shortcut override, the event filters, the stop key);
// posted to the focused widget, where it waits behind what the event loop already holds; and,
// under a private Xvfb (when there is one, and not --offscreen), a real key pressed by XTEST.
// The key comes LEAD ms after the start went (Go). Exits 1 when a car was not mid-run at a
// press, gets no abort frame after it, is sent a group frame after its abort frame, a run ends
// otherwise than aborted (or, for a key that waited, completed), or the cars do not get going.
#include <errno.h>
#include <signal.h>
#include <time.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QtTest/QTest>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "bench_cars.h"
#include "bench_console.h"
#include "bench_program.h"
#include "console/consoleapp.h"
#include "console/consoledlg.h"
#include "console/fleetwindow.h"
#include "fleet/fleet.h"
#include "link/portsettings.h"
#include "tests/support/xkeys.h"

namespace {

using namespace bench;

struct Options {
    std::vector<int> counts = {1, 10, 30};
    int trials = 20;  // presses per class and delivery
    int leadMs = 60;
    int groups = 100;
    double paceMs = 3;
    bool offscreen = false;
};

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--offscreen") {
            o.offscreen = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const char* value = argv[++i];
        if (option == "--cars") {
            o.counts.clear();
            std::stringstream in(value);
            for (std::string item; std::getline(in, item, ',');)
                if (std::atoi(item.c_str()) > 0)
                    o.counts.push_back(std::atoi(item.c_str()));
        } else if (option == "--trials") {
            o.trials = std::max(1, std::atoi(value));
        } else if (option == "--lead") {
            o.leadMs = std::max(0, std::atoi(value));
        } else if (option == "--groups") {
            o.groups = std::clamp(std::atoi(value), 3, kProgramSlots);
        } else if (option == "--pace") {
            o.paceMs = std::max(0.0, std::atof(value));
        }
        // Anything else (bench/run passes the benchmark library's flags to all) is ignored.
    }
    return o;
}

// Notes when the stop key's press first reaches the application's event filters: installed
// after the console's own stop key, it is asked first.
class KeySeen : public QObject {
public:
    KeySeen() { qApp->installEventFilter(this); }
    ~KeySeen() override { qApp->removeEventFilter(this); }
    long long at = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (at < 0 && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12)
            at = MonotonicNs();
        return false;
    }
};

enum class Delivery {
    AtOnce,  // through the window system's key path at once (QTest on the platform window)
    Posted,  // posted to the focused widget: behind what the event loop already holds
    XTest,   // a real key: XTEST into the private Xvfb the console runs on
};

const char* Name(Delivery d)
{
    return d == Delivery::AtOnce ? "at once" : d == Delivery::Posted ? "posted" : "XTEST";
}

// One press of the stop key: when it began, reached the filters and the stop's action returned.
struct Press {
    Delivery delivery = Delivery::AtOnce;
    long long startNs = 0;  // just before 全部执行
    long long keyNs = 0;
    long long filteredNs = -1;
    long long stoppedNs = -1;
    int completed = 0;  // cars whose run had ended as completed before the stop reached them
};

// What the console's fleet says of the current roster's runs.
class Runs : public QObject {
public:
    explicit Runs(fleet::CFleet& fleet)
    {
        connect(&fleet, &fleet::CFleet::RunEnded, this,
                [this](fleet::CarId car, RunEnd why) { m_ended[car] = why; });
        connect(&fleet, &fleet::CFleet::Failure, this,
                [this](fleet::CarId, CommError::Reason, const QString& message) {
                    m_error = message.toStdString();
                });
        // Connected after the 车队 window's own, which calls Go: heard once the cars have gone.
        connect(&fleet, &fleet::CFleet::StartPrepared, this, [this] { m_wentNs = MonotonicNs(); });
        connect(&fleet, &fleet::CFleet::ActionRefused, this,
                [this](fleet::CarId, const QString& message) { m_error = message.toStdString(); });
    }
    void Clear()
    {
        m_wentNs = -1;
        m_ended.clear();
    }
    // When the start went (Go returned), -1 before.
    long long WentNs() const { return m_wentNs; }
    std::size_t Ended() const { return m_ended.size(); }
    std::size_t EndedAs(RunEnd why) const
    {
        return static_cast<std::size_t>(
            std::count_if(m_ended.begin(), m_ended.end(), [&](const auto& e) { return e.second == why; }));
    }
    const std::string& Error() const { return m_error; }
    // How each run ended (RunEnd's values), for a failure's message.
    std::string Ends() const
    {
        std::string text;
        for (const auto& [car, why] : m_ended)
            text += " car " + std::to_string(car) + ": " + std::to_string(static_cast<int>(why));
        return text;
    }

private:
    long long m_wentNs = -1;
    std::map<fleet::CarId, RunEnd> m_ended;
    std::string m_error;
};

struct Figures {
    int cars = 0;
    Delivery delivery = Delivery::AtOnce;
    int completed = 0;             // runs that had ended as completed before the stop reached them
    std::vector<double> stopMs;    // key -> last car's abort frame read
    std::vector<double> filterMs;  // key -> the application's event filter
    std::vector<double> actionMs;  // key -> the stop's action returned (StopAll has posted every abort)
    std::vector<double> firstMs;   // key -> first car's abort frame read
    std::vector<double> spreadMs;  // first -> last car's abort frame read
    std::string error;
};

// `cars` lines from `lines` (the pseudo-terminals' paths), from `offset` on, on the console's
// 车队 window; `trials` runs of the console's program on every car for each of `deliveries`
// (taken in turn), each stopped by the key `leadMs` after the start went. The presses, in
// order. `keys`: XTEST's connection, for Delivery::XTest.
std::vector<Press> RunClass(CConsoleDlg& console, const std::vector<std::string>& paths, std::size_t offset,
                            int cars, int trials, const std::vector<Delivery>& deliveries, int leadMs,
                            long long paceNs, CXKeys* keys, std::string& error)
{
    QString roster = QStringLiteral("车队 基准\n");
    for (int i = 0; i < cars; ++i)
        roster +=
            QStringLiteral("车 车%1  端口 %2\n").arg(i + 1).arg(QString::fromStdString(paths[offset + i]));
    const QString file = QStringLiteral("class%1.txt").arg(cars);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(roster.toUtf8()) < 0) {
        error = "the roster could not be written";
        return {};
    }
    out.close();
    if (!console.OpenRoster(file) || console.FleetWindow()->Rows() != cars) {
        error = "the roster was refused";
        return {};
    }
    Runs runs(*console.Fleet());
    QAction* stop = console.WindowMenuAction("stop");
    Press* pressing = nullptr;
    // Connected after the console's own: runs once the stop has done its work.
    QObject::connect(stop, &QAction::triggered, &runs, [&] {
        if (pressing)
            pressing->stoppedNs = MonotonicNs();
    });
    std::vector<Press> presses;
    const int total = trials * static_cast<int>(deliveries.size());
    presses.reserve(static_cast<std::size_t>(total));
    for (int t = 0; t < total; ++t) {
        runs.Clear();
        const long long startNs = MonotonicNs();
        console.FleetWindow()->StartAll();
        if (!Until([&] { return runs.WentNs() >= 0 || !runs.Error().empty(); }, 30000) ||
            !runs.Error().empty()) {
            error = runs.Error().empty() ? "the cars did not get going" : runs.Error();
            return presses;
        }
        // The window hears of the cars' frames well after they went (what the cars' threads
        // tell it queues up, and one pass of the event loop may take longer than a run), so the
        // key's moment is counted from the start's, this thread asleep meanwhile; that every car
        // was mid-run then is checked on its line afterwards. What queued up meanwhile is what a
        // posted key waits behind.
        const long long keyAt = runs.WentNs() + leadMs * 1000000LL;
        const timespec at{static_cast<time_t>(keyAt / 1000000000), static_cast<long>(keyAt % 1000000000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        // The key goes to the console's window, as the operator presses it there.
        console.activateWindow();
        QApplication::setActiveWindow(&console);
        QWindow* window = console.windowHandle();
        KeySeen seen;
        const Delivery delivery = deliveries[static_cast<std::size_t>(t) % deliveries.size()];
        if (delivery == Delivery::XTest && !Until([&] { return console.isActiveWindow(); }, 5000)) {
            error = "the console's window did not get the X server's focus";
            return presses;
        }
        presses.push_back({delivery, startNs});
        pressing = &presses.back();
        pressing->keyNs = MonotonicNs();
        if (delivery == Delivery::XTest) {
            // The X server sends it to the focused window; Qt's connection reads it and the
            // event loop takes it in among the rest.
            keys->Key("F12", true);
            keys->Key("F12", false);
            Until([&] { return pressing->stoppedNs >= 0; }, 30000);
        } else if (delivery == Delivery::Posted) {
            // As a key from the X server waits for the event loop: behind what it already holds.
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &console;
            QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier));
            QCoreApplication::postEvent(focus,
                                        new QKeyEvent(QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier));
            Until([&] { return pressing->stoppedNs >= 0; }, 30000);
        } else {
            // Through the window system's key path at once: the shortcut override, the filters.
            QTest::keyPress(window, Qt::Key_F12);
            QTest::keyRelease(window, Qt::Key_F12);
        }
        pressing->filteredNs = seen.at;
        pressing = nullptr;
        if (presses.back().stoppedNs < 0) {
            error = "the key did not reach the stop";
            return presses;
        }
        // A key that waited may come to the stop only once a car has run its program to the end:
        // counted, and said with the figures. At once, every run ends as aborted.
        const bool ended = Until([&] { return runs.Ended() == static_cast<std::size_t>(cars); }, 30000);
        presses.back().completed = presses.back().delivery != Delivery::AtOnce
                                       ? static_cast<int>(runs.EndedAs(RunEnd::Completed))
                                       : 0;
        if (!ended || runs.EndedAs(RunEnd::Aborted) + static_cast<std::size_t>(presses.back().completed) !=
                          static_cast<std::size_t>(cars)) {
            error = "the key did not end every run as aborted (" + std::to_string(runs.Ended()) +
                    " ended:" + runs.Ends() + ")";
            return presses;
        }
        // The aborts' answers, before the next start opens the ports afresh.
        Pause(3 * static_cast<int>(paceNs / 1000000) + 20);
    }
    return presses;
}

double Ms(long long fromNs, long long toNs)
{
    return (toNs - fromNs) / 1e6;
}

void Row(const char* name, const std::vector<double>& ms)
{
    std::printf("    %-56s %9.3f %9.3f %9.3f\n", name, Percentile(ms, 0.5), Percentile(ms, 0.99),
                Percentile(ms, 1));
}

int Measure(const Options& o, int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("korvala-stopkey-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work / "runtime");
    std::filesystem::permissions(work / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::current_path(work);
    // A home of its own: no port or folder chosen before, no examples offered.
    ::setenv("HOME", work.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    // Under a private Xvfb where there is one, so that a real key can be pressed too.
    std::string display;
    const pid_t xvfb = !o.offscreen && OnPath("Xvfb") ? StartXvfb(display) : -1;
    if (xvfb > 0)
        ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", xvfb > 0 ? "xcb" : "offscreen", 1);
    std::vector<Delivery> deliveries = {Delivery::AtOnce, Delivery::Posted};
    CXKeys keys;
    if (xvfb > 0 && keys.Open(display))
        deliveries.push_back(Delivery::XTest);
    const long long paceNs = std::llround(o.paceMs * 1e6);

    // Every line of every class, and the child playing them, before the application starts its
    // threads.
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<CarLine> lines;
    std::vector<std::string> paths;
    for (int cars : o.counts)
        for (int i = 0; i < cars; ++i) {
            ptys.push_back(std::make_unique<Pty>());
            if (ptys.back()->path.empty()) {
                std::fprintf(stderr, "stopkey_bench: no pseudo-terminal\n");
                return 2;
            }
            lines.push_back({ptys.back()->master});
            paths.push_back(ptys.back()->path);
        }
    Cars served(lines, paceNs);
    if (!served.Started()) {
        std::fprintf(stderr, "stopkey_bench: the cars could not be started\n");
        return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    RefuseMessageBoxes("stopkey_bench");
    QSettings(PortSettingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("console/examplesOffered"), true);
    std::filesystem::copy_file(KORVALA_CAR_BMP, work / "car.bmp");

    std::vector<Figures> all;
    std::vector<std::vector<Press>> pressed;
    std::string error;
    {
        CConsoleApp app;
        CConsoleDlg console;
        app.m_pMainWnd = &console;
        if (!console.Create()) {
            std::fprintf(stderr, "stopkey_bench: the console did not open\n");
            return 2;
        }
        console.show();
        // The console made its lists (which reset the store): the program goes in after them.
        const std::vector<Bytes> frames = MakeProgram(o.groups, "bench");
        std::printf(
            "stopkey_bench: the console on %s; %d groups x %d steps a run, each frame "
            "answered %.1f ms after it came; F12 %d ms after the start went, %d "
            "presses per class and delivery\n",
            xvfb > 0 ? ("Xvfb " + display).c_str() : "the offscreen platform", o.groups, kSteps, o.paceMs,
            o.leadMs, o.trials);
        std::fflush(stdout);
        std::size_t offset = 0;
        for (int cars : o.counts) {
            pressed.push_back(
                RunClass(console, paths, offset, cars, o.trials, deliveries, o.leadMs, paceNs, &keys, error));
            offset += static_cast<std::size_t>(cars);
            if (!error.empty()) {
                std::fprintf(stderr, "stopkey_bench: %d cars: %s\n", cars, error.c_str());
                break;
            }
        }
    }

    keys.Close();
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    const std::vector<std::vector<Seen>> byCar = served.Finish(lines.size());
    int status = error.empty() ? 0 : 1;
    std::size_t offset = 0;
    for (std::size_t c = 0; c < pressed.size(); ++c) {
        for (const Delivery delivery : deliveries) {
            Figures f;
            f.cars = o.counts[c];
            f.delivery = delivery;
            const std::vector<Press>& presses = pressed[c];
            for (std::size_t i = 0; i < presses.size() && f.error.empty(); ++i) {
                const Press& p = presses[i];
                if (p.delivery != delivery)
                    continue;
                const long long next = i + 1 < presses.size() ? presses[i + 1].startNs : LLONG_MAX;
                long long first = -1, last = -1;
                for (int car = 0; car < f.cars && f.error.empty(); ++car) {
                    const std::vector<Seen>& frames = byCar[offset + static_cast<std::size_t>(car)];
                    const long long at = FirstAbortAfter(frames, p.keyNs);
                    // Mid-run at the press: some of its groups had reached it, not all.
                    const auto before = std::count_if(frames.begin(), frames.end(), [&](const Seen& s) {
                        return !s.abort && s.arrivedNs >= p.startNs && s.arrivedNs < p.keyNs;
                    });
                    // Nothing moves after the stop: no group frame after the abort until the next start.
                    const bool after = std::any_of(frames.begin(), frames.end(), [&](const Seen& s) {
                        return !s.abort && at >= 0 && s.arrivedNs > at && s.arrivedNs < next;
                    });
                    const std::string which =
                        "car " + std::to_string(car + 1) + ", press " + std::to_string(i + 1);
                    if (before < 1 || before >= o.groups)
                        f.error = which + ": not mid-run at the press (" + std::to_string(before) +
                                  " groups before it)";
                    else if (at < 0)
                        f.error = which + ": no abort frame after the press";
                    else if (after)
                        f.error = which + ": a group frame after the abort frame";
                    first = first < 0 ? at : std::min(first, at);
                    last = std::max(last, at);
                }
                if (!f.error.empty())
                    break;
                f.stopMs.push_back(Ms(p.keyNs, last));
                f.firstMs.push_back(Ms(p.keyNs, first));
                f.spreadMs.push_back(Ms(first, last));
                if (p.filteredNs >= 0)
                    f.filterMs.push_back(Ms(p.keyNs, p.filteredNs));
                f.actionMs.push_back(Ms(p.keyNs, p.stoppedNs));
                f.completed += p.completed;
            }
            all.push_back(std::move(f));
        }
        offset += static_cast<std::size_t>(o.counts[c]);
    }

    std::printf(
        "\n  cars  delivery  presses  key -> last car's abort frame read, ms      p50       p99       max   "
        "runs completed before the stop\n");
    for (const Figures& f : all) {
        if (!f.error.empty()) {
            std::printf("  %4d  %-8s  FAILED: %s\n", f.cars, Name(f.delivery), f.error.c_str());
            status = 1;
            continue;
        }
        if (f.stopMs.empty()) {
            std::printf("  %4d  %-8s  not measured: the class's presses ended early\n", f.cars,
                        Name(f.delivery));
            continue;
        }
        std::printf("  %4d  %-8s  %7zu %44.3f %9.3f %9.3f   %d\n", f.cars, Name(f.delivery), f.stopMs.size(),
                    Percentile(f.stopMs, 0.5), Percentile(f.stopMs, 0.99), Percentile(f.stopMs, 1),
                    f.completed);
    }
    std::printf(
        "\n  where the time goes, ms from just before the key press          p50       p99       max\n");
    for (const Figures& f : all) {
        if (!f.error.empty() || f.stopMs.empty())
            continue;
        std::printf("  %d cars, the key %s:\n", f.cars, Name(f.delivery));
        Row("the press reaches the application's event filters", f.filterMs);
        Row("the stop's action returned (StopAll posted every abort)", f.actionMs);
        Row("the first car's abort frame read on its line", f.firstMs);
        Row("the last car's abort frame read on its line", f.stopMs);
        Row("first -> last car's abort frame (ms between them)", f.spreadMs);
    }
    for (const Figures& f : all)
        if (f.cars == 30 && f.error.empty() && !f.stopMs.empty())
            std::printf("all-stop from the key at N = 30, %s: p99 %.3f ms (goal <= 5 ms: %s)\n",
                        Name(f.delivery), Percentile(f.stopMs, 0.99),
                        Percentile(f.stopMs, 0.99) <= 5 ? "met" : "NOT met");
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    return Measure(ParseOptions(argc, argv), argc, argv);
}
