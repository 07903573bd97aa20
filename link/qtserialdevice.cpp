#include "qtserialdevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

SerialResult CQtSerialDevice::Open(const QString& path)
{
    m_port.setPortName(path);
    if (m_port.open(QIODevice::ReadWrite)) {
        m_port.clearError();
        return {};
    }
    const QString detail = m_port.errorString();
    const QSerialPort::SerialPortError error = m_port.error();
    m_port.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return {SerialFault::NoSuchDevice, detail};
    case QSerialPort::PermissionError:
        return {ClassifyRefusal(path), detail};
    default:
        return {SerialFault::Other, detail};
    }
}

void CQtSerialDevice::Close()
{
    m_port.close();
    m_port.clearError();
}

bool CQtSerialDevice::IsOpen() const { return m_port.isOpen(); }

SerialResult CQtSerialDevice::Apply(const LineSettings& s)
{
    static constexpr QSerialPort::Parity kParity[] = {
        QSerialPort::NoParity, QSerialPort::EvenParity, QSerialPort::OddParity,
        QSerialPort::MarkParity, QSerialPort::SpaceParity};
    static constexpr QSerialPort::StopBits kStop[] = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    const bool ok = m_port.setBaudRate(s.baud) &&
                    m_port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) &&
                    m_port.setParity(kParity[static_cast<int>(s.parity)]) &&
                    m_port.setStopBits(kStop[static_cast<int>(s.stopBits)]) &&
                    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (ok)
        return {};
    SerialResult result{SerialFault::Other, m_port.errorString()};
    m_port.clearError();
    return result;
}

bool CQtSerialDevice::SetRts(bool on)
{
    const bool ok = m_port.setRequestToSend(on);
    m_port.clearError();
    return ok;
}

SerialResult CQtSerialDevice::Write(const QByteArray& bytes)
{
    // Buffered: the port's notifier hands the bytes to the line as it takes them.
    if (m_port.write(bytes) == bytes.size())
        return {};
    SerialResult result{SerialFault::Other, m_port.errorString()};
    m_port.clearError();
    return result;
}

QByteArray CQtSerialDevice::Read(qint64 max)
{
    return max > 0 ? m_port.read(max) : m_port.readAll();
}

qint64 CQtSerialDevice::BytesAvailable() const { return m_port.bytesAvailable(); }

void CQtSerialDevice::OnReadyRead()
{
    if (!m_listener)
        return;
    if (m_port.bytesAvailable() == 0)
        m_listener->DeviceLost(QStringLiteral("ready to read, but nothing to read"));
    else
        m_listener->DeviceReadyRead();
}

void CQtSerialDevice::OnError(QSerialPort::SerialPortError error)
{
    // A vanished device shows as a stream of read or resource errors; the listener closes
    // the port on the first one, which also ends the stream.
    if (!m_port.isOpen() || !m_listener)
        return;
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
        m_listener->DeviceLost(m_port.errorString());
}
