// A class of cars, and the single car it is measured against, in one run:
//  - the fleet (each car's controller in a thread of its own) against N virtual cars on
//    pseudo-terminals that the benchmark plays in a child process, each answering PACE ms
//    after every frame, one program of GROUPS groups of 12 steps on every car: per car,
//    acknowledgement -> next frame (p50, p99), the fleet's CPU per group per car (this
//    process's; the cars are in the child), the resident memory each car adds, from the
//    all-stop call to the last car's abort frame, and the spread of the first frames'
//    arrival across the cars at a start;
//  - the same start over delaying bridges on 127.0.0.1 (one per car, each adding its own
//    delay, 20 to 200 ms, to each direction): the spread of the first frames' arrival at the
//    cars with every link checked before the start and the first frames held back by the
//    checks, and without (no check, nothing held back);
//  - one car on a pseudo-terminal, each responder in a process of its own: a raw termios
//    responder and a bare QSerialPort echo (console_bench_bare) next to the drive controller
//    alone (the loop korvala-send and the console drive), acknowledged PACE ms after each
//    frame: acknowledgement -> next frame and CPU per group, as a share of a frame's 28.1 ms
//    on the wire.
//
//   fleet_bench [--cars 1,10,30] [--groups 100] [--pace MS] [--trials T] [--bridged N]
//               [--bridge-trials T] [--rounds K] [--runs R] [--drive-under CMD]
//
// --bridged 0 leaves the bridges out, --rounds 0 the single car; --drive-under "perf record
// -g -o perf.data" starts the lone drive controller's process under that command.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cars.h"
#include "bench_program.h"
#include "bench_support.h"
#include "fleet/fleet.h"
#include "link/drivecontroller.h"

namespace {

using namespace bench;

// ---- the measuring side ----------------------------------------------------------------------

// A fleet of cars on the given ports, with what the benchmark follows of their runs.
class Class {
public:
    explicit Class(const std::vector<std::string>& ports)
    {
        for (std::size_t i = 0; i < ports.size(); ++i)
            m_ids.push_back(
                m_fleet.AddCar({QStringLiteral("车%1").arg(i + 1), QString::fromStdString(ports[i])}));
        QObject::connect(&m_fleet, &fleet::CFleet::GroupSent,
                         [this](fleet::CarId car, int index, qint64) { m_sent[car] = index; });
        QObject::connect(&m_fleet, &fleet::CFleet::RunEnded,
                         [this](fleet::CarId car, RunEnd why) { m_ended[car] = why; });
        QObject::connect(&m_fleet, &fleet::CFleet::Failure,
                         [this](fleet::CarId, CommError::Reason, const QString& message) {
                             m_error = message.toStdString();
                         });
        QObject::connect(&m_fleet, &fleet::CFleet::ActionRefused,
                         [this](fleet::CarId, const QString& message) { m_error = message.toStdString(); });
        QObject::connect(&m_fleet, &fleet::CFleet::StartPrepared,
                         [this](const std::vector<fleet::CarRefusal>& refused) {
                             m_prepared = true;
                             if (!refused.empty())
                                 m_error = refused.front().message.toStdString();
                         });
    }

