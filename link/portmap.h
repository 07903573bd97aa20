// Which device each of COM1 to COM8 means. First match wins: the environment variable
// KORVALA_COMn; the assignment the operator saved in the serial settings; the ports the
// system finds, USB and ACM adapters first in the order of their /dev/serial/by-id names,
// then Bluetooth serial links (rfcomm), then on-board ports that have a driver, COM1 the
// first of them; and /dev/ttyS{n-1} for a COM number that nothing is left for. A network
// bridge's address (netaddress.h) may stand wherever a device is named.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <array>
#include <map>
#include <memory>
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

// The eight lines of `korvala-send --list-ports`: COM number, device, why (environment,
// saved, automatic, fallback), and what is known of the device.
QStringList PortListing(const PortMap& map);
// The tooltip of a port list item: the device and what is known of it, or "未连接设备".
QString PortToolTip(const PortMapping& mapping);
// What a COM number means and why, in a few words for the serial settings dialog.
QString PortMeaning(const PortMapping& mapping);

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

// A device path given as bytes, which need not be UTF-8, turned into a name that Qt SerialPort
// opens as that very file. Qt takes names as text and passes them on as UTF-8, so other bytes
// would name another file.
class CDevicePath {
public:
    CDevicePath() = default;
    ~CDevicePath() { Release(); }
    CDevicePath(const CDevicePath&) = delete;
    CDevicePath& operator=(const CDevicePath&) = delete;

    // `path` as Qt SerialPort reads a name (relative to /dev unless it starts with / ./ ../):
    // UTF-8 bytes as they are; otherwise the real path of the file, when that is UTF-8 (its
    // lock file is then the device's own); otherwise /proc/self/fd/N for a descriptor held
    // here, at most one, reused while the path still leads to the same file. A path that leads
    // nowhere comes back as text, U+FFFD for the bytes that are not UTF-8, and fails to open.
    QString Name(const QByteArray& path);
    // The held /proc/self/fd name, empty when none is held.
    const QString& Alias() const { return m_alias; }
    // The path given, U+FFFD for the bytes that are not UTF-8: what a person recognises.
    const QString& Shown() const { return m_shown; }

private:
    void Release();

    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QString m_alias;
    QString m_shown;
};

// KORVALA_COM1 to KORVALA_COM8 as they are set now, each as the name that opens the file its
// bytes name (see CDevicePath).
PortTable PortEnvironment();
// What to show for the device name `device`: the variable's path for a /proc/self/fd name
// held for one, otherwise the name itself.
QString ShownDevice(const QString& device);
// The serial settings file in the user's configuration folder.
QString PortSettingsFile();
// The saved assignments; none when there is no settings file.
PortTable LoadPortAssignments();
// False, with nothing changed on disk, when the settings could not be written.
bool SavePortAssignments(const PortTable& saved);

// The mapping as of now: environment, saved settings and the ports found.
PortMap CurrentPortMap();
// The device COMn means now; empty for a number outside 1 to 8.
QString DeviceForPort(int port);
