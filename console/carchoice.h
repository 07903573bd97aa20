// Which car profile (车型) file goes with which port, kept across starts in the console's
// settings file beside the port assignments: a car is measured once and stays the car of the
// port it is driven on.
#pragma once

#include <QString>

#include "profile/carprofile.h"

// The profile file remembered for the port that opens `device` (the device or address the
// port map gives its COM number); empty when none was chosen for it.
QString RememberedCarFile(const QString& device);
// Remembers `file` (absolute) for `device`; an empty `file` forgets it (the built-in car).
void RememberCarFile(const QString& device, const QString& file);

// The car a port drives as: the profile in `file`, or the built-in car when `file` is empty.
// False with the reason (the file, line and column) in `error` and `car` untouched when the
// file cannot be read.
bool ReadCarFile(const QString& file, profile::CarProfile* car, QString* error);
