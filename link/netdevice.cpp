#include "netdevice.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <utility>

#include "lastword.h"
#include "reason/socketreason.h"

namespace {

// The most the socket reads ahead of us; what it holds is taken at each readiness.
constexpr qint64 kReadAhead = 64 * 1024;

// A silent link (out of range, powered off) is found within about five seconds: probes after
// 2 s of silence, one a second, three unanswered are a loss; data unacknowledged for 5 s too.
void KeepWatch(qintptr fd)
{
    const auto set = [fd](int level, int name, int value) {
        (void)::setsockopt(static_cast<int>(fd), level, name, &value, sizeof value);
    };
    set(SOL_SOCKET, SO_KEEPALIVE, 1);
    set(IPPROTO_TCP, TCP_KEEPIDLE, 2);
    set(IPPROTO_TCP, TCP_KEEPINTVL, 1);
    set(IPPROTO_TCP, TCP_KEEPCNT, 3);
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, 5000);
}

// Marks a call that reports a failure by its result: the listener is not told as well.
class Quiet {
public:
    explicit Quiet(int& depth) : m_depth(depth) { ++m_depth; }
    ~Quiet() { --m_depth; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int& m_depth;
};

}  // namespace

CNetworkDevice::CNetworkDevice(QObject* parent) : QObject(parent)
{
    m_socket.setReadBufferSize(kReadAhead);
    connect(&m_socket, &QTcpSocket::connected, this, &CNetworkDevice::OnConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &CNetworkDevice::OnReadyRead);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &CNetworkDevice::OnBytesWritten);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &CNetworkDevice::OnError);
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [this] { OnError(QAbstractSocket::RemoteHostClosedError); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &CNetworkDevice::OnTimeout);
    m_stall.setSingleShot(true);
    m_stall.setInterval(kStallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        if (m_socket.bytesToWrite() > 0)
            Fail(QStringLiteral("已断开：对方 %1 秒没有接收数据。").arg(kStallMs / 1000));
    });
}

SerialResult CNetworkDevice::Open(const QString& address)
{
    QString why;
    const std::optional<NetAddress> parsed = ParseNetAddress(address, &why);
    if (!parsed)
        return {SerialFault::Other, why};
    Close();
    m_address = *parsed;
    m_reader.Reset();
    m_haveRts = false;
    m_lossReason.clear();
    m_open = true;
    m_stage = Stage::Connecting;
    m_deadline.start(kConnectMs);
    {
        const Quiet quiet(m_quiet);
        // Returns at once; a name is looked up in the background.
        m_socket.connectToHost(m_address.host, m_address.port);
    }
    if (m_stage == Stage::Failed) {
        // Refused at once: the serial control says "无法打开" itself.
        QString reason = m_lossReason;
        reason.remove(QRegularExpression(QStringLiteral("^无法打开：")));
        Close();
        return {SerialFault::Other, reason};
    }
    return {};
}

void CNetworkDevice::Close()
{
    m_open = false;
    m_ready = false;
    m_stage = Stage::Closed;
    m_deadline.stop();
    m_stall.stop();
    m_held.clear();
    m_in.clear();
    // Closing while connecting gives the connection up. What is queued (an answer to the
    // bridge's options, a last frame) goes first, as far as the socket takes it now.
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.flush();
        EndGracefully(static_cast<int>(m_socket.socketDescriptor()));
    }
    Abort();
}

void CNetworkDevice::EndGracefully(int fd)
{
    if (fd < 0 || m_draining)
        return;
    lastword::EndConnectionInOrder(fd);
}

void CNetworkDevice::Abort()
{
    // Inside the socket's own wait the socket is left alone until the wait returns.
    if (m_draining)
        m_abortAfterDrain = true;
    else
        m_socket.abort();
}

SerialResult CNetworkDevice::Apply(const LineSettings& settings)
{
    m_settings = settings;
    // Before the bridge agrees, only the settings of that moment will be asked for.
    if (Telnet() && (m_stage == Stage::Confirming || m_stage == Stage::Ready) && settings != m_asked)
        AskForLine();
    return {};
}

