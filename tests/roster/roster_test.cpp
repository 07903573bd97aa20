// The roster's text form: round trips, what the reader takes as people write it, its refusals
// by line and column, the file reader, the palette, and the example file read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "roster/roster.h"
#include "tests/support/textrefusals.h"

using namespace std::string_literals;

namespace {

// Records a refusal as a failure and goes on with an empty roster. Tests that index the cars of
// the result therefore ASSERT their number first.
roster::Roster MustRead(std::string_view text)
{
    auto read = roster::ReadRoster(text);
    if (auto* error = std::get_if<profile::TextError>(&read))
        ADD_FAILURE() << profile::ErrorText("text", *error) << "\n" << text;
    return std::holds_alternative<roster::Roster>(read) ? std::get<roster::Roster>(read) : roster::Roster{};
}

// A colour left out is stored as 0 with the flag false, while 0x000000 is stored as 0 with the
// flag true. Black and no colour thus differ in the flag alone, and the round trips have to keep
// it.
roster::RosterCar Car(std::string name, std::string port, std::string profileFile = {},
                      std::optional<std::uint32_t> colour = {})
{
    return {std::move(name), std::move(port), std::move(profileFile), colour.value_or(0), colour.has_value()};
}

// Rosters that stretch the writer: every kind of port, values it must quote, no cars at all.
const std::vector<roster::Roster> kRosters = {
    {"三年二班",
     true,
     {Car("红队", "COM1", "红色小车.txt", 0xd03030), Car("蓝队", "/dev/ttyUSB0", "", 0x000000),
      Car("绿队", "tcp://192.168.4.1:2000"), Car("黄队", "rfc2217://[fe80::1]:23", "/srv/车型/黄.txt")}},
    {"空车队", false, {}},
    {"引号",
     false,
     {Car("蓝 队", "/dev/serial/by-id/usb-FTDI 232#1", "我的 车型/\"新\"\\旧.txt", 0xFFFFFF),
      Car("\"甲\"", "com8"), Car("全角　空格", "COM2"), Car("井#号", "COM3")}},
};

TEST(RosterText, RoundTripsExactly)
{
    for (const roster::Roster& r : kRosters) {
        const std::string text = roster::WriteRoster(r);
        EXPECT_EQ(MustRead(text), r) << text;
        // The second writing must match the first byte for byte, so the choice of when to quote a
        // value may not depend on how the roster came about.
        EXPECT_EQ(roster::WriteRoster(MustRead(text)), text);
    }
}

// Thirty cars as korvala-car writes them: the ports beyond COM8 are device paths.
TEST(RosterText, RoundTripsAClassOfThirty)
{
    roster::Roster r{"虚拟车队", false, {}};
    // The colour is asked for before the car is added, so for car i the roster holds i - 1 cars
    // and the index is one past the last. ColourOf must therefore answer for an index without a
    // car. The ports switch at 9 because the reader refuses COM9 and above.
    for (int i = 1; i <= 30; ++i)
        r.cars.push_back(Car(std::to_string(i) + "号车",
                             i <= 8 ? "COM" + std::to_string(i) : "/dev/pts/" + std::to_string(i), "",
                             roster::ColourOf(r, static_cast<std::size_t>(i - 1))));
    EXPECT_EQ(MustRead(roster::WriteRoster(r)), r);
}

// What the writer cannot keep as given it writes as the reader takes it.
TEST(RosterText, WriterKeepsEveryValueOnOneReadableLine)
{
    // The roster's name loses its # to a blank, whereas a car's name keeps one, as 井#号 does in
    // kRosters. A tab or line break cannot be kept even in quotes, because the reader refuses
    // control characters there.
    const roster::Roster r{"  甲#乙\n丙  ", false, {Car("车\n名", "COM1", "a\tb.txt")}};
    const roster::Roster back = MustRead(roster::WriteRoster(r));
    EXPECT_EQ(back.name, "甲 乙 丙");
    ASSERT_EQ(back.cars.size(), 1u);
    EXPECT_EQ(back.cars[0].name, "车 名");
    EXPECT_EQ(back.cars[0].profileFile, "a b.txt");
    // An empty roster name would be refused on reading, so the writer puts a placeholder.
    EXPECT_EQ(MustRead(roster::WriteRoster({"", false, {}})).name, "未命名车队");
}

// Texts the reader takes, written as people write them: each car line reads as the car below.
struct Accepted {
    const char* name;
    const char* line;
    roster::RosterCar car;
};
void PrintTo(const Accepted& c, std::ostream* os)
{
    *os << c.name;
}
// The # after 颜色 starts the colour, and one right after the six digits starts a comment. A quote
// opens a quoted value only at the start of a word. The word after 车 is the name whatever it is,
// even 端口. The name of 64 characters takes 192 bytes, so the limit has to count characters.
const Accepted kAccepted[] = {
    {"Plain", "车 红队 端口 COM1", Car("红队", "COM1")},
    {"FieldsInAnyOrder", "车 红队 颜色 #D03030 车型 红.txt 端口 COM1",
     Car("红队", "COM1", "红.txt", 0xd03030)},
    {"LowerCaseCom", "车 红队 端口 com7", Car("红队", "com7")},
    {"DevicePath", "车 红队 端口 ./ttyS0", Car("红队", "./ttyS0")},
    {"RawBridge", "车 红队 端口 TCP://car-1.local:2000", Car("红队", "TCP://car-1.local:2000")},
    {"TelnetBridgeIpv6", "车 红队 端口 rfc2217://[::1]:65535", Car("红队", "rfc2217://[::1]:65535")},
    {"QuotedValues", R"(车 "红 队" 端口 "/dev/my port" 车型 "a\"b\\c.txt")",
     Car("红 队", "/dev/my port", "a\"b\\c.txt")},
    {"QuoteInsideAWord", "车 红\"队 端口 COM1", Car("红\"队", "COM1")},
    {"BlackIsAColour", "车 红队 端口 COM1 颜色 #000000", Car("红队", "COM1", "", 0)},
    {"CommentAfterTheColour", "车 红队 端口 COM1 颜色 #123abc# 红", Car("红队", "COM1", "", 0x123abc)},
    {"CommentAfterAWord", "车 红队 端口 COM1#新电池", Car("红队", "COM1")},
    {"TabsAndIdeographicSpaces", "\t车　红队\t端口　COM1\t", Car("红队", "COM1")},
    {"NameOfSixtyFourCharacters",
     "车 一二三四五六七八一二三四五六七八一二三四五六七八一二三四五六七八"
     "一二三四五六七八一二三四五六七八一二三四五六七八一二三四五六七八 端口 COM1",
     Car("一二三四五六七八一二三四五六七八一二三四五六七八一二三四五六七八"
         "一二三四五六七八一二三四五六七八一二三四五六七八一二三四五六七八",
         "COM1")},
    {"KeywordAsAName", "车 端口 端口 COM1", Car("端口", "COM1")},
};

