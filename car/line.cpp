/*
 * Opens the car's end of a serial line, as a new pseudo-terminal or on a given device, and moves
 * raw bytes over it without waiting. Both open functions build a Line step by step and at the
 * first failure return null with the error text set, the destructor closing what was open by then.
 * Outgoing bytes go from Send into a queue that Flush drains; what the line does not take stays
 * queued until Flush is called again.
 */
#include "car/line.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "reason/reason.h"

namespace car {

namespace {

// Reads errno, so it must come right after the call that failed, before another call can change
// it.
std::string Failure(const std::string& what)
{
    return what + "：" + SystemReason(errno);
}

bool MakeRaw(int fd, bool setSpeed)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    // CSIZE is a mask over several bits, so it is cleared before CS8 is set. CLOCAL makes the line
    // ignore the modem's carrier signal.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // cfmakeraw clears IXON only; IXOFF would let the terminal put stop and start bytes of its own
    // among the car's.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (setSpeed && (cfsetispeed(&tio, B19200) != 0 || cfsetospeed(&tio, B19200) != 0))
        return false;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

Line::~Line()
{
    if (m_openWatch >= 0)
        ::close(m_openWatch);
    if (m_heldSlave >= 0)
        ::close(m_heldSlave);
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<Line> Line::OpenPty(std::string* error)
{
    std::unique_ptr<Line> line(new Line);
    line->m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->m_fd < 0) {
        *error = Failure("无法创建伪终端（posix_openpt）");
        return nullptr;
    }
    // The terminal side stays locked until unlockpt, so this has to come before the open below.
    if (grantpt(line->m_fd) != 0 || unlockpt(line->m_fd) != 0) {
        *error = Failure("无法创建伪终端（grantpt/unlockpt）");
        return nullptr;
    }
    char name[128];
    if (ptsname_r(line->m_fd, name, sizeof name) != 0) {
        *error = Failure("无法创建伪终端（ptsname）");
        return nullptr;
    }
    line->m_path = name;
    line->m_heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->m_heldSlave < 0) {
        *error = Failure("无法打开 " + std::string(name));
        return nullptr;
    }
    // Raw from the start: no echo, no line editing, whoever opens it next.
    if (!MakeRaw(line->m_heldSlave, false)) {
        *error = Failure("无法设置线路 " + line->m_path);
        return nullptr;
    }
    // Each time the console opens the line it starts afresh; without a watch the car
    // still works, only a frame cut off by the last close is not dropped at once.
    line->m_openWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Added after the car's own open above, so that one is not reported as the console's.
    if (line->m_openWatch >= 0 && inotify_add_watch(line->m_openWatch, name, IN_OPEN) < 0) {
        ::close(line->m_openWatch);
        line->m_openWatch = -1;
    }
    return line;
}

std::unique_ptr<Line> Line::OpenDevice(const std::string& path, std::string* error)
{
    std::unique_ptr<Line> line(new Line);
    line->m_path = path;
    line->m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->m_fd < 0) {
        *error = Failure("无法打开 " + path);
        return nullptr;
    }
    if (!isatty(line->m_fd)) {
        // Failure takes its reason from errno, so "not a terminal" is set here whatever isatty
        // left.
        errno = ENOTTY;
        *error = Failure(path);
        return nullptr;
    }
    if (!MakeRaw(line->m_fd, true)) {
        *error = Failure("无法设置线路 " + path);
        return nullptr;
    }
    // Drops bytes that came in before the speed and raw mode were set and would otherwise be read
    // first.
    tcflush(line->m_fd, TCIOFLUSH);
    return line;
}

// Bytes read before a hang-up are returned as Data; HungUp is reported only by a call that got
// none.
Line::ReadResult Line::Read(std::vector<std::uint8_t>* bytes)
{
    std::uint8_t buffer[512];
    std::size_t got = 0;
    for (;;) {
        if (got >= kReadChunkBytes)
            return ReadResult::Data;
        const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, kReadChunkBytes - got));
        if (n > 0) {
            bytes->insert(bytes->end(), buffer, buffer + n);
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return got ? ReadResult::Data : ReadResult::Nothing;
        // 0 or EIO: the other side has gone (a pty with nobody on it).
        return got ? ReadResult::Data : ReadResult::HungUp;
    }
}

bool Line::Send(const std::vector<std::uint8_t>& bytes)
{
    // All or nothing, so a reply is never queued in part: with 65,000 bytes waiting, 536 more just
    // fit and 537 are refused.
    if (Queued() + bytes.size() > kMaxQueuedBytes)
        return false;
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    return Flush();
}

bool Line::Flush()
{
    while (m_outStart < m_out.size()) {
        const ssize_t n = ::write(m_fd, m_out.data() + m_outStart, m_out.size() - m_outStart);
        if (n > 0) {
            m_outStart += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;  // the rest goes when the line is writable again
        // The line is gone: what waits can never be delivered.
        m_out.clear();
        m_outStart = 0;
        return false;
    }
    // Moving the rest to the front costs a copy, so a partial write only advances m_outStart: 100
    // of 300 bytes written leaves it at 100. Past kMaxQueuedBytes the written part is cut off, or
    // a line that never quite empties would let the vector grow without end.
    if (m_outStart == m_out.size() || m_outStart > kMaxQueuedBytes) {
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_outStart));
        m_outStart = 0;
    }
    return true;
}

// Opens from this process count too, so a new TcpListener connection, which reopens the terminal,
// shows up here. The loop reads until nothing is left, or the watch would stay readable.
bool Line::TakeOpened()
{
    if (m_openWatch < 0)
        return false;
    bool opened = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_openWatch, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return opened;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opened = opened || (event->mask & IN_OPEN) != 0;
            // Events vary in length: a fixed header, then `len` bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace car
