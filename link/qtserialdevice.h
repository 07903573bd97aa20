// The production serial device: a QSerialPort.
#pragma once

#include <QObject>
#include <QSerialPort>

#include "serialdevice.h"

// Failed calls report through their results, and the port's error is then cleared so that it does
// not linger into the next call.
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
    // Also true once the port is closed.
    bool Drain(int timeoutMs) override;

private:
    // Readiness with no bytes available is passed on as DeviceLost.
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
};
