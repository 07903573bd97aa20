// The device behind a COM number: a serial device file, or a network bridge when the name
// is an address (tcp://, rfc2217://). Which one is decided at each open.
#pragma once

#include <memory>

#include "serialdevice.h"

class CLineDevice final : public CSerialDevice {
public:
    CLineDevice();
    ~CLineDevice() override;

    SerialResult Open(const QString& path) override;
    void Close() override;
    bool IsOpen() const override { return m_current && m_current->IsOpen(); }
    bool Connecting() const override { return m_current && m_current->Connecting(); }
    QString LossReason() const override { return m_current ? m_current->LossReason() : QString(); }
    SerialResult Apply(const LineSettings& settings) override;
    bool SetRts(bool on) override;
    SerialResult Write(const QByteArray& bytes) override;
    QByteArray Read(qint64 max) override;
    qint64 BytesAvailable() const override;
    void DiscardInput() override;
    bool Drain(int timeoutMs) override;
    bool WaitReady(int timeoutMs) override { return m_current && m_current->WaitReady(timeoutMs); }
    RawLine RawLineFor(const QByteArray& bytes) const override
    {
        return m_current ? m_current->RawLineFor(bytes) : RawLine();
    }

private:
    // The device of the last open (the file device before any).
    CSerialDevice& Current();

    std::unique_ptr<CSerialDevice> m_file;
    std::unique_ptr<CSerialDevice> m_network;
    CSerialDevice* m_current = nullptr;
};
