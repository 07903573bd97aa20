#include <algorithm>

#include "script/refusalwords.h"
#include "tests/support/script_fixture.h"

using RecordsTest = ScriptTest;

TEST_F(RecordsTest, FreshStoreAfterTheWindowBuildsItsListObjects)
{
    std::memset(&g_scriptStore, 0xEE, sizeof g_scriptStore);  // whatever was there before
    CProgramList p;
    CGroupList g;
    CSingleCommand c;
    EXPECT_EQ(store().currentCommand.durationMs, 0);
    EXPECT_EQ(store().workGroup.header.count, 0u);
    EXPECT_EQ(store().program.header.count, 0u);
    EXPECT_FALSE(store().workGroupSaved);
    EXPECT_EQ(store().programCursor, -1);
    EXPECT_EQ(store().groupCursor, -1);
    // Constructors touch only their flags and cursors: the rest keeps its bytes.
    EXPECT_EQ(static_cast<unsigned char>(store().currentCommand.text[0]), 0xEE);
    EXPECT_EQ(static_cast<unsigned char>(store().runBuffer.header.name[0]), 0xEE);
}

TEST(FieldText, StopsAtNulOrAfterThirtyOneBytes)
{
    char field[kTextField];
    std::memset(field, 'x', sizeof field);
    // No NUL is present here, so the length limit alone ends the text.
    EXPECT_EQ(FieldText(field), std::string(31, 'x'));
    field[3] = '\0';
    EXPECT_EQ(FieldText(field), "xxx");
}

TEST(FieldText, SetLeavesTheOldTailBehindTheNul)
{
    char field[kTextField];
    std::memset(field, 'y', sizeof field);
    SetFieldText(field, "ab");
    // The explicit length of 5 keeps the embedded NUL and the bytes behind it in the comparison.
    EXPECT_EQ(std::string(field, 5), std::string("ab\0yy", 5));
}

struct StatusRow {
    std::int64_t count, cursor;
    const char* text;
    const char* expected;
};

void PrintTo(const StatusRow& r, std::ostream* os)
{
    *os << r.count << "," << r.cursor;
}

class ListStatusTest : public ::testing::TestWithParam<StatusRow> {};

// The cursor prints one higher, so 1 reads as item 2; count and cursor are not checked against
// each other, and -2 with a count of 0 gives item -1.
TEST_P(ListStatusTest, FormatsCountCursorAndText)
{
    const StatusRow& r = GetParam();
    EXPECT_EQ(ListStatus(r.count, r.cursor, Gbk(r.text)), Gbk(r.expected));
}

INSTANTIATE_TEST_SUITE_P(Lines, ListStatusTest,
                         ::testing::Values(StatusRow{3, 1, "向前 500 毫秒",
                                                     "总共 3 项，第 2 项：向前 500 毫秒"},
                                           StatusRow{1, 0, "", "总共 1 项，第 1 项："},
                                           StatusRow{0, 0, "", "总共 0 项，第 1 项："},
                                           StatusRow{100, 99, "turns", "总共 100 项，第 100 项：turns"},
                                           StatusRow{0, -2, "x", "总共 0 项，第 -1 项：x"}));

// A count the record cannot hold (a damaged or foreign file) names only the slots there are, and
// a group's time is that of those commands alone.
TEST(RecordSlots, ACountBeyondTheSlotsNamesOnlyTheSlotsThereAreAndTheirTime)
{
    struct Case {
        std::uint32_t count;
        std::uint32_t used;
        std::uint64_t ms;  // every slot holds a command of 65535 ms
    };
    const Case cases[] = {{0, 0, 0},
                          {1, 1, 65535},
                          {12, 12, 12 * 65535ull},
                          {13, 12, 12 * 65535ull},
                          {0xFFFFFFFF, 12, 12 * 65535ull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        GroupRecord g{};
        for (CommandRecord& slot : g.slots)
            slot.durationMs = 65535;
        g.header.count = c.count;
        EXPECT_EQ(UsedSlots(g), c.used);
        EXPECT_EQ(GroupDurationMs(g), c.ms);
    }
    auto p = std::make_unique<ProgramRecord>();
    p->header.count = 101;
    EXPECT_EQ(UsedSlots(*p), 100u);
    p->header.count = 7;
    EXPECT_EQ(UsedSlots(*p), 7u);
}

TEST(StoreReset, LeavesTheStoreAsAFreshProcessWithItsListsHasIt)
{
    std::memset(&g_scriptStore, 0xEE, sizeof g_scriptStore);  // whatever a run before left
    CCommandList::ResetStore();
    const ScriptStore& s = g_scriptStore;
    const auto zero = [](const auto& record) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0; });
    };
    EXPECT_TRUE(zero(s.currentCommand));
    EXPECT_TRUE(zero(s.workGroup));
    EXPECT_TRUE(zero(s.runBuffer));
    EXPECT_TRUE(zero(s.program));
    EXPECT_EQ(s.programCursor, -1);
    EXPECT_EQ(s.groupCursor, -1);
    EXPECT_FALSE(s.workGroupSaved);
    EXPECT_FALSE(s.programUnsavedEdits);
}

