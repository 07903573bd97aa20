// The one builder of the tests' .grp and .rmc file images, written from the file format
// (36-byte records, little-endian counts and values, names and texts as given, GBK) rather
// than from the script records, so that the code under test is checked against it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fileimage {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kRecordBytes = 36;
inline constexpr std::size_t kGroupBytes = 468;
inline constexpr std::size_t kProgramBytes = 46836;

inline void Put16(Bytes& image, std::size_t at, unsigned value)
{
    image[at] = value & 0xFF;
    image[at + 1] = (value >> 8) & 0xFF;
}

inline void Put32(Bytes& image, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Command {
    std::uint16_t code;
    std::uint16_t durationMs;
    std::string text = "cmd";  // GBK bytes; the car reads none of it
};
struct Group {
    std::string name;  // GBK bytes
    std::vector<Command> commands;
    std::uint32_t count = UINT32_MAX;  // count field; commands.size() unless set
};

// A record's text field (32 bytes with the count or the command after it): `text`, a NUL,
// and the bytes behind it as they were.
inline void PutText(Bytes& image, std::size_t at, const std::string& text)
{
    std::memcpy(image.data() + at, text.data(), text.size());
    image[at + text.size()] = 0;
}

inline void PutGroup(Bytes& image, std::size_t at, const Group& g)
{
    PutText(image, at, g.name);
    Put32(image, at + 32, g.count == UINT32_MAX ? static_cast<std::uint32_t>(g.commands.size()) : g.count);
    for (std::size_t i = 0; i < g.commands.size(); ++i) {
        const std::size_t slot = at + kRecordBytes * (1 + i);
        PutText(image, slot, g.commands[i].text);
        Put16(image, slot + 32, g.commands[i].code);
        Put16(image, slot + 34, g.commands[i].durationMs);
    }
}

// `fill` stands in every byte the group does not use: real files keep old bytes there.
inline Bytes GroupImage(const Group& g, std::uint8_t fill = 0xCD)
{
    Bytes image(kGroupBytes, fill);
    PutGroup(image, 0, g);
    return image;
}

// A program of whole group images (each kGroupBytes long) in its first slots.
inline Bytes ProgramOfImages(const std::string& name, const std::vector<Bytes>& groups,
                             std::uint32_t count = UINT32_MAX, std::uint8_t fill = 0xCD)
{
    Bytes image(kProgramBytes, fill);
    PutText(image, 0, name);
    Put32(image, 32, count == UINT32_MAX ? static_cast<std::uint32_t>(groups.size()) : count);
    for (std::size_t i = 0; i < groups.size(); ++i)
        std::memcpy(image.data() + kRecordBytes + kGroupBytes * i, groups[i].data(), kGroupBytes);
    return image;
}

inline Bytes ProgramImage(const std::string& name, const std::vector<Group>& groups,
                          std::uint32_t count = UINT32_MAX, std::uint8_t fill = 0xCD)
{
    std::vector<Bytes> images;
    for (const Group& g : groups)
        images.push_back(GroupImage(g, fill));
    return ProgramOfImages(name, images, count, fill);
}

// Names a script file could have that must be refused without being read, made in
// `folder`, with the reason the loader gives: a folder, a FIFO nobody writes (reading it
// would wait forever), a link to /dev/zero (endless) and a sparse file of 1 GiB.
struct Unreadable {
    std::string path;
    std::string reason;
};
inline std::vector<Unreadable> MakeUnreadableScriptFiles(const std::string& folder)
{
    const std::string dir = folder + "/folder.grp", fifo = folder + "/fifo.grp", zero = folder + "/zero.rmc",
                      huge = folder + "/huge.rmc";
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ::ftruncate(fd, off_t(1) << 30) == 0 && ::close(fd) == 0 &&
                      ::mkdir(dir.c_str(), 0700) == 0 && ::mkfifo(fifo.c_str(), 0600) == 0 &&
                      ::symlink("/dev/zero", zero.c_str()) == 0;
    if (!made)
        return {};
    return {{dir, "不是普通文件"},
            {fifo, "不是普通文件"},
            {zero, "不是普通文件"},
            {huge, "文件大小为 1073741824 字节，应为 46836 字节"}};
}

}  // namespace fileimage
