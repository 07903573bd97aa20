// Insert, browse and delete rules, one table run against both the group and the program.
#include <sstream>
#include <vector>

#include "tests/support/script_fixture.h"

namespace {

// The text that command code 1 gets for this duration, so an entry can be told by its number.
std::string Label(int ms)
{
    return Gbk("向前 " + std::to_string(ms) + " 毫秒");
}

// Drives one list through the operations the window offers; entries are labelled by duration.
struct ListUnderTest {
    virtual ~ListUnderTest() = default;
    virtual std::string Add(int ms) = 0;
    virtual CCommandList& List() = 0;
    virtual std::vector<std::string> Entries() = 0;
    virtual int Cursor() = 0;
    virtual int Capacity() = 0;
};

// Works on the global store through objects of its own. Constructing the list resets the count and
// cursor, so a test starts with an empty group.
struct GroupUnderTest : ListUnderTest {
    CSingleCommand single;
    CGroupList group;
    std::string Add(int ms) override
    {
        single.Compose(1, static_cast<std::uint16_t>(ms));
        return single.AddToGroup();
    }
    CCommandList& List() override { return group; }
    std::vector<std::string> Entries() override
    {
        std::vector<std::string> out;
        // Goes by the count, so texts left in slots behind it after a delete are not taken for
        // entries.
        for (std::uint32_t i = 0; i < g_scriptStore.workGroup.header.count; ++i)
            out.push_back(FieldText(g_scriptStore.workGroup.slots[i].text));
        return out;
    }
    int Cursor() override { return g_scriptStore.groupCursor; }
    // Written as a number: if the group's capacity changed, the test for a full list would fail.
    int Capacity() override { return 12; }
};

struct ProgramUnderTest : ListUnderTest {
    CSingleCommand single;
    CProgramList program;
    std::string Add(int ms) override
    {
        single.Compose(1, static_cast<std::uint16_t>(ms));
        return single.AddToProgram();
    }
    CCommandList& List() override { return program; }
    std::vector<std::string> Entries() override
    {
        std::vector<std::string> out;
        // An entry of the program is a whole group. A command added alone is named by its own
        // text, so Label fits here too and one table can serve both lists.
        for (std::uint32_t i = 0; i < g_scriptStore.program.header.count; ++i)
            out.push_back(FieldText(g_scriptStore.program.slots[i].header.name));
        return out;
    }
    int Cursor() override { return g_scriptStore.programCursor; }
    int Capacity() override { return 100; }
};

// The cursor counts from 0 and is -1 for an empty list. The status columns describe what the last
// operation returned, not what the earlier ones did.
struct RuleRow {
    const char* name;
    const char* ops;  // "+N" add N ms, "<" previous, ">" next, "d" delete
    std::vector<int> entries;
    int cursor;
    int statusCount;  // -1: the last operation returns the empty string
    int statusCursor;
    int statusEntry;
};

// In InsertAfterFirst the cursor is at 2 after three adds and at 0 after two steps back, so 9 goes
// into slot 1 and is selected. A delete keeps the cursor where the follower moves in, as in
// DeleteMiddleSelectsFollower, and steps back only when the last entry goes. Browsing past an end
// stays there and still returns the status.
const RuleRow kRules[] = {
    {"AddToEmpty", "+1", {1}, 0, 1, 0, 1},
    {"InsertAfterFirst", "+1 +2 +3 < < +9", {1, 9, 2, 3}, 1, 4, 1, 9},
    {"AppendAfterLast", "+1 +2 +3 +9", {1, 2, 3, 9}, 3, 4, 3, 9},
    {"DeleteLastMovesBack", "+1 +2 +3 d", {1, 2}, 1, 2, 1, 2},
    {"DeleteMiddleSelectsFollower", "+1 +2 +3 < d", {1, 3}, 1, 2, 1, 3},
    {"DeleteFirst", "+1 +2 +3 < < d", {2, 3}, 0, 2, 0, 2},
    {"DeleteOnlyEmpties", "+1 d", {}, -1, -1, 0, 0},
    {"AddAfterEmptiedGoesToSlot0", "+1 d +5", {5}, 0, 1, 0, 5},
    {"PreviousStopsAtFirst", "+1 +2 < < <", {1, 2}, 0, 2, 0, 1},
    {"NextStopsAtLast", "+1 +2 > >", {1, 2}, 1, 2, 1, 2},
    {"NextAfterPrevious", "+1 +2 +3 < < >", {1, 2, 3}, 1, 3, 1, 2},
    {"PreviousOnEmpty", "<", {}, -1, -1, 0, 0},
    {"NextOnEmpty", ">", {}, -1, -1, 0, 0},
    {"DeleteOnEmpty", "d", {}, -1, -1, 0, 0},
    {"DeleteDownToOneThenBrowse", "+1 +2 d d >", {}, -1, -1, 0, 0},
};

enum class Kind { Group, Program };

std::unique_ptr<ListUnderTest> Make(Kind k)
{
    if (k == Kind::Group)
        return std::make_unique<GroupUnderTest>();
    return std::make_unique<ProgramUnderTest>();
}

class ListRules : public ScriptTest, public ::testing::WithParamInterface<std::tuple<Kind, RuleRow>> {};

TEST_P(ListRules, FollowTheTable)
{
    const auto& [kind, row] = GetParam();
    auto list = Make(kind);
    std::istringstream ops(row.ops);
    std::string op, status;
    // Reading with >> splits at blanks and yields no empty word, so op[0] exists. The status is
    // overwritten each time, which leaves the answer of the last operation for the check.
    while (ops >> op) {
        if (op[0] == '+')
            status = list->Add(std::stoi(op.substr(1)));
        else if (op == "<")
            status = list->List().Previous();
        else if (op == ">")
            status = list->List().Next();
        else if (op == "d")
            status = list->List().Delete();
        else
            FAIL() << "bad op " << op;
    }
    std::vector<std::string> expected;
    for (int e : row.entries)
        expected.push_back(Label(e));
    EXPECT_EQ(list->Entries(), expected);
    EXPECT_EQ(list->Cursor(), row.cursor);
    const std::string expectedStatus =
        row.statusCount < 0 ? "" : ListStatus(row.statusCount, row.statusCursor, Label(row.statusEntry));
    EXPECT_EQ(status, expectedStatus);
}

// Runs the 15 rows against both lists, which gives 30 tests. The generated names must be unique
// and hold just letters, digits and underscores, so a new row needs a name without blanks.
INSTANTIATE_TEST_SUITE_P(Both, ListRules,
                         ::testing::Combine(::testing::Values(Kind::Group, Kind::Program),
                                            ::testing::ValuesIn(kRules)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Kind::Group ? "Group_"
                                                                                       : "Program_") +
                                    std::get<1>(info.param).name;
                         });

