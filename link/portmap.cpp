#include "portmap.h"

#include "netaddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

namespace {

// "/dev/ttyS10" as ("/dev/ttyS", 10), so that ttyS2 comes before ttyS10.
std::tuple<QString, qint64, QString> NaturalKey(const QString& name)
{
    qsizetype digits = name.size();
    while (digits > 0 && name[digits - 1].isDigit() && name.size() - digits < 9)
        --digits;
    const qint64 number = digits < name.size() ? name.mid(digits).toLongLong() : -1;
    return {name.left(digits), number, name};
}

bool ByDevice(const SerialPortInfo& a, const SerialPortInfo& b)
{
    return NaturalKey(a.device) < NaturalKey(b.device);
}

QString FileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ByIdPath(const QString& name)
{
    return kSerialByIdFolder + QLatin1Char('/') + name;
}

QStringList Known(const SerialPortInfo& port)
{
    QStringList known;
    for (const QString& s : {port.description, port.manufacturer})
        if (!s.isEmpty())
            known << s;
    return known;
}

}  // namespace

bool IsAdapter(const SerialPortInfo& port)
{
    const QString name = FileName(port.device);
    return !port.byId.isEmpty() || name.startsWith(QLatin1String("ttyUSB")) ||
           name.startsWith(QLatin1String("ttyACM"));
}

bool IsBluetooth(const SerialPortInfo& port)
{
    return FileName(port.device).startsWith(QLatin1String("rfcomm"));
}

std::vector<SerialPortInfo> AutomaticOrder(const std::vector<SerialPortInfo>& found)
{
    std::vector<SerialPortInfo> adapters;
    std::vector<SerialPortInfo> bluetooth;
    std::vector<SerialPortInfo> onBoard;
    for (const SerialPortInfo& p : found) {
        if (IsAdapter(p))
            adapters.push_back(p);
        else if (IsBluetooth(p))
            bluetooth.push_back(p);
        else if (!p.driver.isEmpty())
            onBoard.push_back(p);
    }
    std::stable_sort(adapters.begin(), adapters.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        if (a.byId.isEmpty() != b.byId.isEmpty())
            return b.byId.isEmpty();
        if (a.byId != b.byId)
            return a.byId < b.byId;
        return ByDevice(a, b);
    });
    std::stable_sort(bluetooth.begin(), bluetooth.end(), ByDevice);
    std::stable_sort(onBoard.begin(), onBoard.end(), ByDevice);
    // A Bluetooth link is bound on purpose; an on-board port is often there unused.
    adapters.insert(adapters.end(), bluetooth.begin(), bluetooth.end());
    adapters.insert(adapters.end(), onBoard.begin(), onBoard.end());
    return adapters;
}

QString AssignmentFor(const SerialPortInfo& port)
{
    return port.byId.isEmpty() ? port.device : ByIdPath(port.byId);
}

std::optional<SerialPortInfo> FindPort(const QString& text, const std::vector<SerialPortInfo>& found)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const SerialPortInfo& p : found)
        if (p.device == text || (!p.byId.isEmpty() && (text == p.byId || text == ByIdPath(p.byId))))
            return p;
    return std::nullopt;
}

PortMap MapPorts(const PortTable& environment, const PortTable& saved,
                 const std::vector<SerialPortInfo>& found)
{
    const auto valueOf = [](const PortTable& table, int port) {
        const auto it = table.find(port);
        return it == table.end() ? QString() : it->second;
    };

    PortMap map;
    std::set<QString> claimed;  // devices of found ports that a COM number has taken
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        PortMapping& m = map[port - kFirstPort];
        m.port = port;
        if (const QString env = valueOf(environment, port); !env.isEmpty()) {
            // Opened exactly as given: the variable also names devices no lister shows.
            m.source = PortSource::Environment;
            m.device = env;
            m.found = FindPort(env, found);
        } else if (const QString chosen = valueOf(saved, port); !chosen.isEmpty()) {
            m.source = PortSource::Saved;
            m.found = FindPort(chosen, found);
            // The device it is now: an adapter's by-id name may point at another ttyUSB each time.
            m.device = m.found ? m.found->device : chosen;
        } else {
            continue;
        }
        if (m.found)
            claimed.insert(m.found->device);
    }

    std::vector<SerialPortInfo> automatic = AutomaticOrder(found);
    std::erase_if(automatic, [&](const SerialPortInfo& p) { return claimed.count(p.device) > 0; });
    auto next = automatic.begin();
    for (PortMapping& m : map) {
        if (!m.device.isEmpty())
            continue;
        if (next != automatic.end()) {
            m.source = PortSource::Automatic;
            m.device = next->device;
            m.found = *next++;
        } else {
            m.source = PortSource::Fallback;
            m.device = QStringLiteral("/dev/ttyS%1").arg(m.port - 1);
            m.found = FindPort(m.device, found);
        }
    }
    return map;
}

