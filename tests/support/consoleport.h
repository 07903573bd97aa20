// The console's end of a virtual car's line, for the tests that drive korvala-car as a
// process: the pseudo-terminal opened raw, frames written, replies read.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/wire.h"

using wire::Bytes;

// The console's end of the line.
class ConsolePort {
public:
    explicit ConsolePort(const QString& path) { Open(path.toStdString()); }
    ~ConsolePort() { Close(); }

    void Open(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(m_fd, 0) << path;
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void Write(const Bytes& bytes)
    {
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `want` bytes came or `timeoutMs` passed; each byte's arrival time in `at`.
    Bytes Read(std::size_t want, int timeoutMs, std::vector<qint64>* at = nullptr)
    {
        Bytes got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < want) {
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                continue;
            std::uint8_t buffer[256];
            const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, want - got.size()));
            if (n <= 0)
                continue;
            got.insert(got.end(), buffer, buffer + n);
            if (at)
                at->insert(at->end(), static_cast<std::size_t>(n), clock.elapsed());
        }
        return got;
    }
    // Appends what has come now, without waiting.
    void ReadNow(Bytes* got)
    {
        std::uint8_t buffer[256];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            got->insert(got->end(), buffer, buffer + n);
    }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};
