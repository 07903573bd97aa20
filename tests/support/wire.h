// The one wire-format frame builder of the tests: a command frame written out from the
// format itself (55 AA, length, 00, code and duration little-endian per step, then the
// two's-complement checksum), independently of the encoder and the decoder under test.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;
using Steps = std::vector<std::pair<std::uint16_t, std::uint16_t>>;  // code, milliseconds

inline Bytes Frame(const Steps& steps)
{
    Bytes f = {0x55, 0xAA, static_cast<std::uint8_t>(4 * steps.size()), 0x00};
    unsigned sum = 0;
    for (auto [code, ms] : steps) {
        f.push_back(code & 0xFF);
        f.push_back(code >> 8);
        f.push_back(ms & 0xFF);
        f.push_back(ms >> 8);
        sum += code + ms;
    }
    const unsigned check = (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
    f.push_back(check & 0xFF);
    f.push_back(check >> 8);
    return f;
}

// The same for steps that name their fields (code, durationMs).
template <class Step>
Bytes Frame(const std::vector<Step>& steps)
{
    Steps pairs;
    for (const Step& s : steps)
        pairs.push_back({s.code, s.durationMs});
    return Frame(pairs);
}

// `frame` `n` times over, back to back.
inline Bytes Repeated(const Bytes& frame, int n)
{
    Bytes all;
    for (int i = 0; i < n; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

// Forward for 500 ms, written out by hand: a check on Frame itself.
inline const Bytes kForward500 = {0x55, 0xAA, 0x04, 0x00, 0x01, 0x00, 0xF4, 0x01, 0x0B, 0xFE};
inline const Bytes kAbort = {0x55, 0xAA, 0x04, 0x00, 0x01, 0x80, 0x00, 0x00, 0xFF, 0x7F};
inline const Bytes kRepeat = {0x55, 0xAA, 0x04, 0x00, 0x02, 0x80, 0x00, 0x00, 0xFE, 0x7F};
inline const Bytes kReply = {0xAA, 0x55, 0x02, 0x00};

}  // namespace wire
