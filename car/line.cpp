#include "car/line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace car {

namespace {

std::string Failure(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool MakeRaw(int fd, bool setSpeed)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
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
        *error = Failure("posix_openpt");
        return nullptr;
    }
    if (grantpt(line->m_fd) != 0 || unlockpt(line->m_fd) != 0) {
        *error = Failure("grantpt/unlockpt");
        return nullptr;
    }
    char name[128];
    if (ptsname_r(line->m_fd, name, sizeof name) != 0) {
        *error = Failure("ptsname");
        return nullptr;
    }
    line->m_path = name;
    line->m_heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->m_heldSlave < 0) {
        *error = Failure(std::string("open ") + name);
        return nullptr;
    }
    // Raw from the start: no echo, no line editing, whoever opens it next.
    if (!MakeRaw(line->m_heldSlave, false)) {
        *error = Failure("tcsetattr " + line->m_path);
        return nullptr;
    }
    return line;
}

std::unique_ptr<Line> Line::OpenDevice(const std::string& path, std::string* error)
{
    std::unique_ptr<Line> line(new Line);
    line->m_path = path;
    line->m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->m_fd < 0) {
        *error = Failure("open " + path);
        return nullptr;
    }
    if (!isatty(line->m_fd)) {
        errno = ENOTTY;
        *error = Failure(path);
        return nullptr;
    }
    if (!MakeRaw(line->m_fd, true)) {
        *error = Failure("tcsetattr " + path);
        return nullptr;
    }
    tcflush(line->m_fd, TCIOFLUSH);
    return line;
}

Line::ReadResult Line::Read(std::vector<std::uint8_t>* bytes)
{
    std::uint8_t buffer[512];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes->insert(bytes->end(), buffer, buffer + n);
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return any ? ReadResult::Data : ReadResult::Nothing;
        // 0 or EIO: the other side has gone (a pty with nobody on it).
        return any ? ReadResult::Data : ReadResult::HungUp;
    }
}

bool Line::Write(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    int stalls = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && ++stalls <= 20) {
            // A real port drains at 1920 bytes/s; give it a moment.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace car
