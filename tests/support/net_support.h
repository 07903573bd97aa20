// The far end of a network serial bridge, played by the test on 127.0.0.1: a server that
// takes one connection at a time, raw or speaking telnet as a bridge with the serial-port
// option would (its own reading of the protocol, written apart from the console's). As a
// telnet bridge it agrees to the serial-port option and confirms each line setting as it
// was asked, unless told to refuse, to keep silent or to confirm another speed.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class BridgePeer {
public:
    // How a telnet bridge answers WILL COM-PORT-OPTION and the line settings.
    enum class ComPort { Agree, Refuse, Silent };

    explicit BridgePeer(bool telnet) : m_telnet(telnet)
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("cannot listen on 127.0.0.1");
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* next = m_server.nextPendingConnection()) {
                if (m_connection)
                    m_connection->abort();
                m_connection = next;
                ++m_connections;
                m_state = State::Data;
                // Answered as it comes, as a bridge would, whether or not the test is looking.
                QObject::connect(next, &QTcpSocket::readyRead, [this] { Pump(); });
            }
        });
    }
    ~BridgePeer()
    {
        if (m_connection)
            m_connection->abort();
    }

    quint16 Port() const { return m_server.serverPort(); }
    QString Address() const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(m_telnet ? "rfc2217" : "tcp").arg(Port());
    }
    int Connections() const { return m_connections; }
    bool Connected() const
    {
        return m_connection && m_connection->state() == QAbstractSocket::ConnectedState;
    }
    bool WaitConnected(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return Connected(); }, ms);
    }

    // The car's bytes; 0xFF doubled in telnet mode.
    void Send(const QByteArray& data)
    {
        ASSERT_TRUE(WaitConnected());
        QByteArray wire;
        for (const char c : data) {
            wire += c;
            if (m_telnet && std::uint8_t(c) == 0xFF)
                wire += c;
        }
        m_connection->write(wire);
    }
    // Bytes exactly as given (telnet commands of the test's own making).
    void SendWire(const QByteArray& wire)
    {
        ASSERT_TRUE(WaitConnected());
        m_connection->write(wire);
    }
    // Waits until `n` data bytes have come; takes exactly those.
    QByteArray Take(qsizetype n, int ms = 5000)
    {
        (void)QTest::qWaitFor([&] { return Pump() >= n; }, ms);
        const QByteArray out = m_data.left(n);
        m_data.remove(0, out.size());
        return out;
    }
    // What came within `ms`, all of it.
    QByteArray TakeAll(int ms = 300)
    {
        QTest::qWait(ms);
        Pump();
        return std::exchange(m_data, {});
    }
    // Waits until the far end has closed the connection (a program that ended does), then
    // takes all the data that came.
    QByteArray TakeRest(int ms = 5000)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_connection && !Connected(); }, ms))
            << "the connection is still open";
        Pump();
        return std::exchange(m_data, {});
    }
    // How many telnet commands had come when the first data byte came (-1: no data yet).
    int CommandsBeforeData()
    {
        Pump();
        return m_commandsBeforeData;
    }
    // Telnet commands received so far, each whole (IAC included), in order.
    const std::vector<QByteArray>& Commands()
    {
        Pump();
        return m_commands;
    }
    // The bridge closes the connection in order (FIN).
    void Close()
    {
        if (m_connection) {
            m_connection->flush();
            m_connection->disconnectFromHost();
        }
    }
    // The bridge stops taking connections.
    void StopListening() { m_server.close(); }
    // The connection is reset (RST) after what was sent so far.
    void Reset()
    {
        if (!m_connection)
            return;
        m_connection->flush();
        const linger now{1, 0};
        ::setsockopt(static_cast<int>(m_connection->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                     sizeof now);
        m_connection->abort();
    }
    // From now on nothing more is read: what the client sends stays in the system's buffers.
    void StopReading()
    {
        Pump();
        m_reading = false;
        if (m_connection)
            m_connection->setReadBufferSize(1);
    }
    // Keeps up to `ahead` bytes of `unit`, repeated, on their way to the client.
    void Flood(const QByteArray& unit, qint64 ahead = 256 * 1024)
    {
        if (!Connected())
            return;
        QByteArray block;
        while (block.size() < 64 * 1024)
            block += unit;
        while (m_connection->bytesToWrite() < ahead)
            m_connection->write(block);
    }
    // How the serial-port option is answered from now on; `baud` confirms that speed
    // whatever was asked.
    void AnswerComPort(ComPort how, std::optional<std::uint32_t> baud = std::nullopt)
    {
        m_comPort = how;
        m_confirmBaud = baud;
    }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };

    qsizetype Pump()
    {
        if (!m_connection || !m_reading)
            return m_data.size();
        for (const char c : m_connection->readAll()) {
            const qsizetype before = m_data.size();
            ScanByte(c, std::uint8_t(c));
            if (m_commandsBeforeData < 0 && m_data.size() > before)
                m_commandsBeforeData = static_cast<int>(m_commands.size());
        }
        return m_data.size();
    }

    void ScanByte(char c, std::uint8_t b)
    {
        if (!m_telnet) {
            m_data += c;
            return;
        }
        switch (m_state) {
        case State::Data:
            if (b == 0xFF) {
                m_state = State::Iac;
                m_command = QByteArray(1, c);
            } else {
                m_data += c;
            }
            break;
        case State::Iac:
            if (b == 0xFF) {
                m_data += c;
                m_state = State::Data;
            } else {
                m_command += c;
                m_state = b == 0xFA ? State::Sub : b >= 0xFB ? State::Option : State::Data;
                if (m_state == State::Data)
                    m_commands.push_back(m_command);
            }
            break;
        case State::Option:
            m_command += c;
            m_commands.push_back(m_command);
            m_state = State::Data;
            Answer(m_command);
            break;
        case State::Sub:
            m_command += c;
            if (b == 0xFF)
                m_state = State::SubIac;
            break;
        case State::SubIac:
            m_command += c;
            if (b == 0xF0) {
                m_commands.push_back(m_command);
                m_state = State::Data;
                Answer(m_command);
            } else {
                m_state = State::Sub;
            }
            break;
        }
    }

    // What a bridge says to a command of the client's: DO or DONT to WILL COM-PORT-OPTION, and
    // each line setting (commands 1 to 4) confirmed with 100 added, its value unescaped and
    // escaped again as it came.
    void Answer(const QByteArray& command)
    {
        if (m_comPort == ComPort::Silent || !m_connection)
            return;
        if (command == QByteArray::fromHex("fffb2c")) {
            m_connection->write(QByteArray::fromHex(m_comPort == ComPort::Agree ? "fffd2c" : "fffe2c"));
            return;
        }
        if (m_comPort != ComPort::Agree || command.size() < 6 ||
            !command.startsWith(QByteArray::fromHex("fffa2c")))
            return;
        const auto what = std::uint8_t(command[3]);
        if (what < 1 || what > 4)
            return;
        QByteArray answer = command;
        answer[3] = char(what + 100);
        if (what == 1 && m_confirmBaud) {
            const std::uint32_t b = *m_confirmBaud;
            answer = QByteArray::fromHex("fffa2c65");
            for (const int shift : {24, 16, 8, 0}) {
                answer += char(b >> shift);
                if (std::uint8_t(b >> shift) == 0xFF)
                    answer += char(0xFF);
            }
            answer += QByteArray::fromHex("fff0");
        }
        m_connection->write(answer);
    }

    bool m_telnet;
    bool m_reading = true;
    ComPort m_comPort = ComPort::Agree;
    std::optional<std::uint32_t> m_confirmBaud;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_connection;
    int m_connections = 0;
    State m_state = State::Data;
    QByteArray m_command;
    QByteArray m_data;
    std::vector<QByteArray> m_commands;
    int m_commandsBeforeData = -1;
};

