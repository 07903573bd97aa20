// What the benchmarks that start processes share: children with their output, a raw
// pseudo-terminal whose far end the benchmark plays, the peer that acknowledges every frame
// (at once or after a pause, as a car does) and times the next one, percentiles, pinning to
// one core (and another process to another) and a private Xvfb.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include "console_bench_window.h"
#include "tests/support/xserver.h"

namespace bench {

using Bytes = std::vector<char>;
inline const char kAck[] = {char(0xAA), 0x55, 0x02, 0x00};
// The abort frame (中止): one step of code 0x80.
inline const Bytes kAbortFrame = {0x55,       char(0xAA), 0x04, 0x00,       0x01,
                                  char(0x80), 0x00,       0x00, char(0xFF), 0x7F};

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
};

inline Child Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// The child's whole output, once it has ended; its exit status in `status`.
inline std::string Finish(Child& child, int* status = nullptr)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.out, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(child.out);
    int st = 0;
    ::waitpid(child.pid, &st, 0);
    if (status)
        *status = st;
    return text;
}

struct Pty {
    int master = -1;
    int slave = -1;  // held open, so the responders may close and reopen their end freely
    std::string path;

    Pty()
    {
        char name[64] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        path = name;
    }
    ~Pty()
    {
        ::close(master);
        ::close(slave);
    }
};

// Takes the next whole frame (0x55 0xAA, its length, its bytes) out of what came, dropping
// what stands before it; false while none is whole yet.
inline bool TakeFrame(Bytes& pending, Bytes* frame)
{
    const auto start = std::search(pending.begin(), pending.end(), "\x55\xAA", "\x55\xAA" + 2);
    pending.erase(pending.begin(), start);
    if (pending.size() < 4 || pending.size() < static_cast<unsigned char>(pending[2]) + 6u)
        return false;
    const std::size_t size = static_cast<unsigned char>(pending[2]) + 6u;
    frame->assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
}

struct Served {
    std::vector<double> latencyUs;
    int frames = 0;
    int differing = 0;
    std::string error;
};

// Acknowledges every complete frame `paceUs` microseconds after it came (0: at once) and times
// acknowledgement -> next frame, for `runs` runs of `expected`; the first frame of each run
// answers no acknowledgement of its run.
inline Served Serve(int master, const std::vector<Bytes>& expected, int runs, int firstFrameTimeoutMs,
                    long long paceUs = 0)
{
    Served s;
    const int total = runs * static_cast<int>(expected.size());
    Bytes pending;
    std::deque<long long> acksDue;  // when each frame taken in is to be acknowledged
    long long ackAt = 0;
    long long heard = MonotonicNs();  // the last frame's bytes or acknowledgement
    char buffer[4096];
    while (s.frames < total || !acksDue.empty()) {
        long long now = MonotonicNs();
        while (!acksDue.empty() && acksDue.front() <= now) {
            acksDue.pop_front();
            ackAt = heard = now = MonotonicNs();
            if (::write(master, kAck, sizeof kAck) != sizeof kAck) {
                s.error = "the acknowledgement could not be written";
                return s;
            }
        }
        const long long silence = heard + (s.frames == 0 ? firstFrameTimeoutMs : 10000) * 1000000LL;
        if (acksDue.empty() && now >= silence) {
            s.error = "no frame came (" + std::to_string(s.frames) + " of " + std::to_string(total) + ")";
            return s;
        }
        const long long waitNs = std::max(0LL, (acksDue.empty() ? silence : acksDue.front()) - now);
        const timespec wait{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
        pollfd p{master, static_cast<short>(s.frames < total ? POLLIN : 0), 0};
        if (::ppoll(&p, 1, &wait, nullptr) <= 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        now = MonotonicNs();
        if (n <= 0)
            continue;
        heard = now;
        pending.insert(pending.end(), buffer, buffer + n);
        for (Bytes frame; TakeFrame(pending, &frame);) {
            const std::size_t index = static_cast<std::size_t>(s.frames) % expected.size();
            if (index != 0)
                s.latencyUs.push_back((now - ackAt) / 1000.0);
            s.differing += frame != expected[index];
            ++s.frames;
            acksDue.push_back(now + paceUs * 1000);
        }
    }
    return s;
}

inline double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(v.size()) + 0.999999);
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

inline double Median(std::vector<double> v)
{
    return Percentile(std::move(v), 0.5);
}

// The cores this process may use, as they were before PinToOneCore narrowed them; empty when
// unknown.
inline const cpu_set_t& UsableCores()
{
    static const cpu_set_t usable = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0)
            CPU_ZERO(&set);
        return set;
    }();
    return usable;
}

// The last usable core (the one PinToOneCore takes) when `last`, else the first other one; -1
// when there is none.
inline int UsableCore(bool last)
{
    int first = -1, final = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &UsableCores()))
            continue;
        final = c;
        if (first < 0)
            first = c;
    }
    return last ? final : (first == final ? -1 : first);
}

inline bool PinTo(pid_t pid, int core)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return core >= 0 && ::sched_setaffinity(pid, sizeof one, &one) == 0;
}

// Pins this process, and so every process it starts, to the last core it may use.
inline std::string PinToOneCore()
{
    const int last = UsableCore(true);
    if (last < 0)
        return "not pinned (sched_getaffinity failed)";
    if (!PinTo(0, last))
        return "not pinned (sched_setaffinity refused)";
    return "all processes pinned to CPU " + std::to_string(last) + " (of " +
           std::to_string(CPU_COUNT(&UsableCores())) + " usable, " +
           std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " online)";
}

// Moves `pid` to the core PinToOneCore keeps, or to another usable one; that core, -1 when it
// could not.
inline int PinBesideOrApart(pid_t pid, bool apart)
{
    const int core = UsableCore(!apart);
    return PinTo(pid, core) ? core : -1;
}

inline bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs the event loop until `done`, or `ms` have passed; whether it is done.
inline bool Until(const std::function<bool()>& done, int ms)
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

inline void Pause(int ms)
{
    Until([] { return false; }, ms);
}

using ::StartXvfb;

}  // namespace bench