class ListCapacity : public ScriptTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(ListCapacity, OneMoreThanFullIsRefusedAndChangesNothing)
{
    auto list = Make(GetParam());
    for (int i = 1; i <= list->Capacity(); ++i)
        ASSERT_NE(list->Add(i), "") << "entry " << i;
    // Moves the cursor off the last entry. An add would now have to shift an entry, so a list that
    // shifted before checking for room would show up in the comparison.
    list->List().Previous();
    const auto before = std::make_unique<ScriptStore>(g_scriptStore);
    EXPECT_EQ(list->Add(999), "");
    // Compose changed the current command; everything else must be as it was.
    g_scriptStore.currentCommand = before->currentCommand;
    EXPECT_EQ(0, std::memcmp(before.get(), &g_scriptStore, sizeof g_scriptStore));
}

INSTANTIATE_TEST_SUITE_P(Both, ListCapacity, ::testing::Values(Kind::Group, Kind::Program),
                         [](const auto& info) { return info.param == Kind::Group ? "Group" : "Program"; });

// The saved flag: set by save and load, cleared only by a change that happens.
TEST_F(ScriptTest, GroupSavedFlagFollowsChangesOnly)
{
    AddCommand(1, 10);
    AddCommand(1, 20);
    // Set by hand, so the flag can be followed without writing a file.
    store().workGroupSaved = true;
    group->Previous();
    group->Next();
    EXPECT_TRUE(store().workGroupSaved) << "browsing";
    single->Compose(1, 0);
    single->AddToGroup();
    EXPECT_TRUE(store().workGroupSaved) << "refused add";
    group->PrepareRun();
    group->AddToProgram();
    EXPECT_TRUE(store().workGroupSaved) << "test and add to program";
    group->Delete();
    EXPECT_FALSE(store().workGroupSaved) << "delete leaving one";
    // Set again because the delete before it cleared the flag. The next delete empties the group
    // and must leave it set.
    store().workGroupSaved = true;
    group->Delete();
    EXPECT_TRUE(store().workGroupSaved) << "deleting the only entry keeps the flag";
    AddCommand(1, 30);
    EXPECT_FALSE(store().workGroupSaved) << "add";
}

