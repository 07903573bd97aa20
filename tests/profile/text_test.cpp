// The profile's text form: round trips, the example file and the reference's example read
// back, what the reader takes, and its refusals by line and column.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "profile/carprofile.h"
#include "script/directions.h"
#include "tests/support/textrefusals.h"

using namespace std::string_literals;

namespace {

// A file that cannot be opened gives an empty string, not an error, so the tests below check for
// an empty result first. Binary mode hands over the bytes as they are, line ends included.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A refusal becomes a test failure that shows the error and the whole text. ADD_FAILURE does not
// leave the function, which has to return a profile, so a refused text yields a default one and
// the caller's own checks still run.
profile::CarProfile MustRead(std::string_view text)
{
    auto read = profile::ReadProfile(text);
    if (auto* error = std::get_if<profile::TextError>(&read))
        ADD_FAILURE() << profile::ErrorText("text", *error) << "\n" << text;
    return std::holds_alternative<profile::CarProfile>(read) ? std::get<profile::CarProfile>(read)
                                                             : profile::CarProfile{};
}

// A profile with every figure different, spreads on some and not on others, thousandths.
profile::CarProfile Measured()
{
    profile::CarProfile car = profile::BuiltIn();
    car.name = "红色小车 2 号";
    // k counts the directions from 1: the first, if it drives, gets 401.125 mm/s with a spread of
    // 0.1 and a lag of 61 ms with a spread of 12.5.
    double k = 1;
    for (profile::DirectionFigures& d : car.directions) {
        // A figure of 0 is one the direction does not have, and it stays 0: the reader refuses a
        // speed on a turn in place and a turn rate on a straight, so the text would not read back.
        if (d.speedMmPerS.value > 0)
            d.speedMmPerS = {400.125 + k, k / 10};
        if (d.turnDegPerS.value > 0)
            d.turnDegPerS = {88.5 + k, std::nullopt};
        // From the fifth direction on the lag's spread is 0.0, a known spread that must not come
        // back as a missing one.
        d.lagMs = {60 + k, k > 4 ? std::optional<double>(0.0) : std::optional<double>(12.5)};
        k += 1;
    }
    return car;
}

TEST(ProfileText, RoundTripsExactly)
{
    for (const profile::CarProfile& car : {profile::BuiltIn(), Measured()}) {
        const std::string text = profile::WriteProfile(car);
        EXPECT_EQ(MustRead(text), car) << text;
        // Text against text would also show a difference that comparing two profiles does not look
        // at.
        EXPECT_EQ(profile::WriteProfile(MustRead(text)), text);
    }
}

TEST(ProfileText, SpreadKnownOnlyWithEveryMovingFiguresSpread)
{
    profile::CarProfile car = Measured();
    EXPECT_FALSE(car.SpreadKnown());  // the turn rates have none
    // Only the turn rates still lack a spread here. Straight directions keep a turn rate of 0
    // without one, and SpreadKnown has to be true all the same.
    for (profile::DirectionFigures& d : car.directions)
        if (d.turnDegPerS.value > 0)
            d.turnDegPerS.spread = 1.5;
    EXPECT_TRUE(car.SpreadKnown());
    EXPECT_TRUE(MustRead(profile::WriteProfile(car)).SpreadKnown());
}

// The writer keeps a name the reader gives back: no `#`, no line break, no blanks at its ends.
TEST(ProfileText, WriterKeepsTheNameOnOneReadableLine)
{
    profile::CarProfile car = profile::BuiltIn();
    car.name = "  甲#乙\n丙  ";
    EXPECT_EQ(MustRead(profile::WriteProfile(car)).name, "甲 乙 丙");
    // The reader refuses a name line without a name, so for an empty name the writer has to put a
    // placeholder.
    car.name = "";
    EXPECT_EQ(MustRead(profile::WriteProfile(car)).name, "未命名车型");
}

// Ties the shipped file to the code: a change to the built-in figures has to be made in the file
// too. The check for an empty text tells a missing file from one that reads differently.
TEST(ProfileText, TheExampleFileIsTheBuiltInCar)
{
    const std::string text = FileText(KORVALA_SOURCE_DIR "/dist/cars/内置车型.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(MustRead(text), profile::BuiltIn());
}

// The reference's example (the first indented block of its "Car profiles" section) reads as
// the profile it describes.
TEST(ProfileText, TheReferencesExampleReads)
{
    std::istringstream doc(FileText(KORVALA_SOURCE_DIR "/docs/reference.md"));
    std::string line, block;
    bool inSection = false;
    while (std::getline(doc, line)) {
        // Only second-level headings count. A "### " line does not match, as its third character
        // is not a blank, so subsections stay within their section.
        if (line.rfind("## ", 0) == 0) {
            // A heading straight after the example ends it, before the section flag is changed.
            if (inSection && !block.empty())
                break;
            inSection = line == "## Car profiles";
            continue;
        }
        // The four blanks of the indent are cut off. Once the block has begun, the first line
        // without them ends it, even an empty one, so the example in the reference must have no
        // blank line inside.
        if (inSection && line.rfind("    ", 0) == 0)
            block += line.substr(4) + "\n";
        else if (!block.empty())
            break;
    }
    // A renamed heading or an unreadable file ends here too, since both leave the block empty.
    ASSERT_FALSE(block.empty()) << "no example in the Car profiles section";
    const profile::CarProfile car = MustRead(block);
    EXPECT_EQ(car.name, "红色小车");
    const profile::DirectionFigures* forward = car.Find(direction::kForward);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->speedMmPerS, (profile::Figure{412, 6}));
    EXPECT_EQ(forward->lagMs, (profile::Figure{80, 10}));
}

// Texts the reader takes, written as people write them: each reads as the line below gives.
struct Accepted {
    const char* name;
    const char* line;  // the 前 line, in a profile otherwise the built-in car's
    // In the rows below: the direction's code, then speed, turn rate and lag, each as a value and
    // a spread. Thus {1, {412, 6}, {}, {80, {}}} is 412 mm/s with a spread of 6, no turn rate, and
    // a lag of 80 ms whose spread is not given.
    profile::DirectionFigures forward;
};
// Googletest finds this by the argument's type, so it must stay in the same namespace as Accepted.
// It makes a failing case show its name, not its raw bytes.
void PrintTo(const Accepted& c, std::ostream* os)
{
    *os << c.name;
}
const Accepted kAccepted[] = {
    {"Plain", "前 速度 412 毫米每秒 延迟 80 毫秒", {1, {412, {}}, {}, {80, {}}}},
    {"LongDirectionWord", "向前 速度 412 毫米每秒 延迟 80 毫秒", {1, {412, {}}, {}, {80, {}}}},
    {"FiguresInAnyOrder", "前 延迟 80 毫秒 速度 412 毫米每秒", {1, {412, {}}, {}, {80, {}}}},
    {"Spreads", "前 速度 412 毫米每秒 ±6 延迟 80 毫秒 ± 10", {1, {412, 6}, {}, {80, 10}}},
    {"SpreadWithItsUnit", "前 速度 412 毫米每秒 ±6 毫米每秒 延迟 80 毫秒", {1, {412, 6}, {}, {80, {}}}},
    {"PlusMinusTypedAsAscii", "前 速度 412 毫米每秒 +-6 延迟 80 毫秒", {1, {412, 6}, {}, {80, {}}}},
    {"UnitRightAfterTheNumber", "前 速度 412.5毫米每秒 延迟 0毫秒", {1, {412.5, {}}, {}, {0, {}}}},
    {"NumberRightAfterTheKeyword", "前 速度412 毫米每秒 延迟80 毫秒", {1, {412, {}}, {}, {80, {}}}},
    {"Thousandths",
     "前 速度 0.125 毫米每秒 ±0.001 延迟 9999.999 毫秒",
     {1, {0.125, 0.001}, {}, {9999.999, {}}}},
    {"TabsAndIdeographicSpaces", "\t前\t速度　412　毫米每秒\t延迟 80 毫秒\t", {1, {412, {}}, {}, {80, {}}}},
    {"CommentAfter", "前 速度 412 毫米每秒 延迟 80 毫秒  # 新电池", {1, {412, {}}, {}, {80, {}}}},
    {"CommentRightAfterAUnit", "前 速度 412 毫米每秒 延迟 80 毫秒#新电池", {1, {412, {}}, {}, {80, {}}}},
};

// Swaps the forward line of the built-in car's text for the given one and leaves the other
// directions complete, so that nothing but this line can decide the outcome.
std::string WithForwardLine(const std::string& forwardLine)
{
    std::string text = profile::WriteProfile(profile::BuiltIn());
    // The line break in the pattern keeps 左前 and 右前 from matching, and the + 1 steps over it. This
    // needs the writer to start the line with the short word 前 and one blank.
    const std::size_t at = text.find("\n前 ") + 1;
    const std::size_t end = text.find('\n', at);
    return text.replace(at, end - at, forwardLine);
}

class ReaderTakes : public ::testing::TestWithParam<Accepted> {};
TEST_P(ReaderTakes, TheLineAsWritten)
{
    const profile::CarProfile car = MustRead(WithForwardLine(GetParam().line));
    EXPECT_EQ(*car.Find(direction::kForward), GetParam().forward);
}
// The row's name becomes part of the test's name, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(ProfileText, ReaderTakes, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return info.param.name; });

TEST(ProfileText, ReadsCrlfByteOrderMarkCommentsAndBlankLines)
{
    std::string text = profile::WriteProfile(profile::BuiltIn());
    // The text starts with the UTF-8 byte order mark and ends in an indented comment with no line
    // break after it.
    std::string crlf = "\xEF\xBB\xBF# 开头的注释\r\n\r\n";
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf += "   # 结尾的注释";
    EXPECT_EQ(MustRead(crlf), profile::BuiltIn());
}

// Refusals: the text, and the line, the column (in characters) and a part of the message.

// The built-in car's text with its line `n` (1-based, the first two are comments) replaced.
std::string WithLine(int n, const std::string& replacement)
{
    std::string text = profile::WriteProfile(profile::BuiltIn());
    std::size_t at = 0;
    for (int i = 1; i < n; ++i)
        at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, replacement);
}

