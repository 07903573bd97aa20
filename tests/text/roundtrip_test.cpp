// Exactness both ways: records -> text -> records keep every field the console reads and
// give the same frames; text -> records -> text gives the same canonical text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <type_traits>

#include "tests/support/fileimage.h"
#include "tests/support/script_fixture.h"
#include "text/scripttext.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<ProgramRecord> ProgramFrom(const fileimage::Bytes& image)
{
    auto p = std::make_unique<ProgramRecord>();
    EXPECT_EQ(image.size(), sizeof *p);
    std::memcpy(p.get(), image.data(), sizeof *p);
    return p;
}

// What the console reads of a program, compared here field by field, and each group's frame.
void ExpectSameForTheConsoleAndTheCar(const ProgramRecord& a, const ProgramRecord& b)
{
    EXPECT_EQ(FieldText(a.header.name), FieldText(b.header.name));
    ASSERT_EQ(a.header.count, b.header.count);
    for (std::uint32_t g = 0; g < a.header.count; ++g) {
        const GroupRecord& x = a.slots[g];
        const GroupRecord& y = b.slots[g];
        EXPECT_EQ(FieldText(x.header.name), FieldText(y.header.name)) << "group " << g;
        ASSERT_EQ(x.header.count, y.header.count) << "group " << g;
        for (std::uint32_t i = 0; i < x.header.count; ++i) {
            EXPECT_EQ(FieldText(x.slots[i].text), FieldText(y.slots[i].text)) << "group " << g << " #" << i;
            EXPECT_EQ(x.slots[i].code, y.slots[i].code) << "group " << g << " #" << i;
            EXPECT_EQ(x.slots[i].durationMs, y.slots[i].durationMs) << "group " << g << " #" << i;
        }
        ByteArray fx, fy;
        EncodeFrame(x.slots, x.header.count, fx);
        EncodeFrame(y.slots, y.header.count, fy);
        EXPECT_EQ(fx, fy) << "group " << g;
    }
}

// Through the text and back; the text read back writes the same text again. A program, or a
// group as korvala-text prints a .grp and writes it back.
template <class Record>
void ExpectExactThroughText(const Record& before)
{
    constexpr bool kProgram = std::is_same_v<Record, ProgramRecord>;
    const auto textOf = [](const Record& r, std::string* refusal) {
        if constexpr (kProgram)
            return scripttext::ProgramText(r, refusal);
        else
            return scripttext::GroupText(r, refusal);
    };
    std::string refusal;
    const std::string text = textOf(before, &refusal);
    ASSERT_TRUE(refusal.empty()) << refusal;
    scripttext::Script script;
    const auto error = scripttext::Read(text, script);
    ASSERT_FALSE(error) << error->line << ":" << error->column << " " << error->what << "\n" << text;
    ASSERT_EQ(script.kind, kProgram ? scripttext::Kind::Program : scripttext::Kind::Group);
    auto after = std::make_unique<Record>();
    if constexpr (kProgram) {
        scripttext::ToProgram(script, *after);
        ExpectSameForTheConsoleAndTheCar(before, *after);
    } else {
        *after = scripttext::ToGroup(script);
        // Each as the one group of a program: its fields and its frame.
        auto x = std::make_unique<ProgramRecord>();
        auto y = std::make_unique<ProgramRecord>();
        x->header.count = y->header.count = 1;
        x->slots[0] = before;
        y->slots[0] = *after;
        ExpectSameForTheConsoleAndTheCar(*x, *y);
    }
    EXPECT_TRUE(scripttext::SameFields(before, *after));
    EXPECT_EQ(textOf(*after, nullptr), text);
}

