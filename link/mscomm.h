// CMSComm: the serial control of the console, with the properties and the one event
// the window uses, over a serial device (Qt SerialPort in production).
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

#include "commevent.h"
#include "portmap.h"
#include "script/records.h"
#include "serialdevice.h"

// A property call that failed. what() holds the message as UTF-8; Message() gives it as
// a QString for a message box. The message, in Simplified Chinese, names the port, the
// device and the reason.
class CommError : public std::runtime_error {
public:
    enum class Reason {
        BadPortNumber,  // 0 or outside 1 to 8
        PortIsOpen,     // the port number of an open port cannot change
        NoSuchDevice,
        NoPermission,
        InUse,
        DeviceGone,   // the device vanished; the port was closed
        NotOpen,      // sending or reading on a closed port
        BadValue,     // a property value out of its range or a malformed Settings
        LineFailure,  // the device refused a setting, a write or an open for another reason
        // A device connecting in the background never came up: the bridge refused the
        // connection, did not answer, or refused the line; the port was closed.
        ConnectFailed,
    };

    CommError(Reason reason, const QString& message);

    Reason reason() const { return m_reason; }
    QString Message() const { return QString::fromUtf8(what()); }

private:
    Reason m_reason;
};

class CMSComm : public QObject, private CSerialDeviceListener {
    Q_OBJECT
public:
    // On the system's serial ports.
    explicit CMSComm(QObject* parent = nullptr);
    // On a device of the caller's making (tests).
    explicit CMSComm(std::unique_ptr<CSerialDevice> device, QObject* parent = nullptr);
    ~CMSComm() override;

    // Every setter and Input may throw CommError; a refused value changes nothing.
    // 1 to 8, while the port is closed.
    void SetCommPort(short port);
    short GetCommPort() const { return m_commPort; }
    // A device named outright (korvala-send --port /dev/ttyUSB0) instead of what the COM
    // number means; empty goes back to the COM number. Messages then name only the device.
    void SetDevice(const QString& device) { m_givenDevice = device; }
    const QString& GivenDevice() const { return m_givenDevice; }
    // The device the port opened, or last tried to open; empty since the port number changed.
    QString GetDevice() const { return m_devicePath; }
    // True opens COMn's device with the current settings; false closes it. A network bridge
    // is connected in the background: the port is open at once and Connecting until
    // OnComm reports kCommEvConnected or kCommEvDeviceGone; what is sent meanwhile waits.
    // Closing it while connecting gives the connection up.
    void SetPortOpen(bool open);
    bool GetPortOpen() const;
    bool GetConnecting() const;
    // "baud,parity,data bits,stop bits", e.g. "19200,N,8,1"; parity N, E, O, M or S.
    void SetSettings(const QString& settings);
    QString GetSettings() const { return m_settingsText; }
    // OnComm with CommEvent 2 once at least this many bytes wait; 0: never.
    void SetRThreshold(short bytes);
    short GetRThreshold() const { return m_rThreshold; }
    // A line without RTS (a pseudo-terminal) is not an error.
    void SetRTSEnable(bool on);
    bool GetRTSEnable() const { return m_rtsEnable; }
    // 0 text, 1 binary. Input returns the bytes as they came in either mode.
    void SetInputMode(qint32 mode);
    qint32 GetInputMode() const { return m_inputMode; }
    // Most bytes one Input returns; 0: all that wait.
    void SetInputLen(short bytes);
    short GetInputLen() const { return m_inputLen; }
    // Queues the bytes for sending and returns at once.
    void SetOutput(const ByteArray& bytes);
    // The waiting bytes, which it removes.
    ByteArray GetInput();
    // Drops the waiting bytes, those the system still holds for the line included.
    void DiscardInput();
    // Waits up to `timeoutMs` until what Output queued is on the line; true when it is.
    // A program that is about to exit calls it, or the queue would die with it.
    bool DrainOutput(int timeoutMs);
    // Waits up to `timeoutMs` until a link still connecting is up (see CSerialDevice::WaitReady).
    bool WaitConnected(int timeoutMs);
    // The open line's descriptor and `bytes` as they go on it, for the last word (lastword.h);
    // none while closed or connecting.
    RawLine GetRawLine(const ByteArray& bytes) const;
    // Counts the opens of the port: what GetRawLine gives for the same bytes stays the same
    // while the port stays open, connected and not lost, and this stays the same.
    int GetOpens() const { return m_opens; }
    // What the last OnComm reported: kCommEvReceive, kCommEvConnected or kCommEvDeviceGone.
    short GetCommEvent() const { return m_commEvent; }
    // After kCommEvDeviceGone: what happened, naming the port as it was given ("网络串口
    // tcp://… 无法打开：…", "串口 COM1（设备 /dev/ttyUSB0）已断开…"), and whether it was a loss
    // (DeviceGone) or a connection that never came up or a line the bridge refused (ConnectFailed).
    QString GetLossMessage() const { return m_lossMessage; }
    CommError::Reason GetLossReason() const { return m_lossReason; }
    // The port as the operator gave it: "串口 COM1（设备 /dev/ttyUSB0）", "串口设备 /dev/ttyUSB0",
    // "网络串口 tcp://192.168.4.1:23".
    QString PortName() const;

Q_SIGNALS:
    // Delivered from the event loop of the owning thread, so nested modal loops keep
    // delivering it. Read CommEvent to see why.
    void OnComm();

private:
    void DeviceReadyRead() override;
    void DeviceLost() override;
    void DeviceConnected() override;
    void DeliverReceive();
    void DeliverLoss();
    void DeliverConnected();
    [[noreturn]] void Fail(CommError::Reason reason, const QString& why) const;
    void RequireOpen() const;

    std::unique_ptr<CSerialDevice> m_device;
    short m_commPort = kFirstPort;
    QString m_devicePath;
    QString m_givenDevice;
    QString m_settingsText = QStringLiteral("9600,N,8,1");
    LineSettings m_settings;
    short m_rThreshold = 0;
    bool m_rtsEnable = false;
    qint32 m_inputMode = 0;
    short m_inputLen = 0;
    short m_commEvent = 0;
    bool m_receivePosted = false;
    bool m_lost = false;  // the device vanished since the port was last opened
    int m_opens = 0;
    bool m_lossPosted = false;
    bool m_connectedPosted = false;
    QString m_lossMessage;
    CommError::Reason m_lossReason = CommError::Reason::DeviceGone;
};
