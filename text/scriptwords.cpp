// The directions in the text form's words, shared by its reader and writer.
#include "text/scriptwords.h"

#include "script/words.h"

namespace scripttext {

std::string PadWord(const std::string& word)
{
    const std::string toward = "向";
    return word.size() > toward.size() && word.compare(0, toward.size(), toward) == 0
               ? word.substr(toward.size())
               : word;
}

const std::unordered_map<std::string, std::uint16_t>& Directions()
{
    static const auto* words = [] {
        auto* map = new std::unordered_map<std::string, std::uint16_t>;
        for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
            const std::string word = DirectionWords(static_cast<std::uint16_t>(code));
            map->emplace(word, static_cast<std::uint16_t>(code));
            map->emplace(PadWord(word), static_cast<std::uint16_t>(code));
        }
        return map;
    }();
    return *words;
}

std::string ExpectedDirections()
{
    static const std::string text = [] {
        std::string list;
        for (const std::uint16_t code : {1, 2, 4, 8, 5, 9, 6, 10})
            list += (list.empty() ? "" : "、") + PadWord(DirectionWords(code));
        return "方向应为 " + list + " 之一";
    }();
    return text;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

}  // namespace scripttext
