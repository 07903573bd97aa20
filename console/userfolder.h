// The user's folder for groups and programs, where the console starts from the menu, and the
// folder last used, which the console goes back to at its next start from the menu.
#pragma once

#include <QString>

// ~/Korvala.
QString UserFolderPath();

// Makes the folder last used (see RememberFolder) the current folder when it is still there,
// else UserFolderPath, creating that first when it is missing. Returns what went wrong, empty
// on success; on failure the current folder stays as it was.
QString EnterUserFolder();

// Keeps `folder` as the folder last used, in the console's settings file.
void RememberFolder(const QString& folder);
// The folder last used; empty when none was kept.
QString RememberedFolder();
