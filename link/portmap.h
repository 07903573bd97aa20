// Which device each of COM1 to COM8 means. First match wins: the environment variable
// KORVALA_COMn; the assignment the operator saved in the serial settings; the ports the
// system finds, USB and ACM adapters first in the order of their /dev/serial/by-id names,
// then Bluetooth serial links (rfcomm), then on-board ports that have a driver, COM1 the
// first of them; and /dev/ttyS{n-1} for a COM number that nothing is left for. A network
// bridge's address (netaddress.h) may stand wherever a device is named.
#pragma once

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

constexpr int kFirstPort = 1;
constexpr int kLastPort = 8;
constexpr int kPortCount = kLastPort - kFirstPort + 1;

// Where the system keeps stable names for serial adapters.
inline const QString kSerialByIdFolder = QStringLiteral("/dev/serial/by-id");

// What the system knows of one serial port it found.
struct SerialPortInfo {
    QString device;  // "/dev/ttyUSB0"
    QString description;
    QString manufacturer;
    QString serialNumber;
    QString byId;    // its name in /dev/serial/by-id, empty when it has none
    QString driver;  // the kernel driver, empty when it has none
    friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

enum class PortSource { Environment, Saved, Automatic, Fallback };

struct PortMapping {
    int port = 0;
    QString device;  // what opening the port opens
    PortSource source = PortSource::Fallback;
    std::optional<SerialPortInfo> found;  // the port found now that the device is, if any
};
using PortMap = std::array<PortMapping, kPortCount>;

// Texts by COM number (1 to 8): values of KORVALA_COMn, or saved assignments (a device
// path, or the /dev/serial/by-id path of an adapter). Empty texts and other numbers count
// as absent.
using PortTable = std::map<int, QString>;

// A USB or ACM adapter rather than an on-board port.
bool IsAdapter(const SerialPortInfo& port);
// A Bluetooth serial link bound with `rfcomm bind` (/dev/rfcommN).
bool IsBluetooth(const SerialPortInfo& port);
// Ports in the order of their devices, numbers by value: ttyS2 before ttyS10.
bool ByDevice(const SerialPortInfo& a, const SerialPortInfo& b);
// The ports automatic numbering takes, in its order: adapters by their by-id names (those
// without one after them, by device), then Bluetooth links, then on-board ports with a
// driver, each by device.
std::vector<SerialPortInfo> AutomaticOrder(const std::vector<SerialPortInfo>& found);
// The path an assignment of `port` is saved as: its by-id path when it has one, so that
// it survives the adapter coming back under another device name.
QString AssignmentFor(const SerialPortInfo& port);
// The port found that `text` (a device, a by-id path or a bare by-id name) names.
std::optional<SerialPortInfo> FindPort(const QString& text, const std::vector<SerialPortInfo>& found);

// The whole mapping. A device that the environment or a saved assignment claims is skipped
// by the automatic numbering, which gives the remaining ports to the remaining COM numbers
// in order. A saved assignment whose device is not found keeps naming it.
PortMap MapPorts(const PortTable& environment, const PortTable& saved,
                 const std::vector<SerialPortInfo>& found);

// The mapping as of now: environment, saved settings and the ports found.
PortMap CurrentPortMap();
// The device COMn means now; empty for a number outside 1 to 8.
QString DeviceForPort(int port);
