/*
 * Keeps two things in one INI file: the device assigned to each COM number, which MapPorts takes
 * as its saved table, and the port last chosen. SaveLastPort stores that port's number, its
 * lasting identity and whether the environment named it. At the next start LoadLastPort reads them
 * back, and ChoosePortAtStart looks for the same device in the mapping as it is then.
 */
#include "link/portsettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "link/devicepath.h"
#include "link/netaddress.h"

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
        // A number with no assignment loses its key, so an earlier choice does not come back at
        // the next load.
        if (it != saved.end() && !it->second.isEmpty())
            settings.setValue(QStringLiteral("COM%1").arg(port), it->second);
        else
            settings.remove(QStringLiteral("COM%1").arg(port));
    }
    settings.endGroup();
    // Writes the file now, so that the status returned covers the write as well.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

namespace {

const QString kLastPortKey = QStringLiteral("console/port");
const QString kLastDeviceKey = QStringLiteral("console/device");
const QString kLastFromEnvironmentKey = QStringLiteral("console/fromEnvironment");

// What a mapping's device is known by across starts.
QString Identity(const PortMapping& m)
{
    // The by-id path where there is one: an adapter saved as ttyUSB0 is still recognised when it
    // returns as ttyUSB1.
    return m.found ? AssignmentFor(*m.found) : m.device;
}

}  // namespace

void SaveLastPort(const PortMapping& chosen)
{
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    settings.setValue(kLastPortKey, chosen.port);
    settings.setValue(kLastDeviceKey, Identity(chosen));
    settings.setValue(kLastFromEnvironmentKey, chosen.source == PortSource::Environment);
}

std::optional<LastPort> LoadLastPort()
{
    if (!QFileInfo::exists(PortSettingsFile()))
        return std::nullopt;
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    const int port = settings.value(kLastPortKey).toInt();
    // A missing or unreadable number converts to 0 and so counts as no last port. The check also
    // keeps the index in ChoosePortAtStart within the map.
    if (port < kFirstPort || port > kLastPort)
        return std::nullopt;
    return LastPort{port, settings.value(kLastDeviceKey).toString(),
                    settings.value(kLastFromEnvironmentKey).toBool()};
}

bool DevicePresent(const QString& device)
{
    // An address has no device node to look for, so it counts as present without being contacted.
    return IsNetAddress(device) || (!device.isEmpty() && QFileInfo::exists(device));
}

// Finds where the last port is now. An empty `last` gives the default result; a port that is gone
// gives port 0 and a message for the operator, not some other port.
PortAtStart ChoosePortAtStart(const std::optional<LastPort>& last, const PortMap& now,
                              bool (*present)(const QString& device))
{
    if (!last)
        return {};
    const PortMapping& same = now[last->port - kFirstPort];
    // A port the system lists now is there; otherwise its device node or address must be.
    const auto there = [&](const PortMapping& m) { return m.found.has_value() || present(m.device); };
    // A device the environment names stands for its number: ./run's car has a new one each time.
    if (last->fromEnvironment && same.source == PortSource::Environment) {
        // Only the number is compared here. If its device is absent, no other number is tried and
        // the message below is returned.
        if (there(same))
            return {last->port, {}};
    } else {
        // The device decides, not the number: if an adapter last used as COM1 is now mapped to
        // COM2, because another sorts before it, the result is 2.
        for (const PortMapping& m : now)
            if (Identity(m) == last->device && there(m))
                return {m.port, {}};
    }
    return {0, QStringLiteral("上次选的 COM%1（%2）现在不在，没有选串口：接上它，或在串口列表中另选一个。")
                   .arg(last->port)
                   .arg(ShownDevice(last->device))};
}
