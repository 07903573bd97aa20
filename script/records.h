// Fixed-layout script records. Their in-memory image is the .grp/.rmc file image.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Texts are code page 936 (GBK) bytes; conversion to Unicode happens only in the window.
using GbkString = std::string;
// Growable byte array (the frame buffer handed to the serial control).
using ByteArray = std::vector<std::uint8_t>;

constexpr int kTextField = 31;
constexpr int kGroupSlots = 12;
constexpr int kProgramSlots = 100;

struct CommandRecord {
    char text[kTextField];     // NUL-terminated; bytes after the NUL keep what they held
    std::uint8_t reserved;     // travels with whole-record copies only
    std::uint16_t code;        // DirectionCode
    std::uint16_t durationMs;  // 0 in currentCommand: no command
};

struct ListHeader {
    char name[kTextField];
    std::uint8_t reserved;
    std::uint32_t count;
};

struct GroupRecord {
    ListHeader header;
    CommandRecord slots[kGroupSlots];
};

struct ProgramRecord {
    ListHeader header;
    GroupRecord slots[kProgramSlots];
};

static_assert(std::endian::native == std::endian::little,
              "records are file images: little-endian hosts only");
static_assert(sizeof(CommandRecord) == 36);
static_assert(offsetof(CommandRecord, text) == 0);
static_assert(offsetof(CommandRecord, reserved) == 31);
static_assert(offsetof(CommandRecord, code) == 32);
static_assert(offsetof(CommandRecord, durationMs) == 34);
static_assert(sizeof(ListHeader) == 36);
static_assert(offsetof(ListHeader, name) == 0);
static_assert(offsetof(ListHeader, reserved) == 31);
static_assert(offsetof(ListHeader, count) == 32);
static_assert(sizeof(GroupRecord) == 468);
static_assert(offsetof(GroupRecord, slots) == 36);
static_assert(sizeof(ProgramRecord) == 46836);
static_assert(offsetof(ProgramRecord, slots) == 36);
static_assert(std::is_trivially_copyable_v<ProgramRecord>);
static_assert(std::is_standard_layout_v<ProgramRecord>);

// The text of a 31-byte field up to its first NUL; all 31 bytes when it holds none.
GbkString FieldText(const char (&field)[kTextField]);

// Copies `text` and a NUL into `field`; the bytes after the NUL keep their values.
// `text` must be at most 30 bytes.
void SetFieldText(char (&field)[kTextField], const GbkString& text);

// The slots a record's count names, never beyond its last: a file may claim more than 12
// commands or 100 groups, and nothing reads past the record for it.
constexpr std::uint32_t UsedSlots(const GroupRecord& group)
{
    return std::min<std::uint32_t>(group.header.count, kGroupSlots);
}
constexpr std::uint32_t UsedSlots(const ProgramRecord& program)
{
    return std::min<std::uint32_t>(program.header.count, kProgramSlots);
}

// The time the car takes for a group's commands, in milliseconds (what the console shows and
// what korvala-send waits for).
std::uint64_t GroupDurationMs(const GroupRecord& group);