class RoundTrip : public ScriptFolderTest {
protected:
    static fileimage::Bytes FileBytes(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(RoundTrip, AProgramSavedByTheConsoleAfterLoadsAndDeletesKeepsEveryFieldAndFrame)
{
    // Saved groups with long names, then shorter ones over them: stale bytes after each NUL.
    for (std::uint16_t code : {1, 2, 4, 8, 5, 9, 6, 10})
        AddCommand(code, static_cast<std::uint16_t>(code * 1000 + 7));
    group->Save(Gbk("很长很长的一个高级命令名称"));
    ASSERT_NE(group->AddToProgram(), "");
    single->Compose(9, 65535);
    ASSERT_NE(single->AddToProgram(), "");
    program->Save(Gbk("巡逻"));

    group->Delete();
    group->Delete();
    single->Compose(1, 5);  // "向前 5 毫秒" over "右前 9007 毫秒": its old tail stays
    group->Delete();
    single->AddToGroup();
    group->Save("g");
    program->Load(Gbk("巡逻"));
    program->Delete();
    ASSERT_NE(group->AddToProgram(), "");
    ASSERT_NE(group->AddToProgram(), "");
    program->Save("p");

    const fileimage::Bytes saved = FileBytes("p.rmc");
    const auto image = ProgramFrom(saved);
    ASSERT_EQ(image->header.count, 3u);
    // The stale bytes are there: behind the group's NUL, the long name's remains.
    EXPECT_NE(std::string(image->slots[1].header.name + 2, 20), std::string(20, '\0'));
    ExpectExactThroughText(*image);

    // The group file saved over a longer name, a shorter command text over a longer one.
    const fileimage::Bytes groupFile = FileBytes("g.grp");
    ASSERT_EQ(groupFile.size(), sizeof(GroupRecord));
    GroupRecord savedGroup;
    std::memcpy(&savedGroup, groupFile.data(), sizeof savedGroup);
    ASSERT_EQ(savedGroup.header.count, 6u);
    EXPECT_NE(std::string(savedGroup.header.name + 2, 20), std::string(20, '\0'));
    EXPECT_EQ(FieldText(savedGroup.slots[5].text), Gbk("向前 5 毫秒"));
    EXPECT_NE(savedGroup.slots[5].text[Gbk("向前 5 毫秒").size() + 1], '\0') << "the longer text's tail";
    ExpectExactThroughText(savedGroup);
}

TEST_F(RoundTrip, EveryCodeEveryKindOfNameAndTextAndStaleFill)
{
    // Every code 0..65535, twelve to a group, a hundred groups to a program; durations and
    // texts vary; the slots' unused bytes hold 0xCD as old files do.
    std::vector<fileimage::Group> groups;
    std::uint32_t code = 0;
    int programs = 0;
    const auto flush = [&] {
        ExpectExactThroughText(
            *ProgramFrom(fileimage::ProgramImage("p" + std::to_string(programs++), groups)));
        groups.clear();
    };
    while (code <= 0xFFFF) {
        fileimage::Group g{"g" + std::to_string(code), {}};
        for (int i = 0; i < 12 && code <= 0xFFFF; ++i, ++code) {
            const auto ms = static_cast<std::uint16_t>(1 + (code * 7919u) % 65535u);
            // Half keep the console's own text; the others something of their own.
            std::string text = CommandText(static_cast<std::uint16_t>(code), ms);
            if (code % 2)
                text = code % 3 ? "x" + std::to_string(code) : "";
            g.commands.push_back({static_cast<std::uint16_t>(code), ms, text});
        }
        groups.push_back(g);
        if (groups.size() == kProgramSlots)
            flush();
    }
    flush();
    EXPECT_EQ(programs, 55);
}

TEST_F(RoundTrip, NamesOfAnyBytes)
{
    std::vector<std::string> names = {
        "",
        Gbk("巡逻"),
        " lead",
        "trail ",
        Gbk("　全角空格　"),
        "a\"b",
        "back\\slash",
        "#hash",
        "mid # hash",
        "\"quoted\"",
        "tab\there",
        "\x81",          // a lead byte at the end
        "\x81\x20x",     // a lead byte before no trail byte
        "\xFF\xFE\x80",  // no GBK character, then the euro sign
        std::string(31, 'n'),
        Gbk("向前") + std::string(27, 'x'),
        Gbk("一二三四五六七八九十一二三四五") + "x",
    };
    for (int b = 1; b < 256; ++b)
        names.push_back(std::string(1, static_cast<char>(b)));
    for (std::size_t start = 0; start < names.size(); start += kProgramSlots) {
        std::vector<fileimage::Group> groups;
        for (std::size_t i = start; i < std::min(names.size(), start + kProgramSlots); ++i)
            groups.push_back({names[i], {{1, 500, names[i]}}});
        for (const std::uint8_t fill : {0x00, 0xCD})
            ExpectExactThroughText(
                *ProgramFrom(fileimage::ProgramImage(names[start], groups, UINT32_MAX, fill)));
    }
}

TEST(TextRoundTrip, CanonicalTextsComeBackAsTheyWere)
{
    const char* texts[] = {
        "程序 巡逻\n组 出发\n  向前 1500\n  右前 800\n组 返回\n  向后 1500\n",
        "程序 \"\"\n",
        "组 \"a # b\"\n  左后 1 \"自己的文字\"\n  代码 0x1234 65535\n  输出 1+2+3+4 3\n  中止 7 \"\"\n",
        "组 a\n组 b\n  向右 9\n",
        "向前 500\n停止 3\n",
        "组 \" 空格 \"\n  向左 20 \"\\x81\\\"\\\\\"\n",
    };
    for (const char* text : texts) {
        scripttext::Script script;
        const auto error = scripttext::Read(text, script);
        ASSERT_FALSE(error) << text << error->what;
        EXPECT_EQ(scripttext::ScriptText(script), text);
    }
    // Spacing, comments, short forms and the unit are not kept: the canonical layout is.
    scripttext::Script script;
    ASSERT_FALSE(scripttext::Read("# 注释\r\n程序   巡逻  \r\n组\t出发 # 起点\r\n前 1500 毫秒\r\n", script));
    EXPECT_EQ(scripttext::ScriptText(script), "程序 巡逻\n组 出发\n  向前 1500\n");
}

TEST(TextRoundTrip, WhatTheTextCannotSayIsRefusedNotChanged)
{
    GroupRecord g{};
    g.header.count = 2;
    ComposeCommand(g.slots[0], 1, 500);
    g.slots[1].code = 2;  // 0 ms: the console composes none, the text form says none
    std::string refusal;
    EXPECT_EQ(scripttext::GroupText(g, &refusal), "");
    EXPECT_NE(refusal.find("第 2 条的命令为 0 毫秒"), std::string::npos) << refusal;
    g.header.count = 13;
    EXPECT_EQ(scripttext::GroupText(g, &refusal), "");
    EXPECT_NE(refusal.find("超过 12"), std::string::npos) << refusal;
}

// An export writes the program when it holds a group, else the working group, and says why
// when there is nothing to write or the text cannot say it.
TEST(TextExport, TheProgramElseTheGroupElseWhyNot)
{
    auto program = std::make_unique<ProgramRecord>();
    GroupRecord group{};
    bool ofProgram = true;
    std::string refusal;
    EXPECT_EQ(scripttext::ExportText(*program, group, &ofProgram, &refusal), "");
    EXPECT_FALSE(ofProgram);
    EXPECT_EQ(refusal, "控制程序和高级命令中都没有内容，没有可导出的文本。");

    group.header.count = 1;
    ComposeCommand(group.slots[0], 1, 500);
    refusal.clear();
    EXPECT_EQ(scripttext::ExportText(*program, group, &ofProgram, &refusal),
              scripttext::GroupText(group, &refusal));
    EXPECT_FALSE(ofProgram);
    EXPECT_EQ(refusal, "");

    program->header.count = 1;
    program->slots[0] = group;
    const std::string text = scripttext::ExportText(*program, GroupRecord{}, &ofProgram, &refusal);
    EXPECT_TRUE(ofProgram);
    EXPECT_EQ(text, scripttext::ProgramText(*program, &refusal));
    EXPECT_EQ(refusal, "");

    program->slots[0].slots[0].durationMs = 0;
    EXPECT_EQ(scripttext::ExportText(*program, group, &ofProgram, &refusal), "");
    EXPECT_EQ(refusal.rfind("无法导出为文本：", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("0 毫秒"), std::string::npos) << refusal;
}

}  // namespace
