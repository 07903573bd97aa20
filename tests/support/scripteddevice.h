// A serial device whose answers a test (or a fuzz target) scripts and whose calls it
// records. No test framework here: the fuzz targets use it too.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

#include "link/serialdevice.h"

// A device whose answers the test scripts and whose calls it records.
class ScriptedDevice : public CSerialDevice {
public:
    SerialResult openResult;
    SerialResult applyResult;
    SerialResult writeResult;
    bool hasRts = true;
    // Opens connect in the background (a network bridge) until Connect or Vanish.
    bool connectsLater = false;
    // The descriptor the device gives for a last word while open and connected; none: -1.
    int rawFd = -1;

    QString openedPath;
    int opens = 0;
    int closes = 0;
    std::vector<LineSettings> applied;
    std::vector<bool> rts;
    QByteArray sent;
    QByteArray waiting;

    SerialResult Open(const QString& path) override
    {
        ++opens;
        openedPath = path;
        m_open = openResult.ok();
        m_connecting = m_open && connectsLater;
        return openResult;
    }
    void Close() override
    {
        ++closes;
        m_open = false;
        m_connecting = false;
        held.clear();
        waiting.clear();
    }
    bool Connecting() const override { return m_connecting; }
    bool IsOpen() const override { return m_open; }
    SerialResult Apply(const LineSettings& s) override
    {
        applied.push_back(s);
        return applyResult;
    }
    bool SetRts(bool on) override
    {
        rts.push_back(on);
        return hasRts;
    }
    // Takes the bytes and never hands them on: a stalled line looks the same from here.
    SerialResult Write(const QByteArray& bytes) override
    {
        if (writeResult.ok())
            (m_connecting ? held : sent) += bytes;
        return writeResult;
    }
    QByteArray Read(qint64 max) override
    {
        const qint64 n = max > 0 ? std::min<qint64>(max, waiting.size()) : waiting.size();
        QByteArray out = waiting.left(n);
        waiting.remove(0, n);
        return out;
    }
    qint64 BytesAvailable() const override { return waiting.size(); }
    RawLine RawLineFor(const QByteArray& bytes) const override
    {
        if (!m_open || m_connecting)
            return {};
        return {rawFd, bytes};
    }

    // The car's side, as the device's notifier would report it.
    void Arrive(const QByteArray& bytes)
    {
        waiting += bytes;
        if (m_listener)
            m_listener->DeviceReadyRead();
    }
    void Vanish()
    {
        if (m_listener)
            m_listener->DeviceLost();
    }
    // A wait for the connection (the exit's) brings it up when `connectsOnWait`.
    bool WaitReady(int) override
    {
        if (m_connecting && connectsOnWait)
            Connect();
        return !m_connecting;
    }
    bool connectsOnWait = false;

    // The background connection is up: what was held goes out.
    void Connect()
    {
        m_connecting = false;
        sent += std::exchange(held, {});
        if (m_listener)
            m_listener->DeviceConnected();
    }

    QByteArray held;  // written while connecting

private:
    bool m_open = false;
    bool m_connecting = false;
};