    // Prepares a start of `program` on every car and goes; when it went (before Go), or -1.
    long long Start(const std::shared_ptr<const ProgramRecord>& program, fleet::CFleet::Leads leads)
    {
        m_sent.clear();
        m_ended.clear();
        m_prepared = false;
        std::vector<fleet::CarStart> chosen;
        for (fleet::CarId id : m_ids)
            chosen.push_back({id, program, 0});
        m_fleet.PrepareStart(chosen, leads);
        if (!Until([this] { return m_prepared; }, 30000)) {
            m_error = "the start was not prepared";
            return -1;
        }
        if (!m_error.empty())
            return -1;
        const long long at = MonotonicNs();
        m_fleet.Go();
        return at;
    }
    bool AllEnded(int ms)
    {
        return Until([this] { return m_ended.size() == m_ids.size() || !m_error.empty(); }, ms) &&
               m_error.empty();
    }
    bool EveryRunCompleted() const
    {
        return std::all_of(m_ended.begin(), m_ended.end(),
                           [](const auto& e) { return e.second == RunEnd::Completed; });
    }
    // Every car has sent group `index` (0: its first).
    bool AllSent(int index, int ms)
    {
        return Until(
            [&] {
                return m_sent.size() == m_ids.size() &&
                       std::all_of(m_sent.begin(), m_sent.end(),
                                   [&](const auto& s) { return s.second >= index; });
            },
            ms);
    }
    fleet::CFleet& Fleet() { return m_fleet; }
    // How the runs ended and where the cars got to, for a failure's message.
    std::string Ends() const
    {
        std::string text;
        for (fleet::CarId id : m_ids) {
            const auto sent = m_sent.find(id);
            const auto ended = m_ended.find(id);
            text += "car " + std::to_string(id) + " sent " +
                    (sent == m_sent.end() ? "none" : std::to_string(sent->second)) + ", " +
                    (ended == m_ended.end() ? "going"
                                            : "ended " + std::to_string(static_cast<int>(ended->second))) +
                    "; ";
        }
        return text;
    }
    std::string& Error() { return m_error; }

private:
    fleet::CFleet m_fleet;
    std::vector<fleet::CarId> m_ids;
    std::map<fleet::CarId, int> m_sent;
    std::map<fleet::CarId, RunEnd> m_ended;
    bool m_prepared = false;
    std::string m_error;
};

// Of each start at `startsAt[t]`: the spread of the first group frames' arrival across the
// cars, in ms.
std::vector<double> Spreads(const std::vector<std::vector<Seen>>& byCar,
                            const std::vector<long long>& startsAt)
{
    std::vector<double> spreads;
    for (long long from : startsAt) {
        long long first = -1, last = -1;
        for (const auto& frames : byCar)
            for (const Seen& s : frames)
                if (!s.abort && s.arrivedNs >= from) {
                    first = first < 0 ? s.arrivedNs : std::min(first, s.arrivedNs);
                    last = std::max(last, s.arrivedNs);
                    break;
                }
        if (first >= 0)
            spreads.push_back((last - first) / 1e6);
    }
    return spreads;
}

struct Figures {
    int cars = 0;
    std::vector<double> latencyUs;
    double cpuUsPerGroup = 0;
    std::vector<double> stopMs;
    std::vector<double> skewMs;
    double rssKbPerCar = 0;
    std::string error;
};

Figures MeasureClass(int cars, const std::shared_ptr<const ProgramRecord>& program, long long paceNs,
                     int trials)
{
    Figures f;
    f.cars = cars;
    const int groups = static_cast<int>(program->header.count);
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<CarLine> lines;
    std::vector<std::string> ports;
    for (int i = 0; i < cars; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        lines.push_back({ptys.back()->master});
        ports.push_back(ptys.back()->path);
    }
    Cars served(lines, paceNs);
    if (!served.Started()) {
        f.error = "the cars could not be started";
        return f;
    }

    const long rssBefore = ResidentKb();
    std::vector<long long> startAt, stopAt;
    {
        Class c(ports);
        // A whole run, every car at once: the latency and the CPU.
        const long long cpu0 = ProcessCpuNs();
        startAt.push_back(c.Start(program, fleet::CFleet::Leads::LastCheck));
        if (startAt.back() < 0 || !c.AllEnded(120000) || !c.EveryRunCompleted()) {
            f.error = c.Error().empty() ? "the run did not end as completed: " + c.Ends() : c.Error();
        } else {
            f.cpuUsPerGroup = (ProcessCpuNs() - cpu0) / 1000.0 / (cars * groups);
            f.rssKbPerCar = static_cast<double>(ResidentKb() - rssBefore) / cars;
        }
        // Starts and stops: each start's first frames, and 全部中止 once every car is going.
        for (int t = 0; t < trials && f.error.empty(); ++t) {
            startAt.push_back(c.Start(program, fleet::CFleet::Leads::LastCheck));
            if (startAt.back() < 0 || !c.AllSent(2, 30000)) {
                f.error = "the cars did not get going";
                break;
            }
            stopAt.push_back(MonotonicNs());
            c.Fleet().StopAll();
            if (!c.AllEnded(30000)) {
                f.error = "the stop did not end every run";
                break;
            }
            // The aborts' answers, before the next start opens the ports afresh.
            Pause(3 * static_cast<int>(paceNs / 1000000) + 20);
        }
    }
    const std::vector<std::vector<Seen>> byCar = served.Finish(static_cast<std::size_t>(cars));
    // Acknowledgement -> next frame: a group frame that came after a group frame's answer.
    for (const auto& frames : byCar) {
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (frames[i].abort || frames[i - 1].abort || frames[i - 1].ackedNs == 0)
                continue;
            // Not across a start: the first frame of a run answers no acknowledgement of its run.
            const bool across = std::any_of(startAt.begin(), startAt.end(), [&](long long at) {
                return at > frames[i - 1].arrivedNs && at <= frames[i].arrivedNs;
            });
            if (!across && frames[i].arrivedNs > frames[i - 1].ackedNs)
                f.latencyUs.push_back((frames[i].arrivedNs - frames[i - 1].ackedNs) / 1000.0);
        }
    }
    // The first start is the whole run's: the trials are the starts after it.
    f.skewMs = Spreads(byCar, std::vector<long long>(startAt.begin() + 1, startAt.end()));
    for (long long stop : stopAt) {
        long long lastAbort = -1;
        for (const auto& frames : byCar)
            lastAbort = std::max(lastAbort, FirstAbortAfter(frames, stop));
        if (lastAbort >= 0)
            f.stopMs.push_back((lastAbort - stop) / 1e6);
    }
    return f;
}

