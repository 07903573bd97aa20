// A roster (车队): the cars of a class, each with its name, its port, its car profile and a
// colour, and whether losing one car's link stops them all (同停). A small UTF-8 text file in
// the manner of programs as text and car profiles, diffable in git. Plain C++ over the script
// model's text conventions.
//
//   车队 三年二班
//   同停
//   车 红队  端口 COM1  车型 红色小车.txt  颜色 #d03030
//   车 蓝队  端口 /dev/ttyUSB0  颜色 #3050d0
//   车 绿队  端口 tcp://192.168.4.1:2000
//
// One item a line, `#` comments. A port is as the console's port list and korvala-send's
// --port take it: COM1 to COM8, a device path, tcp://host:port or rfc2217://host:port; no two
// cars share a name or a port. A value with a blank, `#`, `"` or `\` in it stands in double
// quotes (`\"` and `\\` inside). A profile file is named relative to the roster's folder where
// it is not absolute (ProfilePathOf). The exact grammar is the reader's (roster.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "profile/carprofile.h"

namespace roster {

struct RosterCar {
    std::string name;          // UTF-8, unique within the roster
    std::string port;          // UTF-8, as written
    std::string profileFile;   // UTF-8; empty: the built-in car
    std::uint32_t colour = 0;  // 0xRRGGBB; 0 with `colourSet` false: the roster's palette picks
    bool colourSet = false;
    bool operator==(const RosterCar&) const = default;
};

struct Roster {
    std::string name;            // UTF-8
    bool stopAllOnLoss = false;  // 同停
    std::vector<RosterCar> cars;
    bool operator==(const Roster&) const = default;
};

// The colour car `index` (0-based) is drawn in: its own, else the palette's.
std::uint32_t ColourOf(const Roster& roster, std::size_t index);

// A whole roster, or the first error (line and column in characters); never half a roster.
std::variant<Roster, profile::TextError> ReadRoster(std::string_view utf8);
// The text ReadRoster gives `roster` back from, for every roster it would take (control
// characters in values are written as spaces; an empty roster name as 未命名车队).
std::string WriteRoster(const Roster& roster);
// As profile::ReadProfileFile: a regular file of at most 1 MiB; false with the reason
// ("“FILE”第 L 行第 C 列：…" or why it could not be read), `roster` untouched.
bool ReadRosterFile(const std::string& fsPath, Roster* roster, std::string* error);
// The file system path of `car`'s profile for a roster read from `rosterFsPath`: as written
// when absolute or empty, else beside the roster.
std::string ProfilePathOf(const std::string& rosterFsPath, const RosterCar& car);

}  // namespace roster