class RosterReaderTakes : public ::testing::TestWithParam<Accepted> {};
TEST_P(RosterReaderTakes, TheLineAsWritten)
{
    // The s suffix makes the first piece a std::string, without which two plain character pointers
    // would be added.
    const roster::Roster r = MustRead("车队 甲\n"s + GetParam().line + "\n");
    ASSERT_EQ(r.cars.size(), 1u);
    EXPECT_EQ(r.cars[0], GetParam().car);
}
INSTANTIATE_TEST_SUITE_P(RosterText, RosterReaderTakes, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return info.param.name; });

TEST(RosterText, ReadsCrlfByteOrderMarkCommentsAndBlankLines)
{
    // This roster has the stop-all line, colours and bridge ports, so the line ends are tried on
    // each of these.
    const roster::Roster expected = kRosters[0];
    std::string crlf = "\xEF\xBB\xBF# 开头的注释\r\n\r\n";
    for (const char c : roster::WriteRoster(expected))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf += "   # 结尾的注释";
    EXPECT_EQ(MustRead(crlf), expected);
}

// Refusals: the text, and the line, the column (in characters) and a part of the message.

// A roster of two cars with `line` as its third car, on line 4.
std::string WithCar(const std::string& line)
{
    return "车队 甲\n车 红队 端口 COM1\n车 蓝队 端口 /dev/ttyUSB0 颜色 #3050d0\n" + line + "\n";
}