// A listening socket on 127.0.0.1 and its port, or -1.
int Listen(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return fd;
}

struct Bridged {
    std::vector<double> heldMs;    // the spread with every link checked and the first frames held back
    std::vector<double> unheldMs;  // with nothing held back
    std::string error;
};

// `cars` cars behind bridges adding 20 to 200 ms to each direction (spread evenly over the
// cars, in an order unlike theirs), `trials` starts held back after a check of every link, and
// as many with nothing held back.
Bridged MeasureBridged(int cars, const std::shared_ptr<const ProgramRecord>& program, long long paceNs,
                       int trials)
{
    Bridged b;
    std::vector<CarLine> lines;
    std::vector<std::string> ports;
    for (int i = 0; i < cars; ++i) {
        int port = 0;
        const int listener = Listen(&port);
        if (listener < 0) {
            b.error = "no socket on 127.0.0.1";
            return b;
        }
        const int slot = (i * 7) % cars;  // 7 shares no factor with the default counts
        const long long delayMs = cars == 1 ? 20 : 20 + 180LL * slot / (cars - 1);
        lines.push_back({-1, listener, delayMs * 1000000});
        ports.push_back("tcp://127.0.0.1:" + std::to_string(port));
    }
    Cars served(lines, paceNs);
    for (const CarLine& l : lines)
        ::close(l.listener);
    if (!served.Started()) {
        b.error = "the cars could not be started";
        return b;
    }
    std::vector<long long> held, unheld;
    for (const bool hold : {false, true}) {
        // A fleet of its own for each: the one that starts unheld has never checked a link.
        Class c(ports);
        std::vector<long long>& starts = hold ? held : unheld;
        for (int t = 0; t < trials && b.error.empty(); ++t) {
            starts.push_back(
                c.Start(program, hold ? fleet::CFleet::Leads::CheckNow : fleet::CFleet::Leads::LastCheck));
            // The slowest first frame is on the wire by then, and reaches its car 200 ms later.
            if (starts.back() < 0 || !c.AllSent(0, 30000)) {
                b.error = c.Error().empty() ? "the cars behind bridges did not get going" : c.Error();
                break;
            }
            Pause(250);
            c.Fleet().StopAll();
            if (!c.AllEnded(30000)) {
                b.error = "the stop did not end every run behind the bridges";
                break;
            }
            Pause(2 * 200 + 3 * static_cast<int>(paceNs / 1000000) + 50);
        }
    }
    const std::vector<std::vector<Seen>> byCar = served.Finish(static_cast<std::size_t>(cars));
    b.heldMs = Spreads(byCar, held);
    b.unheldMs = Spreads(byCar, unheld);
    return b;
}

