/*
 * Keeps the COM assignments in one INI group, one key per port such as COM3. Loading and saving
 * walk the same kFirstPort to kLastPort range, so keys outside it are neither read nor touched.
 */
#include "link/portsettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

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
    // Walks the range rather than the table, so a port that is absent or empty in `saved` loses
    // its old key.
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const auto it = saved.find(port);
        if (it != saved.end() && !it->second.isEmpty())
            settings.setValue(QStringLiteral("COM%1").arg(port), it->second);
        else
            settings.remove(QStringLiteral("COM%1").arg(port));
    }
    settings.endGroup();
    // Writes now, so that the status returned below covers the write itself and not just the calls
    // before it.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
