// Texts into records: a table of texts with the records they give, or the line, the column
// and the words of their refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/script_fixture.h"
#include "text/scripttext.h"

namespace {

using scripttext::Kind;

// One expected command. Field order matters, as the table fills it by position: {9, 800, "右前 800
// 毫秒"} is code 9 for 800 ms with that stored text.
struct Cmd {
    // The four plain directions are 1 forward, 2 back, 4 left and 8 right, and a diagonal is the
    // sum of its two: 左前 is 4 + 1 = 5, 右后 is 8 + 2 = 10.
    std::uint16_t code;
    std::uint16_t ms;
    const char* text = nullptr;  // the stored text (UTF-8); not checked when null
};
// One expected group. Its name is compared after conversion to GBK, and the field's limit counts
// GBK bytes too: 16 letters and 8 Chinese characters make 16 + 8 * 2 = 32 bytes, one more than the
// 31 that fit.
struct Grp {
    std::string name;  // UTF-8
    std::vector<Cmd> commands;
};

// One row of the table, in one of two forms chosen by `line`. An accepted row stops after its
// groups and leaves `line` at 0; a refused row fills kind, programName and groups with {} only to
// reach the position of `line`, and those three are then not looked at.
struct Case {
    const char* name;
    // A std::string and not a char pointer, because some rows hold NUL bytes. Such rows must be
    // built with an explicit length, as in std::string("前 1\n\0\n", 7), or the text would end at
    // the first NUL.
    std::string text;
    // Accepted:
    Kind kind = Kind::Commands;
    std::string programName = {};
    std::vector<Grp> groups = {};
    // Refused (line > 0):
    int line = 0;
    // Counted from 1 in characters, with a tab as one: in "\t前\t０" the full-width digit is at
    // column 4, though it starts at byte 6. A leading byte order mark is not counted. Something
    // missing is reported where it should have begun, so "组   " gives column 5, just past its end.
    int column = 0;
    // Only a part of the message, so that a row pins the words that matter to it and not the whole
    // sentence.
    std::string says = {};
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string Repeat(const std::string& line, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += line;
    return out;
}

std::string Groups(int n)
{
    std::string out = "程序 多\n";
    for (int i = 1; i <= n; ++i)
        out += "组 g" + std::to_string(i) + "\n  前 10\n";
    return out;
}

// The instantiation below prefixes this suite's name with Texts/, so the plain TEST(ReadTable,
// ...) further down forms a suite of its own and takes no parameter.
class ReadTable : public ::testing::TestWithParam<Case> {};

TEST_P(ReadTable, GivesTheRecordsOrTheLineColumnAndReason)
{
    const Case& c = GetParam();
    scripttext::Script script;
    // A marker that no row uses as a program name: it must survive a refusal, and an accepted text
    // must replace it, even with an empty name.
    script.programName = "untouched";
    const auto error = scripttext::Read(c.text, script);
    if (c.line > 0) {
        // ASSERT and not EXPECT, because the next lines dereference the error.
        ASSERT_TRUE(error) << "accepted";
        EXPECT_EQ(error->line, c.line) << error->what;
        EXPECT_EQ(error->column, c.column) << error->what;
        EXPECT_NE(error->what.find(c.says), std::string::npos) << error->what;
        EXPECT_EQ(script.programName, "untouched") << "a refused text changes nothing";
        return;
    }
    // The message dereferences `error`, which is sound because GoogleTest evaluates it only when
    // the assertion fails, that is, when there is an error.
    ASSERT_FALSE(error) << error->line << ":" << error->column << " " << error->what;
    EXPECT_EQ(script.kind, c.kind);
    // The records hold GBK while the table is written in UTF-8, so expected names and texts go
    // through Gbk first.
    EXPECT_EQ(script.programName, Gbk(c.programName));
    // A wrong number of groups must stop the test here, since the loop indexes script.groups by
    // the expected count.
    ASSERT_EQ(script.groups.size(), c.groups.size());
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
        const GroupRecord& got = script.groups[g];
        const Grp& want = c.groups[g];
        EXPECT_EQ(FieldText(got.header.name), Gbk(want.name)) << "group " << g;
        // Slots past header.count are not part of the group, so the count is settled before any
        // slot is compared.
        ASSERT_EQ(got.header.count, want.commands.size()) << "group " << g;
        for (std::size_t i = 0; i < want.commands.size(); ++i) {
            const Cmd& w = want.commands[i];
            EXPECT_EQ(got.slots[i].code, w.code) << "group " << g << " command " << i;
            EXPECT_EQ(got.slots[i].durationMs, w.ms) << "group " << g << " command " << i;
            // Null and "" differ: null leaves the stored text unchecked, while "" demands an empty
            // one, as for the command written with \"\" after its duration.
            if (w.text) {
                EXPECT_EQ(FieldText(got.slots[i].text), Gbk(w.text)) << "command " << i;
            }
        }
    }
}

// Commands with no group line above them arrive as one group with an empty name. Shared by the
// rows that spell the same command with its unit or behind a byte order mark.
const std::vector<Grp> kOneForward = {{"", {{1, 500, "向前 500 毫秒"}}}};

// The rows sit in pairs around limits where they can: 12 commands and 13, 100 groups and 101,
// 65535 ms and 65536, 31 bytes and 32. When adding one, keep its name unique and made of letters
// and digits only, because the lambda at the end turns it into the test's name and GoogleTest
// rejects others.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadTable,
    ::testing::Values(
        Case{"TheExample",
             "# 巡逻：绕桌子一圈\n程序 巡逻\n组 出发\n  向前 1500\n  右前 800      # 转过桌角\n组 返回\n  "
             "向后 1500\n",
             Kind::Program,
             "巡逻",
             {{"出发", {{1, 1500, "向前 1500 毫秒"}, {9, 800, "右前 800 毫秒"}}},
              {"返回", {{2, 1500, "向后 1500 毫秒"}}}}},
        // Both forms of every direction, twelve of them: a full group.
        Case{"EveryDirectionBothFormsTwelveIsAFullGroup",
             "组 全部\n前 1\n向前 2\n后 3\n向后 4\n左 5\n向左 6\n右 7\n向右 8\n左前 9\n右前 10\n左后 "
             "11\n右后 12\n",
             Kind::Group,
             "",
             {{"全部",
               {{1, 1, "向前 1 毫秒"},
                {1, 2, "向前 2 毫秒"},
                {2, 3, "向后 3 毫秒"},
                {2, 4, "向后 4 毫秒"},
                {4, 5, "向左 5 毫秒"},
                {4, 6, "向左 6 毫秒"},
                {8, 7, "向右 7 毫秒"},
                {8, 8, "向右 8 毫秒"},
                {5, 9, "左前 9 毫秒"},
                {9, 10, "右前 10 毫秒"},
                {6, 11, "左后 11 毫秒"},
                {10, 12, "右后 12 毫秒"}}}}},
        Case{"StepsBeyondThePadInTheirOwnWords",
             "停止 5\n中止 6\n再次执行 7\n输出 1+3 8\n代码 0x0003 9\n",
             Kind::Commands,
             "",
             {{"", {{0, 5, "停止 5 毫秒"}, {0x8001, 6}, {0x8002, 7}, {0x50, 8}, {3, 9}}}}},
        Case{"ThirteenCommandsAreRefusedAtTheThirteenth",
             "组 g\n" + Repeat("前 10\n", 12) + "  后 10\n",
             {},
             {},
             {},
             14,
             3,
             "最多 12 条命令"},
        Case{"AHundredGroups", Groups(100), Kind::Program, "多",
             [] {
                 // Built by a lambda called on the spot, to mirror what Groups(100) writes: g1 to
                 // g100, each with code 1 for 10 ms. The texts are left null and so are not
                 // compared.
                 std::vector<Grp> g;
                 for (int i = 1; i <= 100; ++i)
                     g.push_back({"g" + std::to_string(i), {{1, 10}}});
                 return g;
             }()},
        Case{"AHundredAndFirstGroupIsRefusedAtItsLine", Groups(101), {}, {}, {}, 202, 1, "最多 100 组"},
        Case{"ZeroMillisecondsRefusedWithItsLine", "组 g\n  前 10\n  后 0\n", {}, {}, {}, 3, 5, "1 到 65535"},
        Case{
            "TooManyMillisecondsRefusedWithItsLine", "组 g\n向左 65536\n", {}, {}, {}, 2, 4, "这里是“65536”"},
        Case{"TheLargestDuration",
             "左后 65535\n",
             Kind::Commands,
             "",
             {{"", {{6, 65535, "左后 65535 毫秒"}}}}},
        Case{"MillisecondsThatAreNoNumber", "前 5s\n", {}, {}, {}, 1, 3, "1 到 65535 之间的整数"},
        Case{"MissingMilliseconds", "前   # 多久？\n", {}, {}, {}, 1, 5, "后面应有毫秒数"},
        Case{"AnUnknownDirection",
             "组 g\n\n  向上 100\n",
             {},
             {},
             {},
             3,
             3,
             "方向应为 前、后、左、右、左前、右前、左后、右后 之一，这里是“向上”"},
        Case{"TheConsolesOwnLineWithItsUnit", "向前 500 毫秒\n", Kind::Commands, "", kOneForward},
        Case{"CommentsAndBlankLinesAnywhere",
             "# 头\n\n   # 缩进的注释\n程序 p # 名称后的注释\n\n组 g#紧贴\n 前 500#x\n",
             Kind::Program,
             "p",
             {{"g", {{1, 500}}}}},
        Case{"AHashInQuotesIsPartOfTheName", "组 \"a # b\"  # c\n", Kind::Group, "", {{"a # b", {}}}},
        Case{"CrLfLineEnds", "程序 p\r\n组 g\r\n  前 500\r\n", Kind::Program, "p", {{"g", {{1, 500}}}}},
        Case{"AByteOrderMarkDoesNotCountAsAColumn", "\xEF\xBB\xBF向上 1\n", {}, {}, {}, 1, 1, "方向应为"},
        Case{"AByteOrderMarkIsSkipped", "\xEF\xBB\xBF前 500\n", Kind::Commands, "", kOneForward},
        Case{"TabsAndIdeographicSpacesSeparate",
             "组\tg\n\t向前\t500\n　右后　7　\n",
             Kind::Group,
             "",
             {{"g", {{1, 500}, {10, 7}}}}},
        Case{"ColumnsCountCharactersNotBytesAndFullWidthDigitsAreNamed",
             "组　出发\n\t前\t０\n",
             {},
             {},
             {},
             2,
             4,
             "这里是“０”（请用半角数字 0 到 9）"},
        Case{"ChineseQuotesAreNamed", "前 500 “快跑”\n", {}, {}, {}, 1, 7, "（引号应为英文双引号 \"）"},
        Case{"ANameGbkCannotHoldIsRefusedNamingItsCharacters",
             "程序 巡逻\n组 出发😀Ā好😀\n",
             {},
             {},
             {},
             2,
             5,
             "名称中有无法保存的字符：😀 Ā"},
        Case{"AQuotedNameGbkCannotHold", "程序 \"ok🚗\"\n", {}, {}, {}, 1, 7, "无法保存的字符：🚗"},
        Case{"AnEmptyFile", "", {}, {}, {}, 1, 1, "没有程序、组或命令"},
        Case{"OnlyComments", "# 什么也没有\n\n", {}, {}, {}, 1, 1, "没有程序、组或命令"},
        Case{"AnEmptyNameIsQuoted", "程序 \"\"\n组 \"\"\n", Kind::Program, "", {{"", {}}}},
        Case{"ANameMustBeGiven", "组   \n", {}, {}, {}, 1, 5, "后面应有名称"},
        Case{"SpacesInsideANameStayAndAtItsEndGo", "组 左 转  弯 \t\n", Kind::Group, "", {{"左 转  弯", {}}}},
        Case{"AnUnknownEscape", "组 \"a\\n\"\n", {}, {}, {}, 1, 5, "\\xNN"},
        Case{"AnEscapedNul", "组 \"a\\x00\"\n", {}, {}, {}, 1, 5, "\\x00"},
        Case{"AnUnendedQuote", "组 g\n前 5 \"文字\n", {}, {}, {}, 2, 5, "引号没有结束"},
        Case{"StoredTextInQuotes",
             "前 500 \"快跑\"\n右 20 毫秒 \"\"\n",
             Kind::Commands,
             "",
             {{"", {{1, 500, "快跑"}, {8, 20, ""}}}}},
        Case{"ThirtyOneBytesFillTheField",
             "组 " + std::string(31, 'n') + "\n",
             Kind::Group,
             "",
             {{std::string(31, 'n'), {}}}},
        Case{"ThirtyTwoBytesDoNot",
             "组 g\n前 1 \"" + std::string(16, 'x') + "一二三四五六七八\"\n",
             {},
             {},
             {},
             2,
             5,
             "文字太长：GBK 编码为 32 字节"},
        Case{"SomethingAfterACommand", "前 500 快\n", {}, {}, {}, 1, 7, "多余的内容“快”"},
        Case{"NoUtf8",
             "组 g\n前 1 \"\xB3\xB5\"\n",
             {},
             {},
             {},
             2,
             6,
             "不是有效的 UTF-8 文本：文本文件应以 UTF-8 保存"},
        // The encoding is told before any word is read: line 1's direction is not the fault.
        Case{"AnEncodingFaultComesBeforeAnEarlierWrongWord",
             "向上 1\n前 1 \"\xB3\xB5\"\n",
             {},
             {},
             {},
             2,
             6,
             "不是有效的 UTF-8"},
        Case{"AFileSavedAsGbkIsToldSo",
             Gbk("程序 巡逻\r\n组 出发\r\n  前 500\r\n"),
             {},
             {},
             {},
             1,
             1,
             "看来以 GBK 保存，请在编辑器中另存为 UTF-8"},
        // 前 in GBK (C7 B0) is well-formed UTF-8 as well: ǰ.
        Case{"AGbkDirectionThatIsUtf8TooIsToldSo",
             Gbk("前 500\n"),
             {},
             {},
             {},
             1,
             1,
             "这里是“ǰ”（这个文件看来以 GBK 保存"},
        Case{"Utf16IsToldSo",
             std::string("\xFF\xFE\x4D\x52\x20\x00", 6),
             {},
             {},
             {},
             1,
             1,
             "这是 UTF-16 文本"},
        Case{"ANulByte", std::string("前 1\n\0\n", 7), {}, {}, {}, 2, 1, "NUL"},
        // A .rmc or .grp image: its GBK name is no UTF-8, but the NUL after it says what it is.
        Case{"ABinaryFileIsNoText",
             Gbk("短") + std::string("\0\0\0\x02", 4),
             {},
             {},
             {},
             1,
             3,
             "文本中不能有 NUL 字符：这不是文本文件"},
        Case{"SeveralGroupsWithoutAProgramLine",
             "组 a\n前 1\n组 b\n",
             Kind::Groups,
             "",
             {{"a", {{1, 1}}}, {"b", {}}}},
        Case{"CommandsBeforeAGroupLine", "前 1\n组 b\n", {}, {}, {}, 2, 1, "不属于任何组"},
        Case{"ACommandRightUnderTheProgramLine", "程序 p\n前 1\n", {}, {}, {}, 2, 1, "“组 名称”"},
        Case{"AProgramLineAfterAGroup", "组 a\n程序 p\n", {}, {}, {}, 2, 1, "之前"},
        Case{"TwoProgramLines", "程序 a\n程序 b\n", {}, {}, {}, 2, 1, "只能有一个"},
        Case{"AProgramWithoutGroups", "程序 空\n", Kind::Program, "空", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadTable, ANameOfThirtyOneBytesHasNoNulAndQuotedBytesAreKeptAsTheyAre)
{
    scripttext::Script script;
    ASSERT_FALSE(scripttext::Read("组 " + std::string(31, 'n') + "\n", script));
    // Takes all kTextField bytes instead of stopping at a NUL, so it holds only if the field is 31
    // bytes long and the name fills it to the last one.
    EXPECT_EQ(std::string(script.groups[0].header.name, kTextField), std::string(31, 'n'));
    // Behind the C++ escapes the reader sees "a\"b\\c\x81\x7f" in quotes, and has to undo the
    // escaped quote, the escaped backslash and two \xNN bytes. The same script is read into again,
    // so groups[0] must now be the second text's.
    ASSERT_FALSE(scripttext::Read("组 \"a\\\"b\\\\c\\x81\\x7f\"\n", script));
    // The expected value does not pass through Gbk: 0x81 0x7F is no GBK character, and escaped
    // bytes must be stored just as they were given.
    EXPECT_EQ(FieldText(script.groups[0].header.name), "a\"b\\c\x81\x7f");
}

TEST(Describe, NamesTheFileTheLineAndTheColumn)
{
    scripttext::Script script;
    const auto error = scripttext::Read("组 g\n\n\n\n\n\n  向上 100\n", script);
    ASSERT_TRUE(error);
    EXPECT_EQ(scripttext::Describe(*error, "巡逻.txt"),
              "“巡逻.txt”第 7 行第 3 列：方向应为 前、后、左、右、左前、右前、左后、右后 之一，这里是“向上”");
}

// Text pasted from the clipboard: commands alone stay commands, groups are groups, and what
// gives nothing to paste says why.
TEST(PastedText, GivesCommandsOrGroupsOrWhyNot)
{
    // `groups` and `commands` are the sizes expected of the two result lists. Only one of them is
    // filled: commands inside a group are not counted in `commands`, so two groups of one command
    // each give 2 and 0.
    struct PasteCase {
        const char* text;
        bool commandsAlone;
        std::size_t groups;
        std::size_t commands;
        const char* refusal;  // a part of it
    };
    // A single group still counts as a group and not as bare commands. A program line alone is
    // text that Read accepts, but it is refused here because it leaves nothing to paste. The last
    // row shows the name that stands in for a file's in the position message.
    const PasteCase cases[] = {
        {"向前 500\n右 300\n", true, 0, 2, ""},
        {"# 只有注释\n", false, 0, 0, "文本中没有程序、组或命令"},
        {"组 a\n  向前 500\n组 b\n  后 100\n", false, 2, 0, ""},
        {"组 a\n  向前 500\n", false, 1, 0, ""},
        {"程序 空\n", false, 0, 0, "没有组的控制程序"},
        {"向上 100\n", false, 0, 0, "“剪贴板中的文本”第 1 行第 1 列"},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.text);
        const scripttext::Pasted pasted = scripttext::ReadPastedText(c.text);
        EXPECT_EQ(pasted.commandsAlone, c.commandsAlone);
        EXPECT_EQ(pasted.groups.size(), c.groups);
        EXPECT_EQ(pasted.commands.size(), c.commands);
        // An empty refusal needs its own branch: find("") succeeds in every string, so the check
        // below would pass even if an unexpected refusal came back.
        if (*c.refusal == '\0')
            EXPECT_EQ(pasted.refusal, "");
        else
            EXPECT_NE(pasted.refusal.find(c.refusal), std::string::npos) << pasted.refusal;
    }
    // The table compares only sizes; this looks at the content, and that the second command pasted
    // is the second one written.
    const scripttext::Pasted two = scripttext::ReadPastedText("向前 500\n右 300\n");
    ASSERT_EQ(two.commands.size(), 2u);
    EXPECT_EQ(two.commands[1].durationMs, 300);
}

// A text file read for the console's import, korvala-send and korvala-text: named as shown in
// what goes wrong, whether the file or its text.
TEST(ScriptFile, IsReadOrRefusedUnderTheNameShown)
{
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvala-read-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed to the reader. Binary mode writes the bytes unchanged.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    scripttext::Script script;
    // An empty result means success. The file on disk and the name shown differ on purpose, so
    // that a message built from the path would be noticed.
    EXPECT_EQ(scripttext::ReadScriptFile(write("good.txt", "组 出发\n  向前 500\n"), "出发.txt", script), "");
    ASSERT_EQ(script.groups.size(), 1u);
    EXPECT_EQ(script.groups[0].slots[0].durationMs, 500);

    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with these words.
    EXPECT_EQ(scripttext::ReadScriptFile(write("bad.txt", "向上 100\n"), "巡逻.txt", script)
                  .rfind("“巡逻.txt”第 1 行", 0),
              0u);
    // Here the file itself cannot be opened. Only the start of the message is compared; what
    // follows the colon is left open.
    const std::string missing =
        scripttext::ReadScriptFile((dir / "absent.txt").string(), "absent.txt", script);
    EXPECT_EQ(missing.rfind("无法读入“absent.txt”：", 0), 0u) << missing;
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Which files are no text to import, by the name alone: the two record files, whatever their
// folder; a name that only contains the extension, or ends otherwise, is text.
TEST(KindByName, TheRecordFilesAreNoText)
{
    using K = scripttext::FileKind;
    // The match is on the end of the name, dot included and case-sensitive: "rmc" and "a.RMC" are
    // text, while a bare ".grp" is a group. std::filesystem's extension() would be no substitute,
    // as it gives nothing for a name like ".grp".
    const struct {
        const char* name;
        K kind;
    } table[] = {
        {"巡逻.rmc", K::Program}, {"/tmp/a/出发.grp", K::Group}, {"巡逻.txt", K::Text},
        {"rmc", K::Text},         {"a.rmc.txt", K::Text},        {"a.RMC", K::Text},
        {".grp", K::Group},
    };
    for (const auto& row : table)
        EXPECT_EQ(scripttext::KindByName(row.name), row.kind) << row.name;
}

}  // namespace