bool CNetworkDevice::SetRts(bool on)
{
    if (!Telnet())
        return false;
    const bool changed = !m_haveRts || on != m_rts;
    m_rts = on;
    m_haveRts = true;
    // A bridge to a pseudo-terminal never confirms RTS; nothing waits for it.
    if (changed && (m_stage == Stage::Confirming || m_stage == Stage::Ready))
        Send(telnet::RtsCommand(on));
    return true;
}

SerialResult CNetworkDevice::Write(const QByteArray& bytes)
{
    const Quiet quiet(m_quiet);
    if (m_stage == Stage::Failed)
        return {SerialFault::Other, m_lossReason};
    if (!m_open)
        return {SerialFault::Other, QStringLiteral("端口没有打开。")};
    if (!m_ready) {
        if (m_held.size() + bytes.size() > kMaxOutput)
            return {SerialFault::Other, QStringLiteral("还没有连上，等待发送的数据已太多。")};
        m_held += bytes;
        return {};
    }
    if (!Send(Telnet() ? telnet::Escape(bytes) : bytes))
        return {SerialFault::Other, m_lossReason};
    return {};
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
    // A connection that is not up yet carried nothing to the car, and is not waited for.
    QDeadlineTimer deadline(timeoutMs);
    m_draining = true;
    while (m_stage == Stage::Ready && m_socket.bytesToWrite() > 0 && !deadline.hasExpired())
        m_socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    m_draining = false;
    if (std::exchange(m_abortAfterDrain, false))
        m_socket.abort();
    return m_stage == Stage::Ready && m_socket.bytesToWrite() == 0;
}

bool CNetworkDevice::WaitReady(int timeoutMs)
{
    // Without the event loop: the socket's own waits deliver its signals to the handlers here,
    // which move the stages on as the event loop would.
    QDeadlineTimer deadline(timeoutMs);
    const auto coming = [this] {
        return m_stage == Stage::Connecting || m_stage == Stage::Agreeing || m_stage == Stage::Confirming;
    };
    while (coming() && !deadline.hasExpired()) {
        const int left = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
        if (m_stage != Stage::Connecting)
            m_socket.waitForReadyRead(left);
        else if (m_socket.state() == QAbstractSocket::ConnectedState)
            OnConnected();
        else
            m_socket.waitForConnected(left);
    }
    return m_stage == Stage::Ready;
}

RawLine CNetworkDevice::RawLineFor(const QByteArray& bytes) const
{
    if (m_stage != Stage::Ready || m_socket.state() != QAbstractSocket::ConnectedState)
        return {};
    return {static_cast<int>(m_socket.socketDescriptor()), Telnet() ? telnet::Escape(bytes) : bytes};
}

void CNetworkDevice::OnConnected()
{
    if (m_stage != Stage::Connecting)
        return;
    // Frames are small and waited for: send each at once, and notice a peer that vanished.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    KeepWatch(m_socket.socketDescriptor());
    if (!Telnet()) {
        BecomeReady();
        return;
    }
    m_stage = Stage::Agreeing;
    m_deadline.start(kSettleMs);
    Send(telnet::Greeting());
}

void CNetworkDevice::OnReadyRead()
{
    const QByteArray data = Receive();
    // Before the line is ready nothing of ours has gone out: what came is no answer to it.
    if (m_stage != Stage::Ready || data.isEmpty())
        return;
    m_in += data;
    if (m_in.size() > kMaxInput)
        m_in.remove(0, m_in.size() - kMaxInput);
    if (m_listener)
        m_listener->DeviceReadyRead();
}

void CNetworkDevice::OnError(QAbstractSocket::SocketError error)
{
    if (m_stage == Stage::Closed || m_stage == Stage::Failed)
        return;
    if (m_stage == Stage::Connecting)
        Fail(QStringLiteral("无法打开：") + ConnectFailure(error, m_address.HostPort(), m_address.host));
    else
        Fail(QStringLiteral("已断开：%1。").arg(ConnectionLost(error)));
}

void CNetworkDevice::OnBytesWritten()
{
    // The bridge is taking what we send: the stall is counted from its last progress.
    if (m_socket.bytesToWrite() == 0)
        m_stall.stop();
    else
        m_stall.start();
}

