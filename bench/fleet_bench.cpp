// A class of cars on pseudo-terminals: the fleet (each car's controller in a thread of its
// own) against N virtual cars that the benchmark plays in a child process, each answering a
// fixed pace after every frame. For N cars it gives, per car, acknowledgement -> next frame
// (p50, p99), the fleet's CPU per group per car, from the all-stop call to the last car's
// abort frame, the spread of the first frames' arrival across the cars at one start, and
// the resident memory each car adds.
//
//   fleet_bench [--cars 1,10,30] [--groups 100] [--pace MS] [--trials T]
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fleet/fleet.h"

namespace {

// What the child saw of one frame on one car's line.
struct Seen {
    int car = 0;
    bool abort = false;
    long long arrivedNs = 0;
    long long ackedNs = 0;  // when its acknowledgement was written
};

// The cars' side: every complete frame on any of `masters` is acknowledged `paceNs` after it
// came; runs until `control` closes, then writes one line per frame to `out`.
int ServeCars(const std::vector<int>& masters, int control, int out, long long paceNs)
{
    std::vector<Seen> seen;
    seen.reserve(1 << 16);
    struct Due {
        long long at;
        int car;
        std::size_t index;
    };
    std::deque<Due> due;
    std::vector<bench::Bytes> pending(masters.size());
    std::vector<pollfd> polls;
    for (int fd : masters)
        polls.push_back({fd, POLLIN, 0});
    polls.push_back({control, POLLIN, 0});
    char buffer[4096];
    for (;;) {
        long long now = MonotonicNs();
        while (!due.empty() && due.front().at <= now) {
            const Due d = due.front();
            due.pop_front();
            if (::write(masters[static_cast<std::size_t>(d.car)], bench::kAck, sizeof bench::kAck) < 0)
                return 1;
            seen[d.index].ackedNs = MonotonicNs();
        }
        const long long waitNs = due.empty() ? 1000000000LL : std::max(0LL, due.front().at - MonotonicNs());
        const timespec wait{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
        if (::ppoll(polls.data(), polls.size(), &wait, nullptr) <= 0)
            continue;
        if (polls.back().revents)
            break;
        for (std::size_t car = 0; car < masters.size(); ++car) {
            if (!(polls[car].revents & POLLIN))
                continue;
            const ssize_t n = ::read(masters[car], buffer, sizeof buffer);
            now = MonotonicNs();
            if (n <= 0)
                continue;
            bench::Bytes& p = pending[car];
            p.insert(p.end(), buffer, buffer + n);
            for (bench::Bytes frame; bench::TakeFrame(p, &frame);) {
                const bool abort = frame.size() == 10 && static_cast<unsigned char>(frame[4]) == 0x01 &&
                                   static_cast<unsigned char>(frame[5]) == 0x80;
                seen.push_back({static_cast<int>(car), abort, now, 0});
                due.push_back({now + paceNs, static_cast<int>(car), seen.size() - 1});
            }
        }
    }
    FILE* to = ::fdopen(out, "w");
    for (const Seen& s : seen)
        std::fprintf(to, "%d %d %lld %lld\n", s.car, s.abort ? 1 : 0, s.arrivedNs, s.ackedNs);
    std::fclose(to);
    return 0;
}

std::shared_ptr<const ProgramRecord> ProgramOf(int groups)
{
    auto program = std::make_shared<ProgramRecord>();
    for (int i = 0; i < groups; ++i) {
        GroupRecord& g = program->slots[i];
        g.header.count = 1;
        g.slots[0].code = static_cast<std::uint16_t>(1 + i % 10);
        g.slots[0].durationMs = 1;
        std::snprintf(g.header.name, sizeof g.header.name, "g%d", i + 1);
    }
    program->header.count = static_cast<std::uint32_t>(groups);
    return program;
}

// Runs the event loop until `done`, or `ms` have passed; whether it is done.
bool Until(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    // Wakes the loop now and then to look at the deadline; the loop sleeps otherwise, so
    // that this thread's CPU is the fleet's own.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Figures {
    int cars = 0;
    std::vector<double> latencyUs;
    double cpuUsPerGroup = 0;
    double frameWireUs = 0;
    std::vector<double> stopMs;
    std::vector<double> skewMs;
    double rssKbPerCar = 0;
    std::string error;
};

Figures Measure(int cars, int groups, long long paceNs, int trials)
{
    Figures f;
    f.cars = cars;
    std::vector<std::unique_ptr<bench::Pty>> ptys;
    std::vector<int> masters;
    for (int i = 0; i < cars; ++i) {
        ptys.push_back(std::make_unique<bench::Pty>());
        masters.push_back(ptys.back()->master);
    }
    int control[2], out[2];
    if (::pipe(control) != 0 || ::pipe(out) != 0) {
        f.error = "pipe";
        return f;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(control[1]);
        ::close(out[0]);
        std::_Exit(ServeCars(masters, control[0], out[1], paceNs));
    }
    ::close(control[0]);
    ::close(out[1]);

    const long rssBefore = ResidentKb();
    std::vector<long long> startAt, stopAt;
    {
        fleet::CFleet fleet;
        std::vector<fleet::CarId> ids;
        for (int i = 0; i < cars; ++i)
            ids.push_back(
                fleet.AddCar({QStringLiteral("车%1").arg(i + 1), QString::fromStdString(ptys[i]->path)}));
        std::map<fleet::CarId, int> sent;
        std::map<fleet::CarId, bool> ended;
        bool prepared = false;
        QObject::connect(&fleet, &fleet::CFleet::GroupSent,
                         [&](fleet::CarId car, int index, qint64) { sent[car] = index; });
        QObject::connect(&fleet, &fleet::CFleet::RunEnded,
                         [&](fleet::CarId car, RunEnd) { ended[car] = true; });
        QObject::connect(&fleet, &fleet::CFleet::StartPrepared,
                         [&](const std::vector<fleet::CarRefusal>& refused) {
                             prepared = true;
                             if (!refused.empty())
                                 f.error = refused.front().message.toStdString();
                         });
        const auto program = ProgramOf(groups);
        const auto start = [&](std::shared_ptr<const ProgramRecord> p) {
            sent.clear();
            ended.clear();
            prepared = false;
            std::vector<fleet::CarStart> chosen;
            for (fleet::CarId id : ids)
                chosen.push_back({id, p, 0});
            fleet.PrepareStart(chosen);
            if (!Until([&] { return prepared; }, 10000) || !f.error.empty())
                return false;
            startAt.push_back(MonotonicNs());
            fleet.Go();
            return true;
        };
        const auto allEnded = [&] { return static_cast<int>(ended.size()) == cars; };

        // Whole runs, every car at once: the latency and the CPU.
        const long long cpu0 = ProcessCpuNs();
        if (!start(program) || !Until(allEnded, 120000)) {
            f.error = f.error.empty() ? "the run did not end" : f.error;
        } else {
            f.cpuUsPerGroup = (ProcessCpuNs() - cpu0) / 1000.0 / (cars * groups);
            f.rssKbPerCar = static_cast<double>(ResidentKb() - rssBefore) / cars;
        }
        // Starts and stops: each start's first frames, and 全部中止 once every car is going.
        stopAt.clear();
        for (int t = 0; t < trials && f.error.empty(); ++t) {
            if (!start(program) || !Until(
                                       [&] {
                                           if (static_cast<int>(sent.size()) < cars)
                                               return false;
                                           for (const auto& [car, index] : sent)
                                               if (index < 2)
                                                   return false;
                                           return true;
                                       },
                                       30000)) {
                f.error = "the cars did not get going";
                break;
            }
            stopAt.push_back(MonotonicNs());
            fleet.StopAll();
            if (!Until(allEnded, 30000)) {
                f.error = "the stop did not end every run";
                break;
            }
            // The aborts' answers, before the next start opens the ports afresh.
            Until([] { return false; }, 3 * static_cast<int>(paceNs / 1000000) + 20);
        }
        f.frameWireUs = 10 * 10 * 1e6 / 19200.0;  // one step: 10 bytes, 10 bits each
    }
    ::close(control[1]);
    bench::Child c{child, out[0]};
    std::stringstream lines(bench::Finish(c));
    std::vector<std::vector<Seen>> byCar(static_cast<std::size_t>(cars));
    for (Seen s; lines >> s.car >> s.abort >> s.arrivedNs >> s.ackedNs;)
        byCar[static_cast<std::size_t>(s.car)].push_back(s);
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
    for (std::size_t t = 0; t < stopAt.size(); ++t) {
        const long long from = startAt[t + 1];
        const long long stop = stopAt[t];
        long long first = -1, last = -1, lastAbort = -1;
        for (const auto& frames : byCar) {
            for (const Seen& s : frames)
                if (!s.abort && s.arrivedNs >= from) {
                    first = first < 0 ? s.arrivedNs : std::min(first, s.arrivedNs);
                    last = std::max(last, s.arrivedNs);
                    break;
                }
            for (const Seen& s : frames)
                if (s.abort && s.arrivedNs >= stop) {
                    lastAbort = std::max(lastAbort, s.arrivedNs);
                    break;
                }
        }
        if (first >= 0)
            f.skewMs.push_back((last - first) / 1e6);
        if (lastAbort >= 0)
            f.stopMs.push_back((lastAbort - stop) / 1e6);
    }
    return f;
}

std::vector<int> Counts(const std::string& text)
{
    std::vector<int> counts;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        counts.push_back(std::atoi(item.c_str()));
    return counts;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> counts = {1, 10, 30};
    int groups = 100, trials = 20;
    double paceMs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--cars")
            counts = Counts(argv[i + 1]);
        else if (option == "--groups")
            groups = std::clamp(std::atoi(argv[i + 1]), 3, kProgramSlots);
        else if (option == "--pace")
            paceMs = std::atof(argv[i + 1]);
        else if (option == "--trials")
            trials = std::max(1, std::atoi(argv[i + 1]));
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("fleet on pseudo-terminals: %d groups a run, each frame answered %.1f ms after it came\n",
                groups, paceMs);
    std::printf("%6s %8s %10s %10s %14s %11s %11s %11s %11s %12s\n", "cars", "n", "p50 us", "p99 us",
                "CPU/group/car", "stop p50", "stop p99", "skew p50", "skew p99", "RSS/car kB");
    std::vector<Figures> all;
    int status = 0;
    for (int cars : counts) {
        Figures f = Measure(cars, groups, static_cast<long long>(paceMs * 1e6), trials);
        if (!f.error.empty()) {
            std::printf("%6d  failed: %s\n", cars, f.error.c_str());
            status = 1;
            continue;
        }
        std::printf("%6d %8zu %10.1f %10.1f %8.1f us %4.2f%% %8.2f ms %8.2f ms %8.2f ms %8.2f ms %12.1f\n",
                    cars, f.latencyUs.size(), bench::Percentile(f.latencyUs, 0.5),
                    bench::Percentile(f.latencyUs, 0.99), f.cpuUsPerGroup,
                    100 * f.cpuUsPerGroup / f.frameWireUs, bench::Percentile(f.stopMs, 0.5),
                    bench::Percentile(f.stopMs, 0.99), bench::Percentile(f.skewMs, 0.5),
                    bench::Percentile(f.skewMs, 0.99), f.rssKbPerCar);
        std::fflush(stdout);
        all.push_back(std::move(f));
    }
    if (all.size() > 1 && all.front().cars == 1) {
        const Figures& one = all.front();
        for (std::size_t i = 1; i < all.size(); ++i) {
            const Figures& f = all[i];
            std::printf(
                "N = %d against N = 1: p50 %.2fx (goal <= 1.5), p99 %.2fx (goal <= 3), CPU per group per car "
                "%.2fx (goal <= 1.2)\n",
                f.cars, bench::Percentile(f.latencyUs, 0.5) / bench::Percentile(one.latencyUs, 0.5),
                bench::Percentile(f.latencyUs, 0.99) / bench::Percentile(one.latencyUs, 0.99),
                f.cpuUsPerGroup / one.cpuUsPerGroup);
        }
    }
    return status;
}