// ---- the single car ----------------------------------------------------------------------

// fleet_bench --drive-run GROUPS RUNS: the drive controller alone on COM1 ($KORVALA_COM1) runs
// the benchmark's program RUNS times, opening the port for each run as 执行 does; prints
// "cpu_ns N".
int DriveRun(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int groups = std::atoi(argv[2]), runs = std::atoi(argv[3]);
    CProgramList program;  // before the program is made: a list made resets the store's program
    CGroupList group;
    CSingleCommand single;
    MakeProgram(groups);
    CDriveController drive(program, group, single);
    drive.SetPort(1);
    QEventLoop loop;
    bool completed = false;
    QObject::connect(&drive, &CDriveController::RunEnded, [&](RunEnd why) {
        completed = why == RunEnd::Completed;
        loop.quit();
    });
    QObject::connect(&drive, &CDriveController::Failure, [&](CommError::Reason, const QString& message) {
        std::fprintf(stderr, "fleet_bench: %s\n", qPrintable(message));
        std::_Exit(1);
    });
    const long long cpu0 = ProcessCpuNs();
    for (int r = 0; r < runs; ++r) {
        completed = false;
        if (drive.Execute() != DriveResult::Sent)
            return 1;
        loop.exec();
        if (!completed)
            return 1;
    }
    std::printf("cpu_ns %lld\n", ProcessCpuNs() - cpu0);
    return 0;
}

struct Single {
    Responder raw{"raw termios responder"};
    Responder echo{"bare QSerialPort echo"};
    Responder drive{"drive controller alone"};
};

Single MeasureSingle(const std::vector<Bytes>& frames, int rounds, int runs, long long paceUs,
                     const std::string& self, const std::string& under)
{
    Single all;
    const std::string groups = std::to_string(frames.size()), r = std::to_string(runs);
    for (int round = 0; round < rounds; ++round) {
        for (Responder* responder : {&all.raw, &all.echo, &all.drive}) {
            Pty line;
            Child child;
            if (responder == &all.drive)
                child = Spawn(Under(under, {self, "--drive-run", groups, r}), {{"KORVALA_COM1", line.path}});
            else
                child = Spawn(
                    {KORVALA_BENCH_BARE, responder == &all.raw ? "raw" : "echo", line.path, "frames.bin", r});
            responder->Round(child, line.master, frames, runs, under.empty() ? 20000 : 600000, paceUs);
        }
    }
    return all;
}

std::vector<int> Counts(const std::string& text)
{
    std::vector<int> counts;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        counts.push_back(std::atoi(item.c_str()));
    return counts;
}

struct Options {
    std::vector<int> counts = {1, 10, 30};
    int groups = 100;
    int trials = 20;
    double paceMs = 3;
    int bridged = 30;
    int bridgeTrials = 10;
    int rounds = 3;
    int runs = 3;
    std::string driveUnder;
};

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--cars")
            o.counts = Counts(value);
        else if (option == "--groups")
            o.groups = std::clamp(std::atoi(value), 3, kProgramSlots);
        else if (option == "--pace")
            o.paceMs = std::max(0.0, std::atof(value));
        else if (option == "--trials")
            o.trials = std::max(1, std::atoi(value));
        else if (option == "--bridged")
            o.bridged = std::max(0, std::atoi(value));
        else if (option == "--bridge-trials")
            o.bridgeTrials = std::max(1, std::atoi(value));
        else if (option == "--rounds")
            o.rounds = std::max(0, std::atoi(value));
        else if (option == "--runs")
            o.runs = std::max(1, std::atoi(value));
        else if (option == "--drive-under")
            o.driveUnder = value;
        // Anything else (bench/run passes the benchmark library's flags to all) is ignored.
    }
    return o;
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

