// Shared by the tests that meet the serial line (serial control, drive controller, console
// runs, korvala-send): the wire format's frames as Qt bytes, the car's end of a
// pseudo-terminal, OnComm recorded, and a scripted serial device standing in for a real one.
// Waiting is QTest::qWaitFor.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QtCore/qtestsupport_core.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "link/mscomm.h"
#include "tests/support/scripteddevice.h"
#include "tests/support/wire.h"

using wire::Steps;

inline QByteArray AsQByteArray(const wire::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// As the virtual car logs a frame: hex, upper case, spaced.
inline QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The frame the car must receive for these steps.
inline QByteArray FrameOf(const Steps& steps)
{
    return AsQByteArray(wire::Frame(steps));
}

// The car's reply, and the two fixed frames.
inline const QByteArray kAck = AsQByteArray(wire::kReply);
inline const QByteArray kAbort = AsQByteArray(wire::kAbort);
inline const QByteArray kRepeat = AsQByteArray(wire::kRepeat);
inline const QByteArray kInterfaceTest =
    FrameOf({{1, 1000}, {2, 1000}, {4, 1000}, {8, 1000}, {16, 1000}, {32, 1000}, {64, 1000}, {128, 1000}});

// The car's end of a pseudo-terminal; the serial control opens the other end. The peer
// keeps that end open itself too, so the control may close and reopen it as often as it
// likes without the line hanging up.
class PtyPeer {
public:
    // `raw`: the line starts raw, as a serial device would, so that while nobody holds the
    // port it does not echo the car's bytes back. Otherwise it starts as the kernel makes it,
    // and the serial control has to set it up.
    explicit PtyPeer(bool raw)
    {
        char name[64] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        if (raw) {
            termios t{};
            ::tcgetattr(m_slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(m_slave, TCSANOW, &t);
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = name;
    }
    ~PtyPeer() { Unplug(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& Path() const { return m_path; }
    int SlaveFd() const { return m_slave; }

    void Send(const QByteArray& bytes)
    {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), bytes.size());
    }
    // Sends `bytes` and waits, running the event loop, until whoever holds the terminal side
    // has read them all and what it queued on reading them has run: the next bytes then come
    // as a read of their own.
    void SendAndWaitTaken(const QByteArray& bytes, int ms = 5000)
    {
        Send(bytes);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                pollfd p{m_slave, POLLIN, 0};
                return ::poll(&p, 1, 0) == 0;
            },
            ms))
            << "the terminal side did not take what was sent";
        QCoreApplication::sendPostedEvents();
    }
    // Waits, running the event loop (the port hands its bytes to the line from there),
    // until `n` bytes have come; takes exactly those.
    QByteArray Take(qsizetype n, int ms = 5000)
    {
        (void)QTest::qWaitFor([&] { return Pump() >= n; }, ms);
        const QByteArray out = m_in.left(n);
        m_in.remove(0, out.size());
        return out;
    }
    // Waits until at least `n` bytes have come; takes all that came.
    QByteArray TakeAtLeast(qsizetype n, int ms = 5000)
    {
        (void)QTest::qWaitFor([&] { return Pump() >= n; }, ms);
        return std::exchange(m_in, {});
    }
    // Waits in the kernel, without running the event loop, until `n` bytes have come; takes
    // exactly those.
    QByteArray TakeWithoutEvents(qsizetype n, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (Pump() < n && !deadline.hasExpired()) {
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        }
        const QByteArray out = m_in.left(n);
        m_in.remove(0, out.size());
        return out;
    }
    // Waits in the kernel, without running the event loop, until bytes have come, and takes
    // up to `max` of them with one read: a car that reads slowly.
    QByteArray ReadSome(qsizetype max, int ms = 5000)
    {
        if (!m_in.isEmpty()) {
            const QByteArray out = m_in.left(max);
            m_in.remove(0, out.size());
            return out;
        }
        pollfd p{m_master, POLLIN, 0};
        QByteArray out(max, Qt::Uninitialized);
        if (m_master < 0 || ::poll(&p, 1, ms) <= 0)
            return {};
        const ssize_t n = ::read(m_master, out.data(), static_cast<size_t>(max));
        out.resize(n > 0 ? n : 0);
        return out;
    }
    // Waits, running the event loop, until bytes have come to the car's end; takes none.
    bool WaitIncoming(int ms = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                pollfd p{m_master, POLLIN, 0};
                return !m_in.isEmpty() || ::poll(&p, 1, 0) > 0;
            },
            ms);
    }
    // Whatever comes within `ms`, all of it.
    QByteArray TakeAll(int ms = 300)
    {
        QTest::qWait(ms);
        Pump();
        return std::exchange(m_in, {});
    }
    // The car's side goes away; the terminal side stays with whoever holds it.
    void HangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    // The device goes away altogether.
    void Unplug()
    {
        HangUp();
        if (m_slave >= 0)
            ::close(m_slave);
        m_slave = -1;
    }

private:
    qsizetype Pump()
    {
        char buf[4096];
        ssize_t n;
        while (m_master >= 0 && (n = ::read(m_master, buf, sizeof buf)) > 0)
            m_in.append(buf, n);
        return m_in.size();
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    QByteArray m_in;
};

// The CommEvent of every OnComm, read when it fires, as a handler would.
struct CommEventLog {
    explicit CommEventLog(CMSComm& comm)
    {
        QObject::connect(&comm, &CMSComm::OnComm, [this, &comm] { seen.push_back(comm.GetCommEvent()); });
    }
    std::vector<short> seen;
};

// Runs `call`, which must throw; returns the error.
template <class F>
CommError Raised(F call)
{
    try {
        call();
    } catch (const CommError& e) {
        return e;
    }
    ADD_FAILURE() << "no CommError raised";
    return CommError(CommError::Reason::LineFailure, {});
}

// "4800,m,6,1.5" -> "4800_m_6_1_5", a name a test may carry.
inline std::string SettingsTestName(std::string text)
{
    for (char& c : text)
        if (c == ',' || c == '.')
            c = '_';
    return text;
}

inline ByteArray Bytes(std::initializer_list<std::uint8_t> b)
{
    return ByteArray(b);
}

inline ByteArray ToByteArray(const QByteArray& q)
{
    return ByteArray(reinterpret_cast<const std::uint8_t*>(q.constData()),
                     reinterpret_cast<const std::uint8_t*>(q.constData()) + q.size());
}
