// The serial ports the system has now: the seam every part of the process asks, and the
// system's own answer through Qt SerialPort and /dev/serial/by-id.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "link/portmap.h"

// The seam that lists the serial ports present now.
class CPortLister {
public:
    virtual ~CPortLister() = default;
    virtual std::vector<SerialPortInfo> Ports() const = 0;
};

// The ports Qt SerialPort finds, with their by-id names and drivers.
class CSystemPortLister final : public CPortLister {
public:
    std::vector<SerialPortInfo> Ports() const override;
};

// A list given by its owner: tests, fuzzing, a machine without the system's view.
class CListedPorts final : public CPortLister {
public:
    explicit CListedPorts(std::vector<SerialPortInfo> ports = {}) : m_ports(std::move(ports)) {}
    void SetPorts(std::vector<SerialPortInfo> ports) { m_ports = std::move(ports); }
    std::vector<SerialPortInfo> Ports() const override { return m_ports; }

private:
    std::vector<SerialPortInfo> m_ports;
};

// The Bluetooth links bound now: each /dev/rfcommN in `devices`, with the remote address and
// channel the kernel gives for it under `sysfs` (/sys/class/tty/rfcommN/{address,channel}).
std::vector<SerialPortInfo> RfcommPorts(const QString& devices = QStringLiteral("/dev"),
                                        const QString& sysfs = QStringLiteral("/sys/class/tty"));

// Device paths by by-id name, read from the links in `folder`, each resolved to the
// device it points at. Empty when the folder does not exist (no adapter plugged in).
std::map<QString, QString> ByIdLinks(const QString& folder = kSerialByIdFolder);

// The lister everything in the process uses; the system's unless one was set. Setting
// null goes back to the system's. Returns the previous one.
std::shared_ptr<CPortLister> SetPortLister(std::shared_ptr<CPortLister> lister);
CPortLister& PortLister();