// Something missing from a line is reported one past its last character: "前 速度 500 毫米每秒" has 13,
// so the column is 14. A missing direction is reported on the line after the last, 12 for a text
// of 11 lines. The row with a NUL needs the s suffix, or its text would end at that byte.
const std::vector<Refused> kRefused = {
    {"Empty", "", 1, 1, "没有车型"},
    {"OnlyComments", "# 车型\n\n", 1, 1, "没有车型"},
    {"Utf16", "\xFF\xFE车型", 1, 1, "UTF-16"},
    {"Gbk", "\xB3\xB5\xD0\xCD \xBA\xEC\n", 1, 1, "GBK"},
    {"Binary", "车型 x\0y"s, 1, 5, "NUL"},
    {"UnknownWord", WithLine(4, "上 速度 500 毫米每秒 延迟 0 毫秒"), 4, 1, "这里是“上”"},
    {"GbkKeyword", "车型 甲\n\xC7\xB0 速度 500 毫米每秒\n", 2, 1, "GBK"},
    {"DirectionBeforeTheName", "前 速度 500 毫米每秒 延迟 0 毫秒\n车型 甲\n", 1, 1, "第一行应为"},
    {"TwoNames", WithLine(4, "车型 乙"), 4, 1, "只能有一个"},
    {"NoName", WithLine(3, "车型   # 名称"), 3, 6, "应有车型的名称"},
    {"NameTooLong", WithLine(3, "车型 " + std::string(65, 'a')), 3, 4, "名称太长"},
    {"DirectionTwice", WithLine(9, "前 速度 500 毫米每秒 延迟 0 毫秒"), 9, 1, "已在第 4 行给出"},
    {"DirectionMissing", WithLine(11, "# 右后 另议"), 12, 1, "缺少方向 右后"},
    {"MissingSaidTogether", "车型 甲\n左 转速 90 度每秒 延迟 0 毫秒\n", 3, 1,
     "缺少方向 前、后、右、左前、右前、左后、右后"},
    {"FigureMissing", WithLine(4, "前 速度 500 毫米每秒"), 4, 14, "缺少“延迟”"},
    {"TurnRateMissingOnADiagonal", WithLine(8, "左前 速度 500 毫米每秒  延迟 0 毫秒"), 8, 24, "缺少“转速”"},
    {"SpeedOnATurnInPlace", WithLine(6, "左 速度 500 毫米每秒"), 6, 3, "原地转弯，没有速度"},
    {"TurnRateOnAStraight", WithLine(5, "后 转速 90 度每秒"), 5, 3, "直行，没有转速"},
    {"FigureTwice", WithLine(4, "前 延迟 0 毫秒 延迟 5 毫秒 速度 1 毫米每秒"), 4, 11, "已经给出过一次"},
    {"UnknownFigure", WithLine(4, "前 速率 500 毫米每秒"), 4, 3, "应为“速度”、“转速”或“延迟”"},
    {"NoNumber", WithLine(4, "前 速度 毫米每秒"), 4, 6, "应为数字"},
    {"FullWidthDigits", WithLine(4, "前 速度 ５００ 毫米每秒"), 4, 6, "半角数字"},
    {"Negative", WithLine(4, "前 速度 500 毫米每秒 延迟 -5 毫秒"), 4, 18, "不能为负数"},
    {"NoDigitBeforeThePoint", WithLine(4, "前 速度 .5 毫米每秒"), 4, 6, "小数点前"},
    {"PointWithoutDecimals", WithLine(4, "前 速度 5. 毫米每秒"), 4, 6, "应为数字"},
    {"FourDecimals", WithLine(4, "前 速度 5.1234 毫米每秒"), 4, 6, "最多三位小数"},
    {"ZeroSpeed", WithLine(4, "前 速度 0 毫米每秒 延迟 0 毫秒"), 4, 6, "不含 0"},
    {"SpeedTooHigh", WithLine(4, "前 速度 10000.001 毫米每秒 延迟 0 毫秒"), 4, 6, "0 到 10000 毫米每秒"},
    {"HugeNumber", WithLine(4, "前 速度 12345678 毫米每秒"), 4, 6, "太大"},
    {"LagTooLong", WithLine(4, "前 速度 1 毫米每秒 延迟 10001 毫秒"), 4, 16, "延迟应在"},
    {"WrongUnit", WithLine(4, "前 速度 500 厘米每秒 延迟 0 毫秒"), 4, 10, "单位“毫米每秒”，这里是“厘米每秒”"},
    {"NoUnit", WithLine(6, "左 转速 90"), 6, 8, "单位“度每秒”"},
    {"SpreadWithoutNumber", WithLine(4, "前 速度 500 毫米每秒 ± 延迟 0 毫秒"), 4, 17, "“±”后面应为数字"},
    {"SpreadTooLarge", WithLine(4, "前 速度 500 毫米每秒 ±10001 延迟 0 毫秒"), 4, 16, "离散"},
    {"NoBlankBetweenFigures", WithLine(4, "前 速度 500 毫米每秒延迟 0 毫秒"), 4, 10, "单位“毫米每秒”"},
    {"ColumnsCountCharacters", WithLine(10, "　左后　速度 500 毫米每秒 转速 90 度每秒 延迟 0 毫秒 多余"), 10,
     35, "这里是“多余”"},
};

class ReaderRefuses : public ::testing::TestWithParam<Refused> {};
TEST_P(ReaderRefuses, ByLineAndColumn)
{
    ExpectRefused<profile::TextError>(GetParam(), profile::ReadProfile(GetParam().text));
}
INSTANTIATE_TEST_SUITE_P(ProfileText, ReaderRefuses, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return info.param.name; });

TEST(ProfileText, ErrorTextNamesFileLineAndColumn)
{
    // The TextError is given as line, column and message, the order in which the text names them.
    EXPECT_EQ(profile::ErrorText("红车.txt", {7, 3, "方向应为…"}), "“红车.txt”第 7 行第 3 列：方向应为…");
}

}  // namespace