void CNetworkDevice::OnTimeout()
{
    switch (m_stage) {
    case Stage::Connecting:
        Fail(QStringLiteral("无法打开：") + ConnectTimedOut(m_address.HostPort(), kConnectMs / 1000));
        return;
    case Stage::Agreeing:
        LineRefused(QStringLiteral("对方 %1 秒内没有同意使用串口选项（RFC 2217），它也许不是 RFC 2217 "
                                   "网络串口，可改用 tcp://。")
                        .arg(kSettleMs / 1000));
        return;
    case Stage::Confirming:
        LineRefused(QStringLiteral("对方 %1 秒内没有确认波特率和数据格式。").arg(kSettleMs / 1000));
        return;
    default:
        return;
    }
}

QByteArray CNetworkDevice::Receive()
{
    const QByteArray wire = m_socket.readAll();
    if (!Telnet())
        return wire;
    const QByteArray data = m_reader.Feed(wire);
    if (const QByteArray replies = m_reader.TakeReplies(); !replies.isEmpty() && m_stage != Stage::Failed)
        Send(replies);
    Negotiate();
    return data;
}

void CNetworkDevice::Negotiate()
{
    if (m_stage != Stage::Agreeing && m_stage != Stage::Confirming && m_stage != Stage::Ready)
        return;
    if (m_reader.ComPortRefused()) {
        LineRefused(QStringLiteral("对方不接受串口选项（RFC 2217），无法设置波特率和数据格式。"));
        return;
    }
    if (m_stage == Stage::Agreeing) {
        if (!m_reader.LocalEnabled(telnet::kComPort))
            return;
        AskForLine();
    }
    if (const QString differs = telnet::Mismatch(m_asked, m_reader.Confirmed()); !differs.isEmpty()) {
        LineRefused(differs + QStringLiteral("。"));
        return;
    }
    if (m_stage == Stage::Confirming && m_reader.Confirmed().Complete())
        BecomeReady();
}

void CNetworkDevice::AskForLine()
{
    if (m_stage == Stage::Agreeing)
        m_stage = Stage::Confirming;
    m_asked = m_settings;
    m_reader.ForgetConfirmations();
    QByteArray wire = telnet::LineSettingsCommands(m_asked);
    if (m_haveRts)
        wire += telnet::RtsCommand(m_rts);
    Send(wire);
}

void CNetworkDevice::BecomeReady()
{
    m_deadline.stop();
    m_stage = Stage::Ready;
    m_ready = true;
    // What was written meanwhile goes out now, in order, after the line settings.
    if (const QByteArray held = std::exchange(m_held, {}); !held.isEmpty())
        if (!Send(Telnet() ? telnet::Escape(held) : held))
            return;
    if (m_listener)
        m_listener->DeviceConnected();
}

bool CNetworkDevice::Send(const QByteArray& wire)
{
    if (m_stage == Stage::Failed || m_stage == Stage::Closed)
        return false;
    if (m_socket.bytesToWrite() + wire.size() > kMaxOutput) {
        Fail(QStringLiteral("已断开：对方没有接收数据，等待发送的已超过 %1 MB。").arg(kMaxOutput >> 20));
        return false;
    }
    if (m_socket.write(wire) != wire.size()) {
        Fail(QStringLiteral("已断开：%1。").arg(ConnectionLost(m_socket.error())));
        return false;
    }
    if (m_socket.bytesToWrite() > 0 && !m_stall.isActive())
        m_stall.start();
    return true;
}

void CNetworkDevice::LineRefused(const QString& why)
{
    Fail(QStringLiteral("不能设置线路：") + why);
}

void CNetworkDevice::Fail(const QString& reason)
{
    if (m_stage == Stage::Closed || m_stage == Stage::Failed)
        return;
    m_stage = Stage::Failed;
    m_lossReason = reason;
    m_deadline.stop();
    m_stall.stop();
    m_held.clear();
    Abort();
    if (m_quiet == 0 && m_listener)
        m_listener->DeviceLost();
}