// The names the lists take: a typed one GBK can hold; a chosen file of the list's own kind
// whose name GBK can hold (the console only shows what the list answers).
TEST(ListNames, AListTakesOnlyItsOwnKindOfFileAndNamesGbkCanHold)
{
    struct Case {
        const char* name;  // UTF-8
        NameRefusal group;
        NameRefusal program;
    };
    const Case chosen[] = {
        {"turns.grp", NameRefusal::None, NameRefusal::OtherKind},
        {"巡逻.rmc", NameRefusal::OtherKind, NameRefusal::None},
        {"route.txt", NameRefusal::OtherKind, NameRefusal::OtherKind},
        {"grp", NameRefusal::OtherKind, NameRefusal::OtherKind},
        {"turns.GRP", NameRefusal::OtherKind, NameRefusal::OtherKind},
        {"\xF0\x9F\x9A\x97.grp", NameRefusal::NotGbk, NameRefusal::OtherKind},  // an emoji
        {"\xEA\xB0\x80.rmc", NameRefusal::OtherKind, NameRefusal::NotGbk},      // Hangul
    };
    for (const Case& c : chosen) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CGroupList::ChosenFileRefusal(c.name), c.group);
        EXPECT_EQ(CProgramList::ChosenFileRefusal(c.name), c.program);
    }
    EXPECT_EQ(CGroupList::SaveNameRefusal("巡逻"), NameRefusal::None);
    EXPECT_EQ(CProgramList::SaveNameRefusal("\xF0\x9F\x9A\x97"), NameRefusal::NotGbk);
    EXPECT_EQ(CProgramList::SaveNameRefusal(""), NameRefusal::None);
}

// What the operator reads when a name is refused: the characters GBK lacks, each once, and
// for a chosen file of another kind the kind the list takes.
TEST(ListNames, ARefusedNameIsSaidWithWhatToDo)
{
    EXPECT_EQ(SaveNameWords(NameRefusal::None, "巡逻"), "");
    EXPECT_EQ(SaveNameWords(CGroupList::SaveNameRefusal("a\xF0\x9F\x9A\x97"
                                                        "b\xEA\xB0\x80\xF0\x9F\x9A\x97"),
                            "a\xF0\x9F\x9A\x97"
                            "b\xEA\xB0\x80\xF0\x9F\x9A\x97"),
              "文件名中有无法保存的字符：\xF0\x9F\x9A\x97 \xEA\xB0\x80\n未保存。");
    EXPECT_EQ(ChosenFileWords(CGroupList::ChosenFileRefusal("巡逻.rmc"), "巡逻.rmc", CGroupList::kFileKind,
                              CGroupList::kExtension),
              "“巡逻.rmc”不是高级命令文件。\n高级命令文件的名称以 .grp 结尾，请选择这样的文件。");
    EXPECT_EQ(
        ChosenFileWords(CProgramList::ChosenFileRefusal("\xEA\xB0\x80\xEA\xB0\x81.rmc"),
                        "\xEA\xB0\x80\xEA\xB0\x81.rmc", CProgramList::kFileKind, CProgramList::kExtension),
        "“\xEA\xB0\x80\xEA\xB0\x81.rmc”的名称中有无法使用的字符：\xEA\xB0\x80\xEA\xB0\x81\n未读入。");
    EXPECT_EQ(ChosenFileWords(NameRefusal::None, "turns.grp", CGroupList::kFileKind, CGroupList::kExtension),
              "");
}
