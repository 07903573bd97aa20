#include "qtserialdevice.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include <cerrno>
#include "reason/reason.h"

CQtSerialDevice::CQtSerialDevice(QObject* parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &CQtSerialDevice::OnReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &CQtSerialDevice::OnError);
}

namespace {

// Qt reports a missing permission, a lock held by another program and an exclusive
// open elsewhere all as PermissionError; whether we may use the device at all tells them apart.
SerialFault ClassifyRefusal(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    if (::faccessat(AT_FDCWD, native.constData(), R_OK | W_OK, AT_EACCESS) == 0)
        return SerialFault::InUse;
    return errno == ENOENT ? SerialFault::NoSuchDevice : SerialFault::NoPermission;
}

// Asked only after an open failed, to name the commonest mistake in the mapping.
bool IsTerminal(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != EISDIR;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// Whether the transmitter has sent its last byte by `deadline`. The driver's output queue is
// empty before that: a UART's FIFO and an adapter's own buffer still hold the last bytes, and
// only tcdrain waits for them. It has no bound of its own, so it waits on a thread of its own,
// over a copy of the descriptor that stays open until it returns.
bool TransmitterEmptied(int fd, const QDeadlineTimer& deadline)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    auto emptied = std::make_shared<std::promise<void>>();
    std::future<void> done = emptied->get_future();
    std::thread([copy, emptied] {
        ::tcdrain(copy);
        ::close(copy);
        emptied->set_value();
    }).detach();
    return done.wait_for(std::chrono::milliseconds(deadline.remainingTime())) == std::future_status::ready;
}

}  // namespace

SerialResult CQtSerialDevice::Open(const QString& path)
{
    m_port.setPortName(path);
    m_lost = false;
    m_written = false;
    if (m_port.open(QIODevice::ReadWrite)) {
        m_port.clearError();
        return {};
    }
    const QString detail = QString::fromStdString(SystemReasonOf(m_port.errorString().toStdString()));
    const QSerialPort::SerialPortError error = m_port.error();
    m_port.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return {SerialFault::NoSuchDevice, detail};
    case QSerialPort::PermissionError:
        return {ClassifyRefusal(path), detail};
    default:
        if (!IsTerminal(path))
            return {SerialFault::Other, QStringLiteral("不是串口设备（%1）").arg(detail)};
        return {SerialFault::Other, detail};
    }
}

int CloseDrainBoundMs(qint64 bytes, qint32 baud)
{
    constexpr int kMarginMs = 50;
    // A line that takes nothing (flow control held off, a stalled bridge) must not keep a
    // program from ending.
    constexpr qint64 kLongestMs = 1000;
    if (baud <= 0)
        baud = 19200;
    return static_cast<int>(std::min<qint64>((bytes * 10 * 1000 + baud - 1) / baud + kMarginMs, kLongestMs));
}

void CQtSerialDevice::Close()
{
    // Closing sets the line back to the settings it had before it was opened, at once: bytes
    // still on their way (the abort frame at every exit) would go out at another speed. They
    // are waited for first; a device that is gone has nothing to wait for, nor a line to keep.
    if (m_port.isOpen() && !m_lost &&
        !WaitSent(CloseDrainBoundMs(m_port.bytesToWrite() + DriverQueued(), m_port.baudRate())) && !m_lost)
        KeepLineForUnsentBytes();
    m_port.close();
    m_port.clearError();
}

void CQtSerialDevice::KeepLineForUnsentBytes()
{
    // Qt closes a descriptor that now leads nowhere, so the settings it puts back change no
    // line; the line itself stays open on a copy, with the car's settings, while the system
    // sends what it holds. Its last close waits for that, on a thread of its own.
    const int fd = m_port.handle();
    const int line = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool moved = line >= 0 && nowhere >= 0 && ::dup2(nowhere, fd) == fd;
    if (nowhere >= 0)
        ::close(nowhere);
    if (!moved) {
        if (line >= 0)
            ::close(line);
        return;
    }
    // Qt's own release of the exclusive hold went nowhere either.
    ::ioctl(line, TIOCNXCL);
    std::thread([line] { ::close(line); }).detach();
}

