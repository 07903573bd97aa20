// Shared by the car's tests: frames and file images built here from the formats, so the
// car's own code is checked against an independent writing of them.
#pragma once

#include <QCoreApplication>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/wire.h"
#include "car/decoder.h"

namespace cartest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Frame(const std::vector<car::Step>& steps)
{
    wire::Steps w;
    for (const car::Step& s : steps)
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

}  // namespace cartest
