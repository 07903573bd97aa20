// The COM assignments the operator saved in 串口设置, kept in the user's configuration folder.
#pragma once

#include <QString>

#include "link/portmap.h"

// The serial settings file in the user's configuration folder.
QString PortSettingsFile();
// The saved assignments; none when there is no settings file.
PortTable LoadPortAssignments();
// False, with nothing changed on disk, when the settings could not be written.
bool SavePortAssignments(const PortTable& saved);