TEST_F(ScriptTest, ProgramEntryIsACopyWithAllSlots)
{
    AddCommand(1, 10);
    AddCommand(2, 20);
    // Slot 7 is not in use, so the comparison below holds only if the whole record is copied and
    // not just the two commands counted.
    store().workGroup.slots[7].durationMs = 777;  // beyond count: still travels with the copy
    store().workGroupSaved = true;
    ASSERT_NE(group->AddToProgram(), "");
    EXPECT_EQ(0, std::memcmp(&store().program.slots[0], &store().workGroup, sizeof(GroupRecord)));
    AddCommand(4, 30);
    EXPECT_EQ(store().program.slots[0].header.count, 2u) << "later changes do not reach the copy";
    EXPECT_EQ(group->AddToProgram(), "") << "changed since saved";
}

TEST_F(ScriptTest, GroupAddedToProgramOnlyWhenSavedAndNotEmpty)
{
    AddCommand(1, 10);
    EXPECT_EQ(group->AddToProgram(), "") << "never saved";
    store().workGroupSaved = true;
    // Emptying the group keeps the saved flag, so the refusal that follows comes from the empty
    // group alone.
    group->Delete();
    EXPECT_EQ(group->AddToProgram(), "") << "saved but empty";
    EXPECT_EQ(store().program.header.count, 0u);
    EXPECT_EQ(store().programCursor, -1);
}

TEST_F(ScriptTest, CommandBecomesAGroupOfOneNamedByItsText)
{
    single->Compose(1, 500);
    EXPECT_EQ(single->AddToProgram(), Gbk("总共 1 项，第 1 项：向前 500 毫秒"));
    const GroupRecord& g = store().program.slots[0];
    EXPECT_EQ(FieldText(g.header.name), Gbk("向前 500 毫秒"));
    EXPECT_EQ(g.header.count, 1u);
    EXPECT_EQ(0, std::memcmp(&g.slots[0], &store().currentCommand, sizeof(CommandRecord)));
    EXPECT_FALSE(store().workGroupSaved) << "the group's flag plays no part";
}

// Several groups inserted in one step land after the selected entry, in their order, the
// last one selected; more than fit are refused whole.
TEST_F(ScriptTest, GroupsInsertedTogetherAfterTheSelectedEntry)
{
    for (std::uint16_t ms : {1, 2, 3}) {
        single->Compose(1, ms);
        ASSERT_NE(single->AddToProgram(), "");
    }
    // The cursor goes from 2 to 1. The new groups take slots 2 and 3, the old third entry moves to
    // slot 4, and the cursor ends at 3, which the status shows as item 4 of 5.
    program->Previous();  // on the second group
    std::vector<GroupRecord> groups(2);
    SetFieldText(groups[0].header.name, "A");
    SetFieldText(groups[1].header.name, "B");
    // The adds above may have set this flag, so it is cleared to show that InsertGroups sets it.
    store().programUnsavedEdits = false;
    EXPECT_EQ(program->InsertGroups(groups), Gbk("总共 5 项，第 4 项：B"));
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < store().program.header.count; ++i)
        names.push_back(FieldText(store().program.slots[i].header.name));
    EXPECT_EQ(names, (std::vector<std::string>{Gbk("向前 1 毫秒"), Gbk("向前 2 毫秒"), "A", "B",
                                               Gbk("向前 3 毫秒")}));
    EXPECT_TRUE(store().programUnsavedEdits);
    EXPECT_EQ(CProgramList::GroupsThatFit(), 95);

    // Leaves a single free slot for two groups. Both are refused and not just the second, and an
    // empty insertion also returns the empty string and changes nothing.
    store().program.header.count = 99;
    const auto before = std::make_unique<ScriptStore>(g_scriptStore);
    EXPECT_EQ(CProgramList::GroupsThatFit(), 1);
    EXPECT_EQ(program->InsertGroups(groups), "");
    EXPECT_EQ(program->InsertGroups({}), "");
    EXPECT_EQ(0, std::memcmp(before.get(), &g_scriptStore, sizeof g_scriptStore));
}

}  // namespace
