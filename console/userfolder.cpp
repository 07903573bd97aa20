/*
 * Picks the console's working folder at start, the remembered one first and the home subfolder
 * otherwise, and keeps the remembered one in the port settings file under its own key.
 */
#include "userfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "link/portsettings.h"

namespace {

const QString kFolderKey = QStringLiteral("console/folder");

}  // namespace

QString UserFolderPath()
{
    return QDir::home().filePath(QStringLiteral("Korvala"));
}

QString EnterUserFolder()
{
    // The folder a file was last read from or saved to, when it is still there to work in.
    const QString last = RememberedFolder();
    // A remembered folder that is gone or cannot be entered is no error; the default folder is
    // tried next.
    if (!last.isEmpty() && QFileInfo(last).isDir() && QDir::setCurrent(last))
        return {};
    const QString folder = UserFolderPath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("无法创建文件夹 %1，高级命令和程序保存在 %2。")
            .arg(folder, QDir::currentPath());
    if (!QDir::setCurrent(folder))
        return QStringLiteral("无法进入文件夹 %1，高级命令和程序保存在 %2。")
            .arg(folder, QDir::currentPath());
    return {};
}

void RememberFolder(const QString& folder)
{
    // Stored as an absolute path, since a relative one would mean another place once the current
    // folder differs.
    QSettings(PortSettingsFile(), QSettings::IniFormat).setValue(kFolderKey, QDir(folder).absolutePath());
}

QString RememberedFolder()
{
    if (!QFileInfo::exists(PortSettingsFile()))
        return {};
    return QSettings(PortSettingsFile(), QSettings::IniFormat).value(kFolderKey).toString();
}
