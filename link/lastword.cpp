#include "lastword.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

CLastWord g_word;
// Cleared before g_word changes and set after, so a reader that finds it set finds the word whole.
std::atomic<bool> g_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

long long NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int LeftMs(long long deadline)
{
    const long long left = deadline - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

void PauseOneMs()
{
    const timespec ms{0, 1000000};
    ::nanosleep(&ms, nullptr);
}

// Writes all of `bytes` on a descriptor that may be non-blocking, by `deadline`.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t size, long long deadline)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (LeftMs(deadline) == 0 || ::poll(&p, 1, LeftMs(deadline)) < 0 || (p.revents & (POLLERR | POLLHUP)))
            return false;
    }
    return true;
}

// Polls the line's output queue (TIOCOUTQ for a terminal, SIOCOUTQ for a socket: what is not
// sent or, on TCP, not acknowledged yet) until it is empty or `deadline` has passed.
bool QueueEmptied(int fd, unsigned long request, long long deadline)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, request, &queued) != 0 || queued == 0)
            return true;
        if (LeftMs(deadline) == 0)
            return false;
        PauseOneMs();
    }
}

}  // namespace

namespace lastword {

void Arm(const RawLine& line)
{
    g_armed.store(false);
    struct stat st {};
    if (line.fd < 0 || line.wire.isEmpty() ||
        static_cast<std::size_t>(line.wire.size()) > CLastWord::kMaxBytes || ::fstat(line.fd, &st) != 0)
        return;
    g_word.fd = line.fd;
    g_word.device = st.st_dev;
    g_word.inode = st.st_ino;
    g_word.size = static_cast<std::size_t>(line.wire.size());
    std::memcpy(g_word.bytes, line.wire.constData(), g_word.size);
    g_armed.store(true);
}

void Disarm()
{
    g_armed.store(false);
}

bool Armed()
{
    return g_armed.load();
}

bool Say(int boundMs)
{
    if (!g_armed.exchange(false))
        return false;
    const int saved = errno;
    const long long deadline = NowMs() + boundMs;
    struct stat st {};
    bool written = false;
    if (::fstat(g_word.fd, &st) == 0 && st.st_dev == g_word.device && st.st_ino == g_word.inode) {
        written = WriteAll(g_word.fd, g_word.bytes, g_word.size, deadline);
        if (written && ::isatty(g_word.fd)) {
            // With flow control off, what is left once the driver's queue is empty is the
            // transmitter's own few bytes, which leave at the line's speed: tcdrain is bounded then.
            if (QueueEmptied(g_word.fd, TIOCOUTQ, deadline))
                ::tcdrain(g_word.fd);
        } else if (written && S_ISSOCK(st.st_mode)) {
            // The process's exit closes the socket; the data is given its time to be acknowledged.
            EndConnectionInOrder(g_word.fd);
            QueueEmptied(g_word.fd, SIOCOUTQ, deadline);
        }
    }
    errno = saved;
    return written;
}

void EndConnectionInOrder(int fd)
{
    // The system answers a close with unread input by resetting the connection, and a reset
    // throws away what is still on its way to the bridge (the last frame, on a slow link):
    // what the bridge sent is read out first, bounded against a peer that floods, and the
    // end of our data is announced behind the last byte.
    char sink[4096];
    for (int i = 0; i < 64 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    (void)::shutdown(fd, SHUT_WR);
}

void SayAtExit()
{
    static std::atomic<bool> registered{false};
    if (!registered.exchange(true))
        std::atexit([] { Say(); });
}

}  // namespace lastword
