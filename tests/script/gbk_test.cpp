// Conversion between the model's GBK bytes and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "script/gbk.h"
#include "script/hex.h"

namespace {

TEST(Utf8ToGbk, EachBadByteOrMissingCharacterBecomesOneQuestionMarkAndTheRestConverts)
{
    // The literals are split because a hex escape takes in every hex digit that follows: "\xC3"
    // joined to "ABC" would be read as one oversized escape. A broken sequence gives one question
    // mark a byte, so E8 BD before x gives two, while a well-formed character missing from GBK
    // gives one for its four bytes.
    const struct {
        const char* name;
        std::string utf8;
        std::string gbk;
        bool exact;
    } table[] = {
        {"plain", "abc", "abc", true},
        {"chinese", "转弯", "\xD7\xAA\xCD\xE4", true},
        {"lead byte without its continuation",
         "\xC3"
         "ABC",
         "?ABC", false},
        {"three-byte lead cut short",
         "\xE8\xBD"
         "x\xE5\xBC\xAF",
         "??x\xCD\xE4", false},
        {"stray continuation bytes",
         "\x80\xBF"
         "a",
         "??a", false},
        {"cut at the end", "a\xE8\xBD", "a??", false},
        {"character the code page lacks",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b", false},
        {"encoded surrogate",
         "\xED\xA0\x80"
         "z",
         "???z", false},
    };
    for (const auto& row : table) {
        // Starts as the opposite of the expected value, so a call that leaves the flag alone
        // fails.
        bool exact = !row.exact;
        EXPECT_EQ(Utf8ToGbk(row.utf8, &exact), row.gbk) << row.name;
        EXPECT_EQ(exact, row.exact) << row.name;
    }
}

TEST(Utf8SequenceLength, WellFormedCharactersOnly)
{
    // The length is that of the first character, or 0 if the string is empty or does not start
    // with a well-formed one. C0 AF and E0 80 AF are overlong forms of a slash, ED A0 80 is a
    // surrogate, and F4 90 80 80 lies just above U+10FFFF.
    const struct {
        std::string bytes;
        std::size_t length;
    } table[] = {
        {"", 0},
        {"a", 1},
        {"\xC3\xA9", 2},
        {"\xC3"
         "A",
         0},
        {"\xC0\xAF", 0},
        {"\xE0\x80\xAF", 0},
        {"\xE8\xBD\xAC", 3},
        {"\xED\xA0\x80", 0},
        {"\xF4\x90\x80\x80", 0},
        {"\xF0\x9F\x98\x80", 4},
        {"\xFF", 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(Utf8SequenceLength(row.bytes), row.length) << testing::PrintToString(row.bytes);
}

}  // namespace

// The one hex form of the logs and windows: upper case, two digits a byte, one blank between.
TEST(HexBytes, UpperCaseTwoDigitsABlankBetween)
{
    EXPECT_EQ(HexBytes({0x55, 0xAA, 0x0b, 0x00}), "55 AA 0B 00");
    EXPECT_EQ(HexBytes({}), "");
    EXPECT_EQ(HexBytes({0x7}), "07");
    EXPECT_EQ(HexByte(0xFE), "FE");
}
