#include "link/portmap.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "link/devicepath.h"
#include "link/portlister.h"
#include "link/portsettings.h"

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

QString FileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ByIdPath(const QString& name)
{
    return kSerialByIdFolder + QLatin1Char('/') + name;
}

}  // namespace

bool IsAdapter(const SerialPortInfo& port)
{
    const QString name = FileName(port.device);
    return !port.byId.isEmpty() || name.startsWith(QLatin1String("ttyUSB")) ||
           name.startsWith(QLatin1String("ttyACM"));
}

bool ByDevice(const SerialPortInfo& a, const SerialPortInfo& b)
{
    return NaturalKey(a.device) < NaturalKey(b.device);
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
        if (p.device.isEmpty())
            continue;  // nothing to open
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
    for (const SerialPortInfo& p : found) {
        if (p.device.isEmpty())
            continue;  // a listing with no device node cannot stand for a port
        if (p.device == text || (!p.byId.isEmpty() && (text == p.byId || text == ByIdPath(p.byId))))
            return p;
    }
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
