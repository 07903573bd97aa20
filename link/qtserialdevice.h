// The production serial device: a QSerialPort.
#pragma once

#include <QObject>
#include <QSerialPort>

#include "serialdevice.h"

// How long a close may wait for `bytes` still to leave at `baud` (10 bits a byte): their time
// on the wire plus a margin for the driver and the adapter.
int CloseDrainBoundMs(qint64 bytes, qint32 baud);

class CQtSerialDevice final : public QObject, public CSerialDevice {
    Q_OBJECT
public:
    explicit CQtSerialDevice(QObject* parent = nullptr);

    SerialResult Open(const QString& path) override;
    void Close() override;
    bool IsOpen() const override;
    SerialResult Apply(const LineSettings& settings) override;
    bool SetRts(bool on) override;
    SerialResult Write(const QByteArray& bytes) override;
    QByteArray Read(qint64 max) override;
    qint64 BytesAvailable() const override;
    void DiscardInput() override;
    // Waits until what Write queued has gone to the driver, the driver's output queue is
    // empty and the transmitter has sent its last byte (the bytes are on the wire), or
    // `timeoutMs` passed.
    bool Drain(int timeoutMs) override;
    // What Qt still buffers (a line that took nothing for a while) is not the system's: the
    // bytes written past it follow what the line has taken.
    RawLine RawLineFor(const QByteArray& bytes) const override;

private:
    // Drain without telling the listener: a loss met meanwhile is only noted.
    bool WaitSent(int timeoutMs);
    // Before a close that found bytes not yet sent: the line keeps its settings under them.
    void KeepLineForUnsentBytes();
    // Bytes written to the driver and not yet taken by the UART.
    qint64 DriverQueued() const;

    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    // The device is gone: the listener is told, unless Qt's own wait is under way (it would
    // close the port inside that wait); then Drain tells it once the wait is over, and a close
    // tells nobody.
    void Lost();

    QSerialPort m_port;
    bool m_waiting = false;  // inside WaitSent
    bool m_lost = false;     // gone since the last open
    bool m_written = false;  // written to since the last open or the last wait that saw it sent
};
