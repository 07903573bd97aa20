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
    // Waits until what Write queued has gone to the driver and the driver's output queue is
    // empty (the bytes are on the wire), or `timeoutMs` passed.
    bool Drain(int timeoutMs) override;

private:
    // Bytes written to the driver and not yet sent by the UART.
    qint64 DriverQueued() const;

    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
};
