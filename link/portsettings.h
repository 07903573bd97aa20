// The COM assignments the operator saved in 串口设置, kept in the user's configuration folder.
#pragma once

#include <QString>

#include <optional>

#include "link/portmap.h"

// The serial settings file in the user's configuration folder.
QString PortSettingsFile();
// The saved assignments; none when there is no settings file.
PortTable LoadPortAssignments();
// False, with nothing changed on disk, when the settings could not be written.
bool SavePortAssignments(const PortTable& saved);

// The COM number the operator last chose, kept across starts, and what it meant then: the
// adapter's by-id path where it has one (it survives the adapter coming back under another
// device name), else the device or address.
struct LastPort {
    int port = 0;
    QString device;
    bool fromEnvironment = false;  // KORVALA_COMn named it: the number is what counts
};
void SaveLastPort(const PortMapping& chosen);
std::optional<LastPort> LoadLastPort();

// What the console chooses at start: the COM number that means the last port's device now
// (the same number for one the environment names), when that device is there; else nothing,
// and `note` says which port is gone, so that no other device is chosen silently in its place.
struct PortAtStart {
    int port = 0;  // 0: none
    QString note;
};
PortAtStart ChoosePortAtStart(const std::optional<LastPort>& last, const PortMap& now,
                              bool (*present)(const QString& device));
// Whether a device is there to be opened: a network address always is (it is tried when
// opened), a device when its node exists.
bool DevicePresent(const QString& device);