QStringList PortListing(const PortMap& map)
{
    static const char* const kWhy[] = {"environment", "saved", "automatic", "fallback"};
    qsizetype width = 0;
    for (const PortMapping& m : map)
        width = std::max(width, ShownDevice(m.device).size());

    QStringList lines;
    for (const PortMapping& m : map) {
        QStringList details;
        if (m.source == PortSource::Environment)
            details << QStringLiteral("KORVALA_COM%1").arg(m.port);
        if (m.found) {
            details << Known(*m.found);
            if (!m.found->serialNumber.isEmpty())
                details << QStringLiteral("serial ") + m.found->serialNumber;
            if (!m.found->byId.isEmpty())
                details << QStringLiteral("by-id ") + m.found->byId;
        } else if (IsNetAddress(m.device)) {
            details << QStringLiteral("network bridge");
        } else if (m.source != PortSource::Environment) {
            // A variable may name a pseudo-terminal, which no lister shows but which works.
            details << QStringLiteral("not connected");
        }
        QString line = QStringLiteral("COM%1  %2  %3")
                           .arg(m.port)
                           .arg(ShownDevice(m.device).leftJustified(width),
                                QString::fromLatin1(kWhy[int(m.source)]).leftJustified(11));
        if (!details.isEmpty())
            line += QStringLiteral("  ") + details.join(QStringLiteral(", "));
        lines << line.trimmed();
    }
    return lines;
}

QString PortMeaning(const PortMapping& m)
{
    switch (m.source) {
    case PortSource::Environment:
        return QStringLiteral("%1（环境变量 KORVALA_COM%2）").arg(ShownDevice(m.device)).arg(m.port);
    case PortSource::Saved:
        if (IsNetAddress(m.device))
            return QStringLiteral("%1（已指定，网络串口）").arg(m.device);
        return m.found ? QStringLiteral("%1（已指定）").arg(m.device)
                       : QStringLiteral("%1（已指定，未连接）").arg(m.device);
    case PortSource::Automatic:
        return QStringLiteral("%1（自动）").arg(m.device);
    case PortSource::Fallback:
        break;
    }
    return m.found ? QStringLiteral("%1（默认）").arg(m.device)
                   : QStringLiteral("%1（默认，未找到）").arg(m.device);
}

