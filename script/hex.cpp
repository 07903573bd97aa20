// Bytes as upper-case hex.
#include "script/hex.h"

std::string HexByte(std::uint8_t byte)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // High four bits first: 0x3C gives "3C".
    return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t n)
{
    std::string out;
    // Three characters a byte, one blank too many: 4 bytes reserve 12 and fill 11.
    out.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            out += ' ';
        out += HexByte(bytes[i]);
    }
    return out;
}