// Columns point at the start of the offending word, or one past the line's end when something is
// missing: "车 白队 颜色 #ffffff" has 15 characters, so its missing port is at 16. Inside quotes they
// point at the character itself, such as the backslash at 5. Port com01 counts as COM1, so COM
// ports are compared by number and not by spelling.
const std::vector<Refused> kRefused = {
    {"Empty", "", 1, 1, "没有车队"},
    {"OnlyComments", "# 车队\n\n", 1, 1, "没有车队"},
    {"Utf16", "\xFF\xFE车队", 1, 1, "UTF-16"},
    {"Gbk", "\xB3\xB5\xB6\xD3 \xBC\xD7\n", 1, 1, "GBK"},
    {"Binary", "车队 x\0y"s, 1, 5, "NUL"},
    {"CarBeforeTheRoster", "车 红队 端口 COM1\n车队 甲\n", 1, 1, "第一行应为"},
    {"StopAllBeforeTheRoster", "同停\n车队 甲\n", 1, 1, "第一行应为"},
    {"TwoRosters", WithCar("车队 乙"), 4, 1, "只能有一个"},
    {"NoRosterName", "车队   # 名称\n", 1, 6, "应有车队的名称"},
    {"RosterNameTooLong", "车队 " + std::string(65, 'a'), 1, 4, "名称太长"},
    {"StopAllTwice", "车队 甲\n同停\n同停\n", 3, 1, "已在第 2 行给出"},
    {"StopAllWithMore", "车队 甲\n同停 是\n", 2, 4, "独占一行"},
    {"UnknownWord", WithCar("船 白队 端口 COM3"), 4, 1, "这里是“船”"},
    {"WordRunOn", WithCar("车白队 端口 COM3"), 4, 1, "应为“车队”、“车”或“同停”"},
    // 同停 in GBK happens to be well-formed UTF-8: the reader, not the UTF-8 check, tells it.
    {"GbkKeyword", "车队 甲\n\xCD\xAC\xCD\xA3\n", 2, 1, "GBK"},
    {"NoCarName", WithCar("车   # 名称"), 4, 5, "车名应在这里"},
    {"CarNameTooLong", WithCar("车 " + std::string(65, 'a') + " 端口 COM3"), 4, 3, "名称太长"},
    {"CarNameTwice", WithCar("车 蓝队 端口 COM3"), 4, 3, "已在第 3 行用过"},
    {"EmptyQuotedName", WithCar("车 \"\" 端口 COM3"), 4, 3, "不能为空"},
    {"QuoteNotClosed", WithCar("车 \"白 队 端口 COM3"), 4, 3, "引号没有结束"},
    {"NoBlankAfterTheQuote", WithCar("车 \"白队\"端口 COM3"), 4, 7, "引号后面应有空格"},
    {"UnknownEscape", WithCar("车 \"白\\n队\" 端口 COM3"), 4, 5, "只能用"},
    {"ControlCharacterInQuotes", WithCar("车 \"白\t队\" 端口 COM3"), 4, 5, "控制字符"},
    {"NoPort", WithCar("车 白队 颜色 #ffffff"), 4, 16, "缺少“端口”"},
    {"PortTwice", WithCar("车 白队 端口 COM3 端口 COM4"), 4, 14, "已经给出过一次"},
    {"PortWithoutValue", WithCar("车 白队 端口"), 4, 8, "端口应在这里"},
    {"PortOfAnotherCar", WithCar("车 白队 端口 com01"), 4, 9, "已在第 2 行给了另一辆车"},
    {"SameBridgeInOtherCase", "车队 甲\n车 a 端口 tcp://h:1\n车 b 端口 TCP://h:1\n", 3, 8, "已在第 2 行"},
    {"ComBeyondEight", WithCar("车 白队 端口 COM9"), 4, 9, "只有 COM1 到 COM8"},
    {"ComZero", WithCar("车 白队 端口 COM0"), 4, 9, "只有 COM1 到 COM8"},
    {"ComFullWidth", WithCar("车 白队 端口 COM３"), 4, 9, "半角数字"},
    {"ComNotANumber", WithCar("车 白队 端口 COMx"), 4, 9, "端口应为 COM1 到 COM8"},
    {"NeitherComNorPath", WithCar("车 白队 端口 ttyUSB0"), 4, 9, "设备路径"},
    {"UnknownScheme", WithCar("车 白队 端口 udp://h:1"), 4, 9, "只能是 tcp://"},
    {"BridgeWithoutPort", WithCar("车 白队 端口 tcp://h"), 4, 9, "主机:端口"},
    {"BridgePortZero", WithCar("车 白队 端口 tcp://h:0"), 4, 9, "1 到 65535"},
    {"BridgePortTooLarge", WithCar("车 白队 端口 rfc2217://h:65536"), 4, 9, "1 到 65535"},
    {"BridgeHostWithBlank", WithCar("车 白队 端口 \"tcp://a b:1\""), 4, 9, "主机"},
    {"NoColour", WithCar("车 白队 端口 COM3 颜色"), 4, 16, "#rrggbb"},
    {"ColourWithoutHash", WithCar("车 白队 端口 COM3 颜色 ffffff"), 4, 17, "这里是“ffffff”"},
    {"ColourTooShort", WithCar("车 白队 端口 COM3 颜色 #fff"), 4, 17, "#rrggbb"},
    {"ColourTooLong", WithCar("车 白队 端口 COM3 颜色 #fffffff"), 4, 17, "#rrggbb"},
    {"ColourNotHex", WithCar("车 白队 端口 COM3 颜色 #ggffff"), 4, 17, "#rrggbb"},
    {"ColourTwice", WithCar("车 白队 颜色 #ffffff 端口 COM3 颜色 #000000"), 4, 25, "已经给出过一次"},
    {"UnknownField", WithCar("车 白队 端口 COM3 速度 5"), 4, 14, "应为“端口”、“车型”或“颜色”"},
    {"ColumnsCountCharacters", WithCar("　车　白队　端口　COM3　多余"), 4, 15, "这里是“多余”"},
};

