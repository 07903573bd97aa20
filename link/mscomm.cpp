/*
 * Turns property calls on the serial control into calls on a CSerialDevice, and the device's
 * callbacks into the OnComm signal. A setter that refuses a value throws CommError before storing
 * it. DeviceReadyRead, DeviceLost and DeviceConnected do not emit: each sets a posted flag and
 * queues a Deliver method, which checks the port's state again when the event loop runs it, since
 * the port may have been closed or reopened meanwhile. DeviceLost sets m_lost, which a successful
 * open or a new port number clears; until then RequireOpen reports the loss instead of a merely
 * closed port.
 */
#include "mscomm.h"

#include <QMetaObject>
#include <QStringList>

#include <optional>

#include "linedevice.h"
#include "link/devicepath.h"
#include "link/netaddress.h"

CommError::CommError(Reason reason, const QString& message)
    : std::runtime_error(message.toStdString()), m_reason(reason)
{
}

namespace {

// All or nothing: one bad field refuses the whole text. "19200,N,8,1" gives 19200 baud, no parity,
// 8 data bits, one stop bit; spaces around a field and a lower-case parity letter are accepted.
std::optional<LineSettings> ParseSettings(const QString& text)
{
    // Empty parts are kept, so "9600,,8,1" still counts four and is refused at the parity instead.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return std::nullopt;

    const QString parity = parts[1].trimmed().toUpper();
    if (parity == QLatin1String("N"))
        s.parity = SerialParity::None;
    else if (parity == QLatin1String("E"))
        s.parity = SerialParity::Even;
    else if (parity == QLatin1String("O"))
        s.parity = SerialParity::Odd;
    else if (parity == QLatin1String("M"))
        s.parity = SerialParity::Mark;
    else if (parity == QLatin1String("S"))
        s.parity = SerialParity::Space;
    else
        return std::nullopt;

    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return std::nullopt;

    // Compared as text, so "1.0" is refused although "1" is accepted.
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        s.stopBits = SerialStopBits::One;
    else if (stop == QLatin1String("1.5"))
        s.stopBits = SerialStopBits::OneAndHalf;
    else if (stop == QLatin1String("2"))
        s.stopBits = SerialStopBits::Two;
    else
        return std::nullopt;
    return s;
}

ByteArray ToBytes(const QByteArray& bytes)
{
    // The length comes from size(), so zero bytes in the data do not end it early.
    return ByteArray(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                     reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
}

QByteArray ToQBytes(const ByteArray& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

CMSComm::CMSComm(QObject* parent) : CMSComm(std::make_unique<CLineDevice>(), parent) {}

CMSComm::CMSComm(std::unique_ptr<CSerialDevice> device, QObject* parent)
    : QObject(parent), m_device(std::move(device))
{
    m_device->SetListener(this);
    // Dereferenced unchecked: the default of m_settingsText must stay a text ParseSettings
    // accepts.
    m_settings = *ParseSettings(m_settingsText);
}

CMSComm::~CMSComm()
{
    // The listener goes first, so that closing cannot call back into an object being destroyed.
    m_device->SetListener(nullptr);
    if (m_device->IsOpen())
        m_device->Close();
}

QString CMSComm::PortName() const
{
    if (!m_givenDevice.isEmpty())
        return IsNetAddress(m_givenDevice) ? QStringLiteral("网络串口 %1").arg(m_givenDevice)
                                           : QStringLiteral("串口设备 %1").arg(m_givenDevice);
    // After an open, or a failed try, this is the device that was tried; with no path stored it is
    // what the number means now.
    const QString device = m_devicePath.isEmpty() ? DeviceForPort(m_commPort) : m_devicePath;
    return QStringLiteral("串口 COM%1（%2 %3）")
        .arg(m_commPort)
        .arg(IsNetAddress(device) ? QStringLiteral("网络串口") : QStringLiteral("设备"), ShownDevice(device));
}

void CMSComm::Fail(CommError::Reason reason, const QString& why) const
{
    throw CommError(reason, QStringLiteral("%1：%2").arg(PortName(), why));
}

// Throws unless the port is open. After a loss it repeats the stored reason and message, so a
// caller that sends later still learns why the port closed.
void CMSComm::RequireOpen() const
{
    if (m_device->IsOpen())
        return;
    if (m_lost)
        throw CommError(m_lossReason, m_lossMessage + QStringLiteral("请检查连接后重新打开端口。"));
    Fail(CommError::Reason::NotOpen, QStringLiteral("端口没有打开，不能收发数据。"));
}

void CMSComm::SetCommPort(short port)
{
    if (m_device->IsOpen())
        Fail(CommError::Reason::PortIsOpen, QStringLiteral("端口已打开，不能更改端口号，请先关闭端口。"));
    // Port 0 is what the console passes when no port has been chosen yet.
    if (port == 0)
        throw CommError(CommError::Reason::BadPortNumber,
                        QStringLiteral("端口号 0 无效：还没有选择串口，请先选择 COM1 到 COM8 之一。"));
    if (port < kFirstPort || port > kLastPort)
        throw CommError(
            CommError::Reason::BadPortNumber,
            QStringLiteral("端口号 %1 无效：只能使用 COM1 到 COM8，没有与它对应的串口设备。").arg(port));
    m_commPort = port;
    // With the path gone PortName looks up the new number, and with m_lost cleared a loss still
    // queued for the old port is not delivered.
    m_devicePath.clear();
    m_lost = false;
}

bool CMSComm::GetPortOpen() const
{
    return m_device->IsOpen();
}

bool CMSComm::GetConnecting() const
{
    return m_device->Connecting();
}

void CMSComm::SetPortOpen(bool open)
{
    // Setting the state the port already has does nothing: an open port is not reopened. A lost
    // port was closed by DeviceLost, so true opens it afresh.
    if (open == m_device->IsOpen())
        return;
    if (!open) {
        m_device->Close();
        return;
    }

    // Looked up at every open, so an adapter plugged in since the last one is found.
    m_devicePath = m_givenDevice.isEmpty() ? DeviceForPort(m_commPort) : m_givenDevice;
    const SerialResult opened = m_device->Open(m_devicePath);
    // Fail does not return, so no case runs on into the next.
    switch (opened.fault) {
    case SerialFault::None:
        break;
    case SerialFault::NoSuchDevice:
        if (!m_givenDevice.isEmpty())
            Fail(CommError::Reason::NoSuchDevice,
                 QStringLiteral("无法打开：设备不存在。请检查设备名，或接上串口设备。"));
        // How to give COMn a device is each program's to say, in its own words, from this reason.
        Fail(CommError::Reason::NoSuchDevice, QStringLiteral("无法打开：设备不存在。请接上串口设备。"));
    case SerialFault::NoPermission:
        Fail(CommError::Reason::NoPermission,
             QStringLiteral("无法打开：没有访问权限。请把当前用户加入 dialout 组（或设备所属的组），"
                            "重新登录后再试。"));
    case SerialFault::InUse:
        Fail(CommError::Reason::InUse, QStringLiteral("无法打开：端口正被其他程序占用。"));
    case SerialFault::Other:
        Fail(CommError::Reason::LineFailure, QStringLiteral("无法打开：%1").arg(opened.detail));
    }
    m_lost = false;
    ++m_opens;

    // A serial line refuses bad settings here, and the port is closed again before the throw. A
    // network bridge only notes them now and asks for them once connected; its refusal comes
    // later, through DeviceLost.
    const SerialResult applied = m_device->Apply(m_settings);
    if (!applied.ok()) {
        m_device->Close();
        Fail(CommError::Reason::LineFailure,
             QStringLiteral("无法使用设置 “%1”：%2").arg(m_settingsText, applied.detail));
    }
    m_device->SetRts(m_rtsEnable);  // no RTS on a pseudo-terminal: not an error
}

void CMSComm::SetSettings(const QString& settings)
{
    const std::optional<LineSettings> parsed = ParseSettings(settings);
    if (!parsed)
        Fail(CommError::Reason::BadValue,
             QStringLiteral("设置 “%1” 无效：应为 “波特率,校验位,数据位,停止位”，例如 “19200,N,8,1”。")
                 .arg(settings));
    if (m_device->IsOpen()) {
        const SerialResult applied = m_device->Apply(*parsed);
        if (!applied.ok()) {
            m_device->Apply(m_settings);  // back to what the line had
            Fail(CommError::Reason::LineFailure,
                 QStringLiteral("无法使用设置 “%1”：%2").arg(settings, applied.detail));
        }
    }
    // Text and parsed form change together, and only after an open line took them. On a closed
    // port they wait for the next open.
    m_settings = *parsed;
    m_settingsText = settings;
}

void CMSComm::SetRThreshold(short bytes)
{
    if (bytes < 0)
        Fail(CommError::Reason::BadValue, QStringLiteral("接收阈值 %1 无效：不能为负数。").arg(bytes));
    // Bytes already waiting raise no event here; the new threshold is compared at the next
    // DeviceReadyRead.
    m_rThreshold = bytes;
}

void CMSComm::SetRTSEnable(bool on)
{
    m_rtsEnable = on;
    if (m_device->IsOpen())
        m_device->SetRts(on);
}

void CMSComm::SetInputMode(qint32 mode)
{
    if (mode != 0 && mode != 1)
        Fail(CommError::Reason::BadValue,
             QStringLiteral("输入方式 %1 无效：只能是 0（文本）或 1（二进制）。").arg(mode));
    m_inputMode = mode;
}

void CMSComm::SetInputLen(short bytes)
{
    if (bytes < 0)
        Fail(CommError::Reason::BadValue, QStringLiteral("输入长度 %1 无效：不能为负数。").arg(bytes));
    m_inputLen = bytes;
}

void CMSComm::SetOutput(const ByteArray& bytes)
{
    RequireOpen();
    const SerialResult written = m_device->Write(ToQBytes(bytes));
    if (!written.ok())
        Fail(CommError::Reason::LineFailure, QStringLiteral("发送失败：%1").arg(written.detail));
}

ByteArray CMSComm::GetInput()
{
    RequireOpen();
    // With a length of 4 and 10 bytes waiting, 4 are returned and 6 stay; nothing here posts
    // another OnComm for those 6.
    return ToBytes(m_device->Read(m_inputLen));
}

void CMSComm::DiscardInput()
{
    RequireOpen();
    m_device->DiscardInput();
}

bool CMSComm::DrainOutput(int timeoutMs)
{
    // A closed port has nothing to send and counts as drained. A network link still connecting
    // gives false at once.
    return !m_device->IsOpen() || m_device->Drain(timeoutMs);
}

bool CMSComm::WaitConnected(int timeoutMs)
{
    // A link that comes up during the wait only queues its event, so OnComm follows once the event
    // loop runs.
    return m_device->IsOpen() && m_device->WaitReady(timeoutMs);
}

RawLine CMSComm::GetRawLine(const ByteArray& bytes) const
{
    if (!m_device->IsOpen() || m_device->Connecting() || m_lost)
        return {};
    // For an rfc2217 bridge the bytes come back escaped for telnet, as Write would send them.
    return m_device->RawLineFor(ToQBytes(bytes));
}

void CMSComm::DeviceReadyRead()
{
    // With a threshold of 8, 5 bytes post nothing and 3 more post one event; further arrivals
    // before its delivery add none.
    if (m_receivePosted || m_rThreshold <= 0 || m_device->BytesAvailable() < m_rThreshold)
        return;
    m_receivePosted = true;
    QMetaObject::invokeMethod(this, &CMSComm::DeliverReceive, Qt::QueuedConnection);
}

void CMSComm::DeliverReceive()
{
    // Cleared before the signal, so bytes that arrive while a handler runs a nested loop can post
    // again.
    m_receivePosted = false;
    // The window may have closed the port, or read the bytes, since they arrived.
    if (!m_device->IsOpen() || m_rThreshold <= 0 || m_device->BytesAvailable() < m_rThreshold)
        return;
    // All three events share this field, so it is set right before the signal.
    m_commEvent = kCommEvReceive;
    Q_EMIT OnComm();
}

void CMSComm::DeviceLost()
{
    // Close at once: a vanished device keeps the port "readable" and would spin the loop.
    if (!m_device->IsOpen())
        return;
    // A connection that never came up was no open port to lose: the open failed.
    m_lossReason = m_device->Connecting() ? CommError::Reason::ConnectFailed : CommError::Reason::DeviceGone;
    // The device is asked for its state and reason before Close, which resets whether it is
    // connecting.
    QString why = m_device->LossReason();
    if (why.isEmpty())
        why = QStringLiteral("已断开（被拔出或被对方关闭），端口已关闭。");
    const QString port = PortName();
    // A COM name ends in a full-width bracket and needs no space; a device named outright gets one
    // before the reason.
    m_lossMessage = port + (port.endsWith(QStringLiteral("）")) ? QString() : QStringLiteral(" ")) + why;
    m_device->Close();
    m_lost = true;
    // A second loss before delivery replaces the message but posts no second event.
    if (m_lossPosted)
        return;
    m_lossPosted = true;
    QMetaObject::invokeMethod(this, &CMSComm::DeliverLoss, Qt::QueuedConnection);
}

void CMSComm::DeliverLoss()
{
    m_lossPosted = false;
    // Without this check a port already reopened would be reported as gone.
    if (!m_lost)  // reopened, or another port chosen, since
        return;
    m_commEvent = kCommEvDeviceGone;
    Q_EMIT OnComm();
}

void CMSComm::DeviceConnected()
{
    if (m_connectedPosted)
        return;
    m_connectedPosted = true;
    QMetaObject::invokeMethod(this, &CMSComm::DeliverConnected, Qt::QueuedConnection);
}

void CMSComm::DeliverConnected()
{
    m_connectedPosted = false;
    // Closed, lost or reopened since: the connection it was about is gone.
    if (!m_device->IsOpen() || m_device->Connecting())
        return;
    m_commEvent = kCommEvConnected;
    Q_EMIT OnComm();
}
