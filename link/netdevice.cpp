/*
 * Runs a serial line over a TCP socket. Incoming bytes pass through Receive(), which on telnet
 * takes out and answers commands, and collect in m_in until the listener, once told, reads them.
 * Settings and RTS are remembered so that a later connection can ask for them again. m_owed and
 * m_dropped decide what a closed connection means: a loss reported to the listener, or a quiet
 * drop that the next Write() tries to repair.
 */
#include "netdevice.h"

#include <QDeadlineTimer>

#include "link/socketreason.h"

CNetworkDevice::CNetworkDevice(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &CNetworkDevice::OnReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &CNetworkDevice::OnDisconnected);
    // An error counts as a disconnection only when it has left the socket unconnected; others
    // leave the line open.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            OnDisconnected();
    });
}

SerialResult CNetworkDevice::Open(const QString& address)
{
    QString why;
    const std::optional<NetAddress> parsed = ParseNetAddress(address, &why);
    if (!parsed)
        return {SerialFault::Other, why};
    m_address = *parsed;
    // Settings given for an earlier address must not reach this bridge; until Apply() and SetRts()
    // are called, it gets only the greeting.
    m_haveSettings = false;
    m_haveRts = false;
    const SerialResult connected = Connect();
    m_open = connected.ok();
    return connected;
}

SerialResult CNetworkDevice::Connect()
{
    // Nothing of the previous connection may mix with the new one, so its unread bytes, the
    // reader's state and both flags go first.
    m_socket.abort();
    m_in.clear();
    m_owed = false;
    m_dropped = false;
    m_reader.Reset();
    m_socket.connectToHost(m_address.host, m_address.port);
    // Bounded: a bridge out of range must not hold the window for a minute.
    if (!m_socket.waitForConnected(kConnectMs)) {
        const QAbstractSocket::SocketError error = m_socket.error();
        const QString system = SocketReason(error);
        m_socket.abort();
        const QString where = m_address.HostPort();
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return {SerialFault::Other, QStringLiteral("%1 拒绝连接（那里没有服务在等待连接）。").arg(where)};
        case QAbstractSocket::HostNotFoundError:
            return {SerialFault::Other, QStringLiteral("找不到主机 %1。").arg(m_address.host)};
        case QAbstractSocket::SocketTimeoutError:
            return {SerialFault::Other,
                    QStringLiteral("连接 %1 超时：%2 秒内没有应答。").arg(where).arg(kConnectMs / 1000)};
        case QAbstractSocket::NetworkError:
            return {SerialFault::Other, QStringLiteral("无法到达 %1（%2）。").arg(where, system)};
        case QAbstractSocket::SocketAccessError:
            return {SerialFault::NoPermission, QStringLiteral("不允许连接 %1（%2）。").arg(where, system)};
        default:
            return {SerialFault::Other, QStringLiteral("无法连接 %1（%2）。").arg(where, system)};
        }
    }
    // Frames are small and waited for: send each at once, and notice a peer that vanished.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The greeting opens the telnet exchange, so it goes ahead of the commands. On a first Open()
    // both flags are false and it goes alone; on a reconnect the stored settings and RTS follow it
    // in the same write.
    if (m_address.kind == NetAddress::Kind::Rfc2217) {
        QByteArray start = telnet::Greeting();
        if (m_haveSettings)
            start += telnet::LineSettingsCommands(m_settings);
        if (m_haveRts)
            start += telnet::RtsCommand(m_rts);
        m_socket.write(start);
    }
    return {};
}

void CNetworkDevice::Close()
{
    // Cleared before abort(), which can emit disconnected on the spot; OnDisconnected() then
    // returns at once instead of reporting a loss.
    m_open = false;
    m_dropped = false;
    m_owed = false;
    m_in.clear();
    // What is still queued (an answer to the bridge's options, a last frame) goes first, as far
    // as the socket takes it now.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.flush();
    m_socket.abort();
}

