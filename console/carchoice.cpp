/*
 * Remembers in the port settings file which car profile file each device uses, and loads a
 * profile, with an empty path meaning the built-in car throughout.
 */
#include "carchoice.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>

#include <string>

#include "link/portsettings.h"

namespace {

// A device path has slashes, which QSettings reads as groups: the key is the path escaped.
QString CarKey(const QString& device)
{
    // "/dev/ttyUSB0" becomes "%2Fdev%2FttyUSB0", so it stays one key.
    return QStringLiteral("console/car/") + QString::fromLatin1(QUrl::toPercentEncoding(device));
}

}  // namespace

QString RememberedCarFile(const QString& device)
{
    if (device.isEmpty())
        return {};
    return QSettings(PortSettingsFile(), QSettings::IniFormat).value(CarKey(device)).toString();
}

void RememberCarFile(const QString& device, const QString& file)
{
    if (device.isEmpty())
        return;
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    // Removing the key makes the next lookup return empty, hence the built-in car; a path is
    // stored absolute so it doesn't depend on the working directory.
    if (file.isEmpty())
        settings.remove(CarKey(device));
    else
        settings.setValue(CarKey(device), QDir(file).absolutePath());
}

bool ReadCarFile(const QString& file, profile::CarProfile* car, QString* error)
{
    if (file.isEmpty()) {
        *car = profile::BuiltIn();
        return true;
    }
    // `error` is written only on failure.
    std::string reason;
    if (profile::ReadProfileFile(QFile::encodeName(file).toStdString(), car, &reason))
        return true;
    *error = QString::fromStdString(reason);
    return false;
}
