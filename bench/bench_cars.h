// The cars' side of the class benchmarks: a child process that plays N cars, each on its
// own line (a pseudo-terminal's master, or a socket on 127.0.0.1 behind a delaying bridge) and
// in a thread of its own, acknowledging every frame a pace after it came, and tells the
// measuring side, once it ends, when each frame reached its car.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <queue>
#include <sstream>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace bench {

// What the child saw of one frame on one car's line.
struct Seen {
    int car = 0;
    bool abort = false;
    long long arrivedNs = 0;  // when it reached the car (for a bridged car, past its delay)
    long long ackedNs = 0;    // when the car wrote its acknowledgement
};

// One car's line: a pseudo-terminal's master, or a listening socket on 127.0.0.1 whose latest
// connection is the line, with the delay its bridge adds to each direction.
struct CarLine {
    int fd = -1;
    int listener = -1;
    long long delayNs = 0;
    int connection = 0;  // counts the connections taken, so that answers owed to a closed one are dropped
};

// One car: every complete frame on its line reaches it `delayNs` after it was read and is
// acknowledged `paceNs` after that, the acknowledgement spending `delayNs` on its way back;
// until `control` closes. Each car has a thread of its own, as a real car has a processor of
// its own: one thread serving every line in turn would note a frame late while it read and
// answered the others, and put its own queue into the figures of a class.
inline bool ServeCar(CarLine line, int car, int control, long long paceNs, std::vector<Seen>& seen)
{
    struct Due {
        long long at;  // when the acknowledgement is written to the line
        int connection;
        std::size_t index;
        bool operator>(const Due& other) const { return at > other.at; }
    };
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due;
    Bytes pending;
    char buffer[4096];
    for (;;) {
        long long now = MonotonicNs();
        while (!due.empty() && due.top().at <= now) {
            const Due d = due.top();
            due.pop();
            if (line.fd < 0 || line.connection != d.connection)
                continue;
            if (::write(line.fd, kAck, sizeof kAck) < 0 && line.listener < 0)
                return false;
            seen[d.index].ackedNs = MonotonicNs() - line.delayNs;
        }
        std::vector<pollfd> polls{{control, POLLIN, 0}};
        if (line.fd >= 0)
            polls.push_back({line.fd, POLLIN, 0});
        if (line.listener >= 0)
            polls.push_back({line.listener, POLLIN, 0});
        const long long waitNs = due.empty() ? 1000000000LL : std::max(0LL, due.top().at - MonotonicNs());
        const timespec wait{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
        if (::ppoll(polls.data(), polls.size(), &wait, nullptr) <= 0)
            continue;
        if (polls[0].revents)
            return true;
        for (std::size_t i = 1; i < polls.size(); ++i) {
            if (!polls[i].revents)
                continue;
            if (polls[i].fd == line.listener) {
                const int accepted = ::accept4(line.listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0)
                    continue;
                const int one = 1;
                ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (line.fd >= 0)
                    ::close(line.fd);
                line.fd = accepted;
                ++line.connection;
                pending.clear();
                continue;
            }
            if (polls[i].fd != line.fd)
                continue;  // closed by an accept in this pass
            const ssize_t n = ::read(line.fd, buffer, sizeof buffer);
            now = MonotonicNs();
            if (n <= 0) {
                if (line.listener >= 0) {
                    ::close(line.fd);
                    line.fd = -1;
                }
                continue;
            }
            pending.insert(pending.end(), buffer, buffer + n);
            for (Bytes frame; TakeFrame(pending, &frame);) {
                const bool abort = frame == kAbortFrame;
                const long long arrived = now + line.delayNs;
                seen.push_back({car, abort, arrived, 0});
                due.push({arrived + paceNs + line.delayNs, line.connection, seen.size() - 1});
            }
        }
    }
}

// Every car on its line, each in a thread of its own, until `control` closes; then one line
// per frame to `out`.
inline int ServeCars(const std::vector<CarLine>& lines, int control, int out, long long paceNs)
{
    std::vector<std::vector<Seen>> seen(lines.size());
    std::vector<std::thread> cars;
    std::atomic<bool> failed = false;
    for (std::size_t car = 0; car < lines.size(); ++car) {
        seen[car].reserve(1 << 14);
        cars.emplace_back([&, car] {
            if (!ServeCar(lines[car], static_cast<int>(car), control, paceNs, seen[car]))
                failed = true;
        });
    }
    for (std::thread& t : cars)
        t.join();
    FILE* to = ::fdopen(out, "w");
    for (const std::vector<Seen>& frames : seen)
        for (const Seen& s : frames)
            std::fprintf(to, "%d %d %lld %lld\n", s.car, s.abort ? 1 : 0, s.arrivedNs, s.ackedNs);
    std::fclose(to);
    return failed ? 1 : 0;
}

// When the first abort frame at or after `from` reached the car, -1 when none did.
inline long long FirstAbortAfter(const std::vector<Seen>& frames, long long from)
{
    for (const Seen& s : frames)
        if (s.abort && s.arrivedNs >= from)
            return s.arrivedNs;
    return -1;
}

// The child playing the cars, from the measuring side.
class Cars {
public:
    Cars(const std::vector<CarLine>& lines, long long paceNs)
    {
        int control[2], out[2];
        if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_child.pid = ::fork();
        if (m_child.pid == 0) {
            ::close(control[1]);
            ::close(out[0]);
            std::_Exit(ServeCars(lines, control[0], out[1], paceNs));
        }
        ::close(control[0]);
        ::close(out[1]);
        m_control = control[1];
        m_child.out = out[0];
    }
    bool Started() const { return m_child.pid > 0; }

    // Ends the child; what each car saw, in the order it came.
    std::vector<std::vector<Seen>> Finish(std::size_t cars)
    {
        ::close(m_control);
        std::stringstream lines(bench::Finish(m_child));
        std::vector<std::vector<Seen>> byCar(cars);
        for (Seen s; lines >> s.car >> s.abort >> s.arrivedNs >> s.ackedNs;)
            byCar[static_cast<std::size_t>(s.car)].push_back(s);
        return byCar;
    }

private:
    Child m_child;
    int m_control = -1;
};

}  // namespace bench
