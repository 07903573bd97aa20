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

CLastWord g_words[lastword::kSlots];
// Cleared before a word changes and set after, so a reader that finds it set finds the word
// whole. Each slot is armed and disarmed only by its own line's thread.
std::atomic<bool> g_armed[lastword::kSlots];
std::atomic<bool> g_taken[lastword::kSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

bool InRange(int slot)
{
    return slot >= 0 && slot < lastword::kSlots;
}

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

int TakeSlot()
{
    for (int slot = 0; slot < kSlots; ++slot) {
        bool free = false;
        if (g_taken[slot].compare_exchange_strong(free, true))
            return slot;
    }
    return -1;
}

void GiveBackSlot(int slot)
{
    if (!InRange(slot))
        return;
    Disarm(slot);
    g_taken[slot].store(false);
}

void Arm(int slot, const RawLine& line)
{
    if (!InRange(slot))
        return;
    g_armed[slot].store(false);
    struct stat st {};
    if (line.fd < 0 || line.wire.isEmpty() ||
        static_cast<std::size_t>(line.wire.size()) > CLastWord::kMaxBytes || ::fstat(line.fd, &st) != 0)
        return;
    CLastWord& word = g_words[slot];
    word.fd = line.fd;
    word.device = st.st_dev;
    word.inode = st.st_ino;
    word.size = static_cast<std::size_t>(line.wire.size());
    std::memcpy(word.bytes, line.wire.constData(), word.size);
    g_armed[slot].store(true);
}

void Disarm(int slot)
{
    if (InRange(slot))
        g_armed[slot].store(false);
}

bool Armed(int slot)
{
    return InRange(slot) && g_armed[slot].load();
}

bool Armed()
{
    for (const std::atomic<bool>& armed : g_armed)
        if (armed.load())
            return true;
    return false;
}

bool Say(int boundMs)
{
    const int saved = errno;
    const long long deadline = NowMs() + boundMs;
    // Every line is written first, so that no car's abort frame waits for another line to
    // take its own; then the lines are waited for together, within the one bound.
    bool written[kSlots] = {};
    bool any = false;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!g_armed[slot].exchange(false))
            continue;
        const CLastWord& word = g_words[slot];
        struct stat st {};
        if (::fstat(word.fd, &st) == 0 && st.st_dev == word.device && st.st_ino == word.inode)
            written[slot] = WriteAll(word.fd, word.bytes, word.size, deadline);
        any = any || written[slot];
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!written[slot])
            continue;
        const int fd = g_words[slot].fd;
        struct stat st {};
        if (::isatty(fd)) {
            // With flow control off, what is left once the driver's queue is empty is the
            // transmitter's own few bytes, which leave at the line's speed: tcdrain is bounded then.
            if (QueueEmptied(fd, TIOCOUTQ, deadline))
                ::tcdrain(fd);
        } else if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
            // The process's exit closes the socket; the data is given its time to be acknowledged.
            EndConnectionInOrder(fd);
            QueueEmptied(fd, SIOCOUTQ, deadline);
        }
    }
    errno = saved;
    return any;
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