// Telnet floods from a peer that never reads what it is sent back: option requests (WILL
// after WILL, DO for one), and changes of one option (DONT and DO BINARY), each a change to answer.
inline QByteArray OptionRequests()
{
    return QByteArray::fromHex("fffb01fffb18fffd18fffb2a");
}
inline QByteArray OptionToggles()
{
    return QByteArray::fromHex("fffe00fffd00");
}

// How a bridge of the test's own fails a run: once the first frame has come whole (or part of
// it, for a reset mid-frame), or, for its answers to the line, from the start.
enum class BridgeFault {
    NoiseThenClose,        // one byte of noise, then FIN
    HalfAnswerThenClose,   // AA 55, then FIN
    HalfAnswerThenReset,   // AA 55, then RST
    ResetMidFrame,         // RST as soon as part of the frame has come
    FloodNeverReading,     // option requests for ever, and nothing read any more
    TogglingNeverReading,  // changes of one option for ever, and nothing read any more
    RefuseComPort,         // DONT COM-PORT-OPTION
    Confirm9600,           // confirms 9600 baud when 19200 was asked
};

// A bridge that fails as its fault says, served at each turn of the test's loop.
class FaultyBridge : public BridgePeer {
public:
    // `frameSize`: the first frame's bytes; `floodAhead`: what a flood keeps on its way.
    FaultyBridge(bool telnet, BridgeFault fault, qsizetype frameSize, qint64 floodAhead)
        : BridgePeer(telnet), m_fault(fault), m_frameSize(frameSize), m_floodAhead(floodAhead)
    {
        if (fault == BridgeFault::RefuseComPort)
            AnswerComPort(ComPort::Refuse);
        if (fault == BridgeFault::Confirm9600)
            AnswerComPort(ComPort::Agree, 9600);
    }