qint64 CQtSerialDevice::DriverQueued() const
{
    int queued = 0;
    if (!m_port.isOpen() || ::ioctl(m_port.handle(), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

bool CQtSerialDevice::IsOpen() const
{
    return m_port.isOpen();
}

SerialResult CQtSerialDevice::Apply(const LineSettings& s)
{
    static constexpr QSerialPort::Parity kParity[] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                                      QSerialPort::OddParity, QSerialPort::MarkParity,
                                                      QSerialPort::SpaceParity};
    static constexpr const char* kParityName[] = {"N", "E", "O", "M", "S"};
    static constexpr QSerialPort::StopBits kStop[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                      QSerialPort::TwoStop};
    static constexpr const char* kStopName[] = {"1", "1.5", "2"};
    const int parity = static_cast<int>(s.parity);
    const int stop = static_cast<int>(s.stopBits);

    QString refused;
    if (!m_port.setBaudRate(s.baud))
        refused = QStringLiteral("波特率 %1").arg(s.baud);
    else if (!m_port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)))
        refused = QStringLiteral("数据位 %1").arg(s.dataBits);
    else if (!m_port.setParity(kParity[parity]))
        refused = QStringLiteral("校验方式 %1").arg(QLatin1String(kParityName[parity]));
    else if (!m_port.setStopBits(kStop[stop]))
        refused = QStringLiteral("停止位 %1").arg(QLatin1String(kStopName[stop]));
    else if (!m_port.setFlowControl(QSerialPort::NoFlowControl))
        refused = QStringLiteral("无流控制");
    if (refused.isEmpty())
        return {};
    // A pseudo-terminal, for one, takes only 8 data bits and no parity.
    QString detail = QStringLiteral("设备不接受%1").arg(refused);
    const QSerialPort::SerialPortError error = m_port.error();
    if (error != QSerialPort::NoError && error != QSerialPort::UnknownError)
        detail += QStringLiteral("（%1）").arg(
            QString::fromStdString(SystemReasonOf(m_port.errorString().toStdString())));
    m_port.clearError();
    return {SerialFault::Other, detail};
}

bool CQtSerialDevice::SetRts(bool on)
{
    const bool ok = m_port.setRequestToSend(on);
    m_port.clearError();
    return ok;
}

SerialResult CQtSerialDevice::Write(const QByteArray& bytes)
{
    // Handed to the line at once, not on a later pass of the event loop, so the frame leaves
    // before the window repaints. What the line cannot take yet is buffered for the port's
    // notifier, behind anything already waiting there; nothing here waits.
    m_written = true;
    qsizetype taken = 0;
    if (m_port.bytesToWrite() == 0) {
        const ssize_t n = ::write(m_port.handle(), bytes.constData(), static_cast<size_t>(bytes.size()));
        if (n > 0)
            taken = n;
    }
    const QByteArray rest = bytes.sliced(taken);
    if (rest.isEmpty() || m_port.write(rest) == rest.size())
        return {};
    SerialResult result{SerialFault::Other,
                        QString::fromStdString(SystemReasonOf(m_port.errorString().toStdString()))};
    m_port.clearError();
    return result;
}

QByteArray CQtSerialDevice::Read(qint64 max)
{
    return max > 0 ? m_port.read(max) : m_port.readAll();
}

qint64 CQtSerialDevice::BytesAvailable() const
{
    return m_port.bytesAvailable();
}

void CQtSerialDevice::DiscardInput()
{
    // Flushes the system's input queue of the line as well as Qt's buffer.
    if (!m_port.clear(QSerialPort::Input))
        m_port.clearError();
    m_port.readAll();
}

bool CQtSerialDevice::Drain(int timeoutMs)
{
    const bool sent = WaitSent(timeoutMs);
    // A loss the wait met is told now that Qt's wait is over.
    if (m_lost && m_port.isOpen() && m_listener)
        m_listener->DeviceLost();
    return sent;
}

bool CQtSerialDevice::WaitSent(int timeoutMs)
{
    if (!m_port.isOpen())
        return true;
    if (m_lost)
        return false;
    if (!m_written)
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    m_waiting = true;
    while (!m_lost && m_port.bytesToWrite() > 0 && !deadline.hasExpired())
        m_port.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    m_waiting = false;
    // tcdrain would wait without a bound on a line that never empties: the queue is polled.
    while (!m_lost && m_port.bytesToWrite() == 0 && DriverQueued() > 0 && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_lost || m_port.bytesToWrite() > 0 || DriverQueued() > 0 ||
        !TransmitterEmptied(m_port.handle(), deadline))
        return false;
    m_written = false;
    return true;
}

RawLine CQtSerialDevice::RawLineFor(const QByteArray& bytes) const
{
    if (!m_port.isOpen() || m_lost)
        return {};
    return {static_cast<int>(m_port.handle()), bytes};
}

void CQtSerialDevice::OnReadyRead()
{
    if (m_port.bytesAvailable() == 0)
        Lost();
    else if (m_listener)
        m_listener->DeviceReadyRead();
}

void CQtSerialDevice::OnError(QSerialPort::SerialPortError error)
{
    // A vanished device shows as a stream of read or resource errors; the listener closes
    // the port on the first one, which also ends the stream.
    if (!m_port.isOpen())
        return;
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
        Lost();
}

void CQtSerialDevice::Lost()
{
    m_lost = true;
    if (!m_waiting && m_listener)
        m_listener->DeviceLost();
}
