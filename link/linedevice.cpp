/*
 * Forwards serial-device calls to one of two backends, picked by the path at each open: a network
 * device for an address, the serial file device otherwise. The network device is built at the
 * first address and kept for later ones.
 */
#include "linedevice.h"

#include "netaddress.h"
#include "netdevice.h"
#include "qtserialdevice.h"

CLineDevice::CLineDevice() : m_file(std::make_unique<CQtSerialDevice>()) {}

CLineDevice::~CLineDevice() = default;

CSerialDevice& CLineDevice::Current()
{
    return m_current ? *m_current : *m_file;
}

SerialResult CLineDevice::Open(const QString& path)
{
    if (IsNetAddress(path)) {
        if (!m_network)
            m_network = std::make_unique<CNetworkDevice>();
        m_current = m_network.get();
    } else {
        m_current = m_file.get();
    }
    // The listener is ours to pass on: the serial control sets it on this device only.
    m_current->SetListener(m_listener);
    return m_current->Open(path);
}

void CLineDevice::Close()
{
    // The serial control clears its listener on this object before its last close, so the present
    // value, null included, is handed down first; the backend would otherwise keep the old
    // pointer.
    Current().SetListener(m_listener);
    Current().Close();
}

SerialResult CLineDevice::Apply(const LineSettings& settings)
{
    return Current().Apply(settings);
}

bool CLineDevice::SetRts(bool on)
{
    return Current().SetRts(on);
}

SerialResult CLineDevice::Write(const QByteArray& bytes)
{
    return Current().Write(bytes);
}

QByteArray CLineDevice::Read(qint64 max)
{
    return Current().Read(max);
}

qint64 CLineDevice::BytesAvailable() const
{
    return m_current ? m_current->BytesAvailable() : 0;
}

void CLineDevice::DiscardInput()
{
    Current().DiscardInput();
}

bool CLineDevice::Drain(int timeoutMs)
{
    return Current().Drain(timeoutMs);
}
