// Reading .grp and .rmc files for a preview drive. The files are fixed-size little-endian
// images: a group is a 36-byte header (31-byte GBK name, a reserved byte, 32-bit count)
// and 12 commands of 36 bytes (31-byte text, reserved byte, 16-bit code, 16-bit duration),
// 468 bytes in all; a program is a header and 100 groups, 46836 bytes.
#pragma once

#include <string>
#include <vector>

#include "car/decoder.h"
#include "profile/carprofile.h"
#include "route/groups.h"

namespace car {

constexpr std::size_t kHeaderBytes = 36;
constexpr std::size_t kCommandBytes = 36;
constexpr std::size_t kGroupSlots = 12;
constexpr std::size_t kProgramSlots = 100;
constexpr std::size_t kGroupFileBytes = kHeaderBytes + kGroupSlots * kCommandBytes;        // 468
constexpr std::size_t kProgramFileBytes = kHeaderBytes + kProgramSlots * kGroupFileBytes;  // 46836

using PreviewGroup = route::RouteGroup;  // name in UTF-8

struct PreviewFile {
    std::string name;  // UTF-8; the program's name, or the group's for a .grp
    bool program = false;
    std::vector<PreviewGroup> groups;
};

// Reads a .grp or .rmc file (by its extension). A file of the wrong size or with a count
// out of range is refused: false, with a message naming the file and the fault.
bool ReadPreviewFile(const std::string& path, PreviewFile* out, std::string* error);

// Parses a file image already in memory; `program` picks the layout.
bool ParsePreviewImage(const std::vector<std::uint8_t>& image, bool program, PreviewFile* out,
                       std::string* error);

// Drives the file's groups one after another from the start pose, one leg per group, named
// in the legend, on a car of `car` (the built-in car unless --car gives another), with the
// car's error band (or the note that its spread is unknown).
route::Route PreviewRoute(const PreviewFile& file, const profile::CarProfile& car = profile::BuiltIn());

}  // namespace car