int Measure(const Options& o, const std::string& self)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("korvala-fleet-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    CProgramList list;  // before the program is made: a list made resets the store's program
    const std::vector<Bytes> frames = MakeProgram(o.groups);
    WriteFile("frames.bin", frames);
    const auto program = std::make_shared<const ProgramRecord>(list.Record());
    const long long paceNs = std::llround(o.paceMs * 1e6);
    int status = 0;

    std::printf(
        "fleet on pseudo-terminals: %d groups x %d steps a run (%zu-byte frames, %.1f ms on the wire), "
        "each frame answered %.1f ms after it came\n",
        o.groups, kSteps, frames.front().size(), kWireMs, o.paceMs);
    std::printf("%6s %8s %10s %10s %22s %10s %10s %10s %10s %11s\n", "cars", "n", "p50 us", "p99 us",
                "CPU/group/car", "stop p50", "stop p99", "skew p50", "skew p99", "RSS/car kB");
    std::vector<Figures> all;
    for (int cars : o.counts) {
        Figures f = MeasureClass(cars, program, paceNs, o.trials);
        if (!f.error.empty()) {
            std::printf("%6d  FAILED: %s\n", cars, f.error.c_str());
            status = 1;
            continue;
        }
        std::printf("%6d %8zu %10.1f %10.1f %9.1f us = %.3f %% %7.2f ms %7.2f ms %7.2f ms %7.2f ms %11.1f\n",
                    cars, f.latencyUs.size(), Percentile(f.latencyUs, 0.5), Percentile(f.latencyUs, 0.99),
                    f.cpuUsPerGroup, f.cpuUsPerGroup / (kWireMs * 10), Percentile(f.stopMs, 0.5),
                    Percentile(f.stopMs, 0.99), Percentile(f.skewMs, 0.5), Percentile(f.skewMs, 0.99),
                    f.rssKbPerCar);
        std::fflush(stdout);
        all.push_back(std::move(f));
    }
    std::printf(
        "  (stop: from StopAll to the last car's abort frame on its line; skew: the spread of the\n"
        "   first frames' arrival across the cars; %d starts each; CPU: this process, the cars are in\n"
        "   another; RSS: this process's growth over the first run, per car)\n",
        o.trials);
    if (!all.empty() && all.front().cars == 1) {
        const Figures& one = all.front();
        for (std::size_t i = 1; i < all.size(); ++i) {
            const Figures& f = all[i];
            const double p50 = Percentile(f.latencyUs, 0.5) / Percentile(one.latencyUs, 0.5);
            const double p99 = Percentile(f.latencyUs, 0.99) / Percentile(one.latencyUs, 0.99);
            const double cpu = f.cpuUsPerGroup / one.cpuUsPerGroup;
            std::printf(
                "N = %d against N = 1: p50 %.2fx (goal <= 1.5: %s), p99 %.2fx (goal <= 3: %s), CPU per "
                "group per car %.2fx (goal within 20 %%: %s)\n",
                f.cars, p50, Verdict(p50 <= 1.5), p99, Verdict(p99 <= 3), cpu,
                Verdict(cpu >= 0.8 && cpu <= 1.2));
        }
    }
    for (const Figures& f : all)
        if (f.cars == 30)
            std::printf(
                "all-stop at N = 30: p99 %.2f ms (goal <= 5 ms: %s); start skew p99 %.2f ms (goal <= 2 ms: "
                "%s)\n",
                Percentile(f.stopMs, 0.99), Verdict(Percentile(f.stopMs, 0.99) <= 5),
                Percentile(f.skewMs, 0.99), Verdict(Percentile(f.skewMs, 0.99) <= 2));
    std::fflush(stdout);

    if (o.bridged > 0) {
        const Bridged b = MeasureBridged(o.bridged, program, paceNs, o.bridgeTrials);
        std::printf(
            "\n%d cars behind bridges on 127.0.0.1 adding 20 to 200 ms to each direction, %d starts each:\n",
            o.bridged, o.bridgeTrials);
        if (!b.error.empty()) {
            std::printf("  FAILED: %s\n", b.error.c_str());
            status = 1;
        } else {
            std::printf("  %-46s %8s %10s %10s %10s\n", "spread of the first frames' arrival, ms", "n", "p50",
                        "p99", "max");
            std::printf("  %-46s %8zu %10.2f %10.2f %10.2f\n", "every link checked, first frames held back",
                        b.heldMs.size(), Percentile(b.heldMs, 0.5), Percentile(b.heldMs, 0.99),
                        Percentile(b.heldMs, 1));
            std::printf("  %-46s %8zu %10.2f %10.2f %10.2f\n", "nothing held back", b.unheldMs.size(),
                        Percentile(b.unheldMs, 0.5), Percentile(b.unheldMs, 0.99), Percentile(b.unheldMs, 1));
            std::printf(
                "  held back: p99 %.2f ms (goal <= 10 ms: %s); nothing held back: p50 %.2f ms (expected >= "
                "180 ms)\n",
                Percentile(b.heldMs, 0.99), Verdict(Percentile(b.heldMs, 0.99) <= 10),
                Percentile(b.unheldMs, 0.5));
        }
        std::fflush(stdout);
    }

    if (o.rounds > 0) {
        const Single s = MeasureSingle(frames, o.rounds, o.runs, paceNs / 1000, self, o.driveUnder);
        std::printf(
            "\none car on a pseudo-terminal, each frame acknowledged %.1f ms after it is complete, %d rounds "
            "of %d runs\n",
            o.paceMs, o.rounds, o.runs);
        std::printf("acknowledgement -> next frame, microseconds\n");
        std::printf("  %-24s %6s %9s %9s %9s   %s\n", "", "n", "p50", "p90", "p99", "CPU per group");
        int differing = 0, checked = 0;
        for (const Responder* r : {&s.raw, &s.echo, &s.drive}) {
            differing += r->differing;
            checked += r->frames;
            if (!r->failure.empty()) {
                std::printf("  %-24s FAILED: %s\n", r->name, r->failure.c_str());
                status = 1;
                continue;
            }
            std::printf("  %-24s %6zu %9.1f %9.1f %9.1f   %6.1f us = %.3f %% of the %.1f ms wire time\n",
                        r->name, r->latencyUs.size(), r->P(0.5), r->P(0.9), r->P(0.99), r->CpuUsPerGroup(),
                        r->CpuShareOfWire(), kWireMs);
        }
        if (!all.empty() && all.front().cars == 1) {
            const Figures& one = all.front();
            std::printf(
                "  %-24s %6zu %9.1f %9.1f %9.1f   %6.1f us = %.3f %% (its own thread, this process)\n",
                "the fleet, one car", one.latencyUs.size(), Percentile(one.latencyUs, 0.5),
                Percentile(one.latencyUs, 0.9), Percentile(one.latencyUs, 0.99), one.cpuUsPerGroup,
                one.cpuUsPerGroup / (kWireMs * 10));
        }
        if (s.raw.failure.empty() && s.echo.failure.empty() && s.drive.failure.empty()) {
            const double toRaw = s.drive.P(0.5) / s.raw.P(0.5), toEcho = s.drive.P(0.5) / s.echo.P(0.5);
            std::printf(
                "drive controller: p50 %.2fx the raw responder's (goal <= 1.1: %s), %.2fx the echo's; CPU "
                "%.3f %% of the wire time a group (goal <= 0.2 %%: %s)\n",
                toRaw, Verdict(toRaw <= 1.1), toEcho, s.drive.CpuShareOfWire(),
                Verdict(s.drive.CpuShareOfWire() <= 0.2));
        }
        std::printf("frames checked on the wire: %d, differing from the program's encoding: %d\n", checked,
                    differing);
        status = differing ? 1 : status;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--drive-run") == 0)
        return DriveRun(argc, argv);
    QCoreApplication app(argc, argv);
    return Measure(ParseOptions(argc, argv), std::filesystem::read_symlink("/proc/self/exe").string());
}