    // Takes what came and strikes when it is time; once struck, keeps any flood going. True
    // from the turn it struck.
    bool Serve()
    {
        if (m_struck) {
            if (m_fault == BridgeFault::FloodNeverReading)
                Flood(OptionRequests(), m_floodAhead);
            if (m_fault == BridgeFault::TogglingNeverReading)
                Flood(OptionToggles(), m_floodAhead);
            return true;
        }
        m_received += TakeAll(0);
        const bool whole = m_received.size() >= m_frameSize;
        switch (m_fault) {
        case BridgeFault::NoiseThenClose:
        case BridgeFault::HalfAnswerThenClose:
        case BridgeFault::HalfAnswerThenReset:
            if (whole) {
                Send(m_fault == BridgeFault::NoiseThenClose ? QByteArray("\x5a") : QByteArray("\xaa\x55"));
                if (m_fault == BridgeFault::HalfAnswerThenReset)
                    Reset();
                else
                    Close();
                m_struck = true;
            }
            break;
        case BridgeFault::ResetMidFrame:
            if (!m_received.isEmpty()) {
                Reset();
                m_struck = true;
            }
            break;
        case BridgeFault::FloodNeverReading:
        case BridgeFault::TogglingNeverReading:
            if (whole) {
                StopReading();
                m_struck = true;
            }
            break;
        case BridgeFault::RefuseComPort:
        case BridgeFault::Confirm9600:
            break;
        }
        return m_struck;
    }
    // The data that came before the fault.
    const QByteArray& Received() const { return m_received; }

private:
    BridgeFault m_fault;
    qsizetype m_frameSize;
    qint64 m_floodAhead;
    QByteArray m_received;
    bool m_struck = false;
};

// A listening socket on 127.0.0.1 at a port the system chose, with room for `backlog`
// connections; `at` is where it listens. Throws when there is none to be had.
inline int ListenOnLoopback(int backlog, sockaddr_in& at)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    return listener;
}

// A listener on 127.0.0.1 whose queue is full: it takes no more connections and answers
// nothing, as a bridge out of range would.
class FullBacklog {
public:
    FullBacklog()
    {
        sockaddr_in at{};
        m_listener = ListenOnLoopback(0, at);
        for (int i = 0; i < 3; ++i) {  // fill the queue; the last of these waits too
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
            m_queued.push_back(s);
        }
        m_port = ntohs(at.sin_port);
    }
    ~FullBacklog()
    {
        for (const int s : m_queued)
            ::close(s);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    QString Address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    int m_listener = -1;
    std::vector<int> m_queued;
    quint16 m_port = 0;
};