QString PortToolTip(const PortMapping& m)
{
    QStringList lines;
    if (!m.found) {
        if (IsNetAddress(m.device))
            return QStringLiteral("网络串口 %1").arg(m.device);
        if (m.source == PortSource::Environment)
            return QStringLiteral("%1\n由环境变量 KORVALA_COM%2 指定").arg(ShownDevice(m.device)).arg(m.port);
        lines << QStringLiteral("未连接设备");
        if (m.source == PortSource::Saved)
            lines << QStringLiteral("串口设置中指定的设备：%1").arg(m.device);
        return lines.join(QLatin1Char('\n'));
    }
    const SerialPortInfo& p = *m.found;
    lines << m.device;
    if (!p.description.isEmpty())
        lines << QStringLiteral("说明：") + p.description;
    if (!p.manufacturer.isEmpty())
        lines << QStringLiteral("制造商：") + p.manufacturer;
    if (!p.serialNumber.isEmpty())
        lines << QStringLiteral("序列号：") + p.serialNumber;
    if (!p.byId.isEmpty())
        lines << QStringLiteral("by-id：") + p.byId;
    switch (m.source) {
    case PortSource::Environment:
        lines << QStringLiteral("由环境变量 KORVALA_COM%1 指定").arg(m.port);
        break;
    case PortSource::Saved:
        lines << QStringLiteral("在串口设置中指定");
        break;
    case PortSource::Automatic:
        lines << QStringLiteral("自动选择");
        break;
    case PortSource::Fallback:
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

std::map<QString, QString> ByIdLinks(const QString& folder)
{
    std::map<QString, QString> links;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = entry.canonicalFilePath();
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
        const auto attribute = [&](const char* which) {
            QFile f(QStringLiteral("%1/%2/%3").arg(sysfs, name, QLatin1String(which)));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
        };
        p.description = QStringLiteral("Bluetooth RFCOMM");
        if (const QString address = attribute("address"); !address.isEmpty())
            p.description += QLatin1Char(' ') + address;
        if (const QString channel = attribute("channel"); !channel.isEmpty())
            p.description += QStringLiteral(" channel ") + channel;
        ports.push_back(std::move(p));
    }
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
        for (const auto& [name, target] : byId)
            if (target == canonical) {
                p.byId = name;
                break;
            }
        // Qt lists only ports that have a driver; sysfs names it where it is readable.
        const QFileInfo driver(QStringLiteral("/sys/class/tty/%1/device/driver").arg(info.portName()));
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

}  // namespace

std::shared_ptr<CPortLister> SetPortLister(std::shared_ptr<CPortLister> lister)
{
    std::swap(CurrentLister(), lister);
    return lister;
}

CPortLister& PortLister()
{
    if (!CurrentLister())
        CurrentLister() = std::make_shared<CSystemPortLister>();
    return *CurrentLister();
}

namespace {

// The text `bytes` are, when they are UTF-8 and give back exactly those bytes.
std::optional<QString> ExactUtf8(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// The file Qt SerialPort opens for a port name: a bare name is a device under /dev.
QByteArray SystemLocation(const QByteArray& name)
{
    if (name.startsWith('/') || name.startsWith("./") || name.startsWith("../"))
        return name;
    return "/dev/" + name;
}

QByteArray RealPath(const QByteArray& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

// One slot per variable, so that the descriptor held for one is reused at the next look.
std::array<CDevicePath, kPortCount>& EnvironmentPaths()
{
    static std::array<CDevicePath, kPortCount> paths;
    return paths;
}

}  // namespace

QString CDevicePath::Name(const QByteArray& path)
{
    if (std::optional<QString> text = ExactUtf8(path)) {
        Release();
        return *text;
    }
    m_shown = QString::fromUtf8(path);
    const QByteArray location = SystemLocation(path);
    struct stat now {};
    if (::stat(location.constData(), &now) != 0) {
        Release();
        return m_shown;  // opening it fails as a missing device, as the bytes would
    }
    if (std::optional<QString> real = ExactUtf8(RealPath(location)); real && !real->isEmpty()) {
        Release();
        return *real;
    }
    // Still the file held (not unplugged and plugged in again since): the same name.
    if (m_fd >= 0 && now.st_dev == m_device && now.st_ino == m_inode)
        return m_alias;
    Release();
    const int fd = ::open(location.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return m_shown;
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
        ::close(fd);
        return m_shown;
    }
    m_fd = fd;
    m_device = held.st_dev;
    m_inode = held.st_ino;
    // Opening /proc/self/fd/N opens the file the descriptor refers to, afresh.
    m_alias = QStringLiteral("/proc/self/fd/%1").arg(fd);
    return m_alias;
}

void CDevicePath::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_alias.clear();
}

PortTable PortEnvironment()
{
    PortTable table;
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const QByteArray variable = "KORVALA_COM" + QByteArray::number(port);
        const char* value = std::getenv(variable.constData());
        const QString name =
            EnvironmentPaths()[port - kFirstPort].Name(value ? QByteArray(value) : QByteArray());
        if (!name.isEmpty())
            table[port] = name;
    }
    return table;
}

QString ShownDevice(const QString& device)
{
    if (!device.isEmpty())
        for (const CDevicePath& path : EnvironmentPaths())
            if (path.Alias() == device)
                return path.Shown();
    return device;
}

namespace {

const QString kPortsGroup = QStringLiteral("ports");

}  // namespace

QString PortSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/korvala/korvala.conf");
}

PortTable LoadPortAssignments()
{
    PortTable saved;
    if (!QFileInfo::exists(PortSettingsFile()))
        return saved;
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    settings.beginGroup(kPortsGroup);
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const QString value = settings.value(QStringLiteral("COM%1").arg(port)).toString();
        if (!value.isEmpty())
            saved[port] = value;
    }
    return saved;
}

bool SavePortAssignments(const PortTable& saved)
{
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    settings.beginGroup(kPortsGroup);
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const auto it = saved.find(port);
        if (it != saved.end() && !it->second.isEmpty())
            settings.setValue(QStringLiteral("COM%1").arg(port), it->second);
        else
            settings.remove(QStringLiteral("COM%1").arg(port));
    }
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

PortMap CurrentPortMap()
{
    return MapPorts(PortEnvironment(), LoadPortAssignments(), PortLister().Ports());
}

QString DeviceForPort(int port)
{
    if (port < kFirstPort || port > kLastPort)
        return {};
    // A device set in the environment is opened as given, so nothing needs listing: the
    // system's lister reads sysfs for every terminal, tens of milliseconds on each open.
    const PortTable environment = PortEnvironment();
    if (const auto it = environment.find(port); it != environment.end())
        return it->second;
    return MapPorts(environment, LoadPortAssignments(), PortLister().Ports())[port - kFirstPort].device;
}
