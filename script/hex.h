// Bytes as every log and window of the system shows them: upper-case hex, two digits a byte,
// a blank between two bytes ("55 AA 04 00").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string HexBytes(const std::uint8_t* bytes, std::size_t n);
inline std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    return HexBytes(bytes.data(), bytes.size());
}
// One byte's two digits: "0A".
std::string HexByte(std::uint8_t byte);
