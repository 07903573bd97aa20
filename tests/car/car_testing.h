// Shared by the car's tests: frames and file images built here from the formats, so the
// car's own code is checked against an independent writing of them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../support/wire.h"
#include "car/decoder.h"

namespace cartest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Frame(const std::vector<route::Step>& steps)
{
    wire::Steps w;
    for (const route::Step& s : steps)
        w.push_back({s.code, s.durationMs});
    return wire::Frame(w);
}

inline const Bytes kForward500 = {0x55, 0xAA, 0x04, 0x00, 0x01, 0x00, 0xF4, 0x01, 0x0B, 0xFE};
inline const Bytes kAbort = wire::kAbort;
inline const Bytes kRepeat = wire::kRepeat;
inline const Bytes kReply = wire::kReply;

// A command, group or program file image: 36-byte records, little-endian, GBK names.
struct Command {
    std::uint16_t code;
    std::uint16_t durationMs;
};
struct Group {
    std::string name;  // GBK bytes
    std::vector<Command> commands;
    std::uint32_t count = UINT32_MAX;  // count field; commands.size() unless set
};

inline void PutHeader(Bytes& image, std::size_t at, const std::string& name, std::uint32_t count)
{
    std::memcpy(image.data() + at, name.data(), name.size());
    image[at + name.size()] = 0;
    for (int i = 0; i < 4; ++i)
        image[at + 32 + i] = static_cast<std::uint8_t>(count >> (8 * i));
}

inline void PutGroup(Bytes& image, std::size_t at, const Group& g)
{
    PutHeader(image, at, g.name,
              g.count == UINT32_MAX ? static_cast<std::uint32_t>(g.commands.size()) : g.count);
    for (std::size_t i = 0; i < g.commands.size(); ++i) {
        const std::size_t slot = at + 36 + 36 * i;
        const std::string text = "cmd";
        std::memcpy(image.data() + slot, text.c_str(), text.size() + 1);
        image[slot + 32] = g.commands[i].code & 0xFF;
        image[slot + 33] = g.commands[i].code >> 8;
        image[slot + 34] = g.commands[i].durationMs & 0xFF;
        image[slot + 35] = g.commands[i].durationMs >> 8;
    }
}

inline Bytes GroupImage(const Group& g)
{
    Bytes image(468, 0xCD);  // slots above the count keep old bytes in real files
    PutGroup(image, 0, g);
    return image;
}

inline Bytes ProgramImage(const std::string& name, const std::vector<Group>& groups,
                          std::uint32_t count = UINT32_MAX)
{
    Bytes image(46836, 0xCD);
    PutHeader(image, 0, name, count == UINT32_MAX ? static_cast<std::uint32_t>(groups.size()) : count);
    for (std::size_t i = 0; i < groups.size(); ++i)
        PutGroup(image, 36 + 468 * i, groups[i]);
    return image;
}

// `frame` `n` times over, back to back.
inline Bytes Repeated(const Bytes& frame, int n)
{
    Bytes all;
    for (int i = 0; i < n; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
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

}  // namespace cartest