class RosterReaderRefuses : public ::testing::TestWithParam<Refused> {};
TEST_P(RosterReaderRefuses, ByLineAndColumn)
{
    // The roster's reader reports its refusals in the profile's error type, so both test suites
    // can share this helper.
    ExpectRefused<profile::TextError>(GetParam(), roster::ReadRoster(GetParam().text));
}
INSTANTIATE_TEST_SUITE_P(RosterText, RosterReaderRefuses, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return info.param.name; });

// A folder of its own for files, removed with what is in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp writes the folder's real name over the six X, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/korvala-roster-XXXXXX";
        m_path = ::mkdtemp(name);
    }
    // Removes the folder with all its contents, the fifo included, so paths from this object are
    // of use only while it lives.
    ~ScratchFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before the path is returned.
        std::ofstream(m_path + "/" + name, std::ios::binary) << text;
        return m_path + "/" + name;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

TEST(RosterFile, ReadsAFileAndSaysWhyOneIsRefused)
{
    ScratchFolder dir;
    roster::Roster r;
    std::string error;
    ASSERT_TRUE(roster::ReadRosterFile(dir.Write("班.txt", roster::WriteRoster(kRosters[0])), &r, &error))
        << error;
    EXPECT_EQ(r, kRosters[0]);

    // A copy of the good roster, to show that each refusal below leaves the output untouched.
    const roster::Roster before = r;
    const std::string bad = dir.Write("坏.txt", "车队 甲\n车 红队\n");
    // An ordinary open of a fifo for reading waits until a writer comes, so a reader that opened
    // it that way would hang this test instead of failing it.
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        // Only the beginning of the message: for the file that does not exist it stops at the
        // colon and leaves open the reason that follows.
        std::string error;
    } kCases[] = {
        {bad, "“" + bad + "”第 2 行第 5 列：车“红队”缺少“端口”（如“端口 COM1”）"},
        {dir.path() + "/无", "无法读取车队文件“" + dir.path() + "/无”："},
        {fifo, "无法读取车队文件“" + fifo + "”：不是普通文件"},
        {dir.path(), "无法读取车队文件“" + dir.path() + "”：不是普通文件"},
    };
    for (const auto& c : kCases) {
        EXPECT_FALSE(roster::ReadRosterFile(c.path, &r, &error)) << c.path;
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(r, before) << "a refused file leaves the roster as it was";
    }
}

