/*
 * Turns a step's code into words by trying control codes, then pad names, then output bits, and
 * falls back to the number in hexadecimal.
 */
#include "script/words.h"

#include <cstdio>

#include "script/commandlist.h"
#include "script/controlcodes.h"
#include "script/gbk.h"

std::string DirectionWords(std::uint16_t code)
{
    if (code == kAbortCode)
        return "中止";
    if (code == kRepeatCode)
        return "再次执行";
    // The words of the console's pad.
    if (const GbkString name = DirectionName(code); !name.empty())
        return GbkToUtf8(name);
    if ((code & 0xFF0F) == 0 && code != 0) {
        std::string words = "输出 ";
        bool first = true;
        for (int bit = 0; bit < 4; ++bit) {
            // Bits 4 to 7 stand for outputs 1 to 4: 0x50 has bits 4 and 6 set and gives "输出 1+3".
            if (!(code & (0x10 << bit)))
                continue;
            if (!first)
                words += '+';
            words += static_cast<char>('1' + bit);
            first = false;
        }
        return words;
    }
    char text[16];
    // The text takes 13 bytes in UTF-8 plus the NUL.
    std::snprintf(text, sizeof text, "代码 0x%04X", code);
    return text;
}

std::string StepWords(std::uint16_t code, std::uint16_t durationMs)
{
    return DirectionWords(code) + " " + std::to_string(durationMs) + " 毫秒";
}
