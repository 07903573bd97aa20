// The user's folder for groups and programs, where the console starts from the menu.
#pragma once

#include <QString>

// ~/Korvala.
QString UserFolderPath();

// Makes UserFolderPath the current folder, creating it first when it is missing. Returns
// what went wrong, empty on success; on failure the current folder stays as it was.
QString EnterUserFolder();
