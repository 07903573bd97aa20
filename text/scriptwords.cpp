// The directions in the text form's words, shared by its reader and writer.
#include "text/scriptwords.h"

#include "script/directions.h"
#include "script/words.h"

namespace scripttext {

const std::unordered_map<std::string, std::uint16_t>& Directions()
{
    static const auto* words = [] {
        auto* map = new std::unordered_map<std::string, std::uint16_t>;
        for (std::uint32_t code = 0; code <= 0xFFFF; ++code)
            map->emplace(DirectionWords(static_cast<std::uint16_t>(code)), static_cast<std::uint16_t>(code));
        for (const PadButton& d : kPadDirections)
            map->emplace(d.padWord, d.code);
        return map;
    }();
    return *words;
}

std::string ExpectedDirections()
{
    static const std::string text = [] {
        std::string list;
        // The four straight directions first, then the diagonals.
        for (const std::uint16_t code : {1, 2, 4, 8, 5, 9, 6, 10})
            list += (list.empty() ? "" : "、") + std::string(FindPadDirection(code)->padWord);
        return "方向应为 " + list + " 之一";
    }();
    return text;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

}  // namespace scripttext
