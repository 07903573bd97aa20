/*
 * Makes the folder Korvala in the user's home the current one, so relative paths resolve there;
 * failures come back as text naming the folder still in use.
 */
#include "userfolder.h"

#include <QDir>

QString UserFolderPath()
{
    return QDir::home().filePath(QStringLiteral("Korvala"));
}

QString EnterUserFolder()
{
    const QString folder = UserFolderPath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("无法创建文件夹 %1，高级命令和程序保存在 %2。")
            .arg(folder, QDir::currentPath());
    if (!QDir::setCurrent(folder))
        return QStringLiteral("无法进入文件夹 %1，高级命令和程序保存在 %2。")
            .arg(folder, QDir::currentPath());
    return {};
}