SerialResult CNetworkDevice::Apply(const LineSettings& settings)
{
    // Stored before anything is sent: while the connection is dropped this reports success without
    // sending, and Connect() sends the settings later.
    m_settings = settings;
    m_haveSettings = true;
    if (m_address.kind == NetAddress::Kind::Rfc2217 && !m_dropped)
        return Send(telnet::LineSettingsCommands(settings));
    return {};
}

bool CNetworkDevice::SetRts(bool on)
{
    if (m_address.kind != NetAddress::Kind::Rfc2217)
        return false;
    // Kept for Connect() as well. True means that the line has RTS to ask for, not that the bridge
    // has set it.
    m_rts = on;
    m_haveRts = true;
    // A bridge to a pseudo-terminal never confirms RTS; nothing waits for it.
    if (!m_dropped)
        Send(telnet::RtsCommand(on));
    return true;
}

SerialResult CNetworkDevice::Send(const QByteArray& wire)
{
    // The socket buffers what it is given, so a full count means queued, not delivered; Drain()
    // does the waiting.
    if (m_socket.write(wire) == wire.size())
        return {};
    return {SerialFault::Other,
            QStringLiteral("无法向 %1 发送（%2）。").arg(m_address.HostPort(), m_socket.errorString())};
}

SerialResult CNetworkDevice::Write(const QByteArray& bytes)
{
    if (m_dropped) {
        // The bridge closed the idle connection: a new one, asked for the same line.
        if (const SerialResult again = Connect(); !again.ok())
            return {again.fault, QStringLiteral("重新连接失败：%1").arg(again.detail)};
    }
    const bool telnetMode = m_address.kind == NetAddress::Kind::Rfc2217;
    const SerialResult sent = Send(telnetMode ? telnet::Escape(bytes) : bytes);
    // Only data makes the car owe an answer. Settings and RTS go straight through Send(), so a
    // close after them alone is still a quiet drop.
    if (sent.ok() && !bytes.isEmpty())
        m_owed = true;
    return sent;
}

QByteArray CNetworkDevice::Read(qint64 max)
{
    // Zero or less means no limit. With 10 bytes waiting, a max of 4 returns the first 4 and keeps
    // 6; a max of 10 or more empties the buffer.
    if (max <= 0 || max >= m_in.size())
        return std::exchange(m_in, {});
    QByteArray out = m_in.left(max);
    m_in.remove(0, max);
    return out;
}

void CNetworkDevice::DiscardInput()
{
    // Called for its effect on the socket, its data thrown away. m_owed is left alone, so
    // discarded bytes do not count as the answer.
    Receive();
    m_in.clear();
}

bool CNetworkDevice::Drain(int timeoutMs)
{
    // One deadline spans all the rounds, since a single wait may return with only part of the
    // queue written.
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesToWrite() > 0 &&
           !deadline.hasExpired())
        m_socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    return m_socket.bytesToWrite() == 0;
}

QByteArray CNetworkDevice::Receive()
{
    const QByteArray wire = m_socket.readAll();
    if (m_address.kind != NetAddress::Kind::Rfc2217)
        return wire;
    const QByteArray data = m_reader.Feed(wire);
    // Replies bypass Write(): they are telnet commands already, so they must not be escaped, and
    // they leave m_owed unchanged.
    if (const QByteArray replies = m_reader.TakeReplies(); !replies.isEmpty())
        m_socket.write(replies);
    return data;
}

void CNetworkDevice::OnReadyRead()
{
    const QByteArray data = Receive();
    // Telnet traffic may hold commands alone. The listener is then not woken and m_owed stands,
    // because the bridge has spoken but not the car.
    if (data.isEmpty())
        return;
    m_in += data;
    m_owed = false;
    if (m_open && m_listener)
        m_listener->DeviceReadyRead();
}

void CNetworkDevice::OnDisconnected()
{
    // One closing can arrive both as an error and as a disconnection; after a drop the second is
    // ignored.
    if (!m_open || m_dropped)
        return;
    if (!m_owed) {
        // Nothing was waiting for an answer: a bridge that closes idle connections.
        m_dropped = true;
        return;
    }
    // m_open stays true here; closing the device is left to the listener.
    if (m_listener)
        m_listener->DeviceLost();
}
