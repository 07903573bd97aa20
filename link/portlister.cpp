/*
 * Builds the list of serial ports from three sources: the ports Qt reports, the by-id links that
 * give adapters a stable name, and the rfcomm nodes with what sysfs says of them. Ports() reads
 * the links first, matches them to Qt's ports by resolved path, and adds the Bluetooth links last.
 * The process-wide lister sits behind one mutex: SetPortLister swaps it, and PortLister makes the
 * system's when it finds none.
 */
#include "link/portlister.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <mutex>

std::map<QString, QString> ByIdLinks(const QString& folder)
{
    std::map<QString, QString> links;
    // The links point at device nodes, which QDir lists only with QDir::System.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = entry.canonicalFilePath();
        // A dangling link resolves to an empty path and is left out, so an empty target never
        // matches a port in Ports().
        if (!target.isEmpty())
            links[entry.fileName()] = target;
    }
    return links;
}

std::vector<SerialPortInfo> RfcommPorts(const QString& devices, const QString& sysfs)
{
    std::vector<SerialPortInfo> ports;
    const QStringList names =
        QDir(devices).entryList({QStringLiteral("rfcomm*")}, QDir::System | QDir::Files);
    for (const QString& name : names) {
        SerialPortInfo p;
        p.device = devices + QLatin1Char('/') + name;
        p.driver = QStringLiteral("rfcomm");
        // An attribute that cannot be opened reads as empty, and its part is then left out of the
        // description. Trimming takes off the newline sysfs ends a value with.
        const auto attribute = [&](const char* which) {
            QFile f(QStringLiteral("%1/%2/%3").arg(sysfs, name, QLatin1String(which)));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
        };
        p.description = QStringLiteral("蓝牙 RFCOMM");
        if (const QString address = attribute("address"); !address.isEmpty())
            p.description += QLatin1Char(' ') + address;
        if (const QString channel = attribute("channel"); !channel.isEmpty())
            p.description += QStringLiteral(" 通道 ") + channel;
        ports.push_back(std::move(p));
    }
    // By number: the listing by name would put rfcomm10 before rfcomm2.
    std::sort(ports.begin(), ports.end(), ByDevice);
    return ports;
}

std::vector<SerialPortInfo> CSystemPortLister::Ports() const
{
    const std::map<QString, QString> byId = ByIdLinks();
    std::vector<SerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Bluetooth links are described below, from what the kernel says of them.
        if (info.portName().startsWith(QLatin1String("rfcomm")))
            continue;
        SerialPortInfo p;
        p.device = info.systemLocation();
        p.description = info.description();
        p.manufacturer = info.manufacturer();
        p.serialNumber = info.serialNumber();
        const QString canonical = QFileInfo(p.device).canonicalFilePath();
        // Both sides are resolved paths, so they compare as text. When several links lead to one
        // device, the first name in the map's order is kept.
        for (const auto& [name, target] : byId)
            if (target == canonical) {
                p.byId = name;
                break;
            }
        // Qt lists only ports that have a driver; sysfs names it where it is readable.
        const QFileInfo driver(QStringLiteral("/sys/class/tty/%1/device/driver").arg(info.portName()));
        // The link's last path component is the driver's name. "unknown" rather than empty
        // matters: AutomaticOrder leaves out an on-board port whose driver is empty.
        p.driver = driver.exists() ? QFileInfo(driver.symLinkTarget()).fileName() : QStringLiteral("unknown");
        ports.push_back(std::move(p));
    }
    for (SerialPortInfo& p : RfcommPorts())
        ports.push_back(std::move(p));
    return ports;
}

namespace {

std::shared_ptr<CPortLister>& CurrentLister()
{
    static std::shared_ptr<CPortLister> lister;
    return lister;
}

// The cars of a fleet open their ports each in a thread of its own: the first to ask makes
// the system's lister, once.
std::mutex& ListerMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::shared_ptr<CPortLister> SetPortLister(std::shared_ptr<CPortLister> lister)
{
    const std::lock_guard<std::mutex> lock(ListerMutex());
    std::swap(CurrentLister(), lister);
    return lister;
}

CPortLister& PortLister()
{
    const std::lock_guard<std::mutex> lock(ListerMutex());
    // Also true after SetPortLister was given null, which is how the system's lister comes back.
    if (!CurrentLister())
        CurrentLister() = std::make_shared<CSystemPortLister>();
    return *CurrentLister();
}
