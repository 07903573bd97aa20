// The seam under the serial control: one serial device, opened by path, configured,
// written without waiting, read from, and reporting readiness, connection and loss to a
// listener. Nothing here waits for the line except Drain.
// Production uses Qt SerialPort (qtserialdevice.h) or a network bridge (netdevice.h), chosen
// by name (linedevice.h); tests script their own device.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "lastword.h"

enum class SerialFault {
    None,
    NoSuchDevice,
    NoPermission,
    InUse,  // held by another program
    Other,  // any other refusal; the detail says what
};

struct SerialResult {
    SerialFault fault = SerialFault::None;
    QString detail;  // the system's own words, for the error text
    bool ok() const { return fault == SerialFault::None; }
};

enum class SerialParity { None, Even, Odd, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };

struct LineSettings {
    qint32 baud = 9600;
    SerialParity parity = SerialParity::None;
    int dataBits = 8;
    SerialStopBits stopBits = SerialStopBits::One;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Called from the event loop of the thread that owns the device.
class CSerialDeviceListener {
public:
    // Bytes are waiting to be read.
    virtual void DeviceReadyRead() = 0;
    // The device is gone (read error, resource error, readiness with nothing to read, a
    // connection closed, reset or refused); LossReason says why when the device knows. A
    // device may keep reporting until it is closed.
    virtual void DeviceLost() = 0;
    // A device that connects in the background (a network bridge) is connected now and
    // sends what was written meanwhile.
    virtual void DeviceConnected() {}

protected:
    ~CSerialDeviceListener() = default;
};

class CSerialDevice {
public:
    virtual ~CSerialDevice() = default;

    void SetListener(CSerialDeviceListener* listener) { m_listener = listener; }

    // Opens the device, or starts connecting to it and returns at once (Connecting).
    virtual SerialResult Open(const QString& path) = 0;
    // Closing while connecting gives the connection up.
    virtual void Close() = 0;
    // Open, and still connecting: what is written waits, and DeviceConnected or DeviceLost
    // follows.
    virtual bool Connecting() const { return false; }
    // Why the device was lost, in Chinese, naming no port (the serial control does); empty
    // when the device has nothing to add to "disconnected".
    virtual QString LossReason() const { return {}; }
    virtual bool IsOpen() const = 0;
    virtual SerialResult Apply(const LineSettings& settings) = 0;
    // False when the line has no modem lines (a pseudo-terminal); that is no fault.
    virtual bool SetRts(bool on) = 0;
    // Queues the bytes for sending; never waits for the line to take them.
    virtual SerialResult Write(const QByteArray& bytes) = 0;
    // Up to `max` waiting bytes, all of them when `max` is 0; they are removed.
    virtual QByteArray Read(qint64 max) = 0;
    virtual qint64 BytesAvailable() const = 0;
    // Drops every byte received and not read yet, down to what the system holds for the line.
    virtual void DiscardInput() { Read(0); }
    // Waits up to `timeoutMs` until every byte Write queued has gone to the device; true
    // when none is left. A device that writes at once has nothing to wait for; one still
    // connecting has sent nothing and is not waited for.
    virtual bool Drain(int timeoutMs)
    {
        (void)timeoutMs;
        return true;
    }
    // Waits up to `timeoutMs`, without the event loop, until a device still connecting is up;
    // true when it is (or never was connecting). For a caller that is going away.
    virtual bool WaitReady(int timeoutMs)
    {
        (void)timeoutMs;
        return !Connecting();
    }
    // The system's descriptor of the line and `bytes` exactly as they go on it, for writing
    // past the device when the process ends without its event loop (lastword.h). None (fd -1)
    // while closed, lost or connecting, and for a device that has no descriptor.
    virtual RawLine RawLineFor(const QByteArray& bytes) const
    {
        (void)bytes;
        return {};
    }

protected:
    CSerialDeviceListener* m_listener = nullptr;
};