// A relative path is taken from the roster's folder, an absolute one stays as it is, and a roster
// named without a folder adds nothing. An empty profile must stay empty and not turn into the path
// of the folder. Only the path's text is compared, so none of these files has to exist.
TEST(RosterFile, ProfilesAreFoundBesideTheRoster)
{
    const struct {
        const char* roster;
        const char* profile;
        const char* path;
    } kCases[] = {
        {"/home/老师/班/车队.txt", "红.txt", "/home/老师/班/红.txt"},
        {"/home/老师/班/车队.txt", "车型/红.txt", "/home/老师/班/车型/红.txt"},
        {"/home/老师/班/车队.txt", "/srv/红.txt", "/srv/红.txt"},
        {"车队.txt", "红.txt", "红.txt"},
        {"/home/车队.txt", "", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(roster::ProfilePathOf(c.roster, Car("甲", "COM1", c.profile)), c.path)
            << c.roster << " " << c.profile;
}

// Thirty cars on one floor: thirty colours, none too like another, none lost on the white
// floor; a car's own colour wins.
TEST(RosterColours, ThirtyCarsTellApart)
{
    // With no cars in the roster, the colours come from the index alone.
    roster::Roster r{"甲", false, {}};
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < 30; ++i) {
        const std::uint32_t c = roster::ColourOf(r, i);
        // The shift binds tighter than the &, so each part is one byte: 0xd03030 gives 208, 48 and
        // 48. Their sum of 304 is well below the limit of 690.
        const int red = c >> 16 & 0xFF, green = c >> 8 & 0xFF, blue = c & 0xFF;
        EXPECT_LE(c, 0xFFFFFFu);
        EXPECT_LT(red + green + blue, 3 * 230) << i << " is almost white";
        for (const std::uint32_t other : seen) {
            // The casts keep the differences signed; without them the subtraction would be done in
            // unsigned numbers.
            const int dr = red - static_cast<int>(other >> 16 & 0xFF),
                      dg = green - static_cast<int>(other >> 8 & 0xFF),
                      db = blue - static_cast<int>(other & 0xFF);
            // Squared distances are compared, which spares the root. Colours 25 apart in one part
            // alone give 625 and fail, while 15 apart in all three give 675 and pass.
            EXPECT_GT(dr * dr + dg * dg + db * db, 25 * 25) << "car " << i << " looks like another";
        }
        // Added only after the comparisons, or the colour would be measured against itself and
        // give 0.
        seen.insert(c);
    }
    r.cars = {Car("甲", "COM1", "", 0x123456), Car("乙", "COM2")};
    EXPECT_EQ(roster::ColourOf(r, 0), 0x123456u);
    // A car without a colour gets the same one as in an empty roster, so its neighbour's own
    // colour does not shift the palette.
    EXPECT_EQ(roster::ColourOf(r, 1), roster::ColourOf({}, 1));
}

TEST(RosterText, TheExampleFileReads)
{
    // A file that is missing leaves the stream's text empty, which the assertion below reports
    // before anything is read.
    std::ifstream in(KORVALA_SOURCE_DIR "/dist/rosters/示例车队.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    ASSERT_FALSE(s.str().empty());
    const roster::Roster r = MustRead(s.str());
    EXPECT_EQ(r.name, "三年二班");
    ASSERT_EQ(r.cars.size(), 4u);
    EXPECT_EQ(r.cars[0], Car("红队", "COM1", "", 0xd03030));
    EXPECT_EQ(r.cars[2].port, "tcp://192.168.4.1:2000");
}

}  // namespace
