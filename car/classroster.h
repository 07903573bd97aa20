// A class of virtual cars served by one process (korvala-car --cars N): the roster that names
// them for the console, and each car's own file where one option names a file for all.
#pragma once

#include <string>
#include <vector>

#include "roster/roster.h"

namespace car {

// The roster of cars whose lines are `devices` (car 1 first): 1号车, 2号车, …, each in the
// palette's colour for its place. The first eight are COM1 to COM8, as the console reaches them
// through KORVALA_COMn, those beyond by their device paths; with `addresses` (--listen) every
// car is its tcp:// address. `profileFile` (file system bytes, as --car took it; empty: the
// built-in car) is named by its absolute path where that is UTF-8, and left out otherwise.
roster::Roster ClassRoster(const std::vector<std::string>& devices, bool addresses,
                           const std::string& profileFile);

// `path` with "-N" before its extension: car N's own route file ("路线.svg" → "路线-2.svg").
std::string NumberedFileName(const std::string& path, int n);

}  // namespace car
