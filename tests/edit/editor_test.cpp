// The editing operations as tables: program before, edit, program after; undo gives the
// program before byte for byte, redo the after. Then the console's own operations as
// steps, and the saved state across undo, redo and saves.
#include <stdlib.h>
#include <unistd.h>

#include <QMimeData>

#include <filesystem>
#include <functional>

#include "edit/scriptmime.h"
#include "edit_fixture.h"
#include "script/refusalwords.h"

namespace {

// One row of the table: a program written as one-letter group names, the edit to run on it and
// what must be there afterwards. Cursors and indexes count from 0, with -1 for no current group,
// while the step texts count from 1, so moving index 2 reads 第 3 项.
struct ProgramCase {
    const char* what;
    const char* before;
    int cursor;
    std::function<EditResult(CScriptEditor&)> edit;
    EditResult result;
    const char* after;  // the names after the edit (unchanged when refused)
    int cursorAfter;
    const char* stepText;  // UTF-8; empty: not checked
    // GoogleTest finds this friend by argument lookup and prints the row's name in a failure
    // message instead of the struct's raw bytes.
    friend void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.what; }
};

// The second argument of MoveGroup is the index the group has once it has moved: MoveGroup(0, 4)
// takes A out of ABCDE and puts it back last, giving BCDEA, and the cursor goes with it to 4. With
// three groups the target 3 is already out of range and nothing happens.
const std::vector<ProgramCase> kProgramCases = {
    {"move up one", "ABCDE", 0, [](CScriptEditor& e) { return e.MoveGroup(2, 1); }, EditResult::Done, "ACBDE",
     1, "移动第 3 项"},
    {"move first to last", "ABCDE", 0, [](CScriptEditor& e) { return e.MoveGroup(0, 4); }, EditResult::Done,
     "BCDEA", 4, ""},
    {"move last to first", "ABCDE", 2, [](CScriptEditor& e) { return e.MoveGroup(4, 0); }, EditResult::Done,
     "EABCD", 0, ""},
    {"move onto itself", "ABC", 1, [](CScriptEditor& e) { return e.MoveGroup(1, 1); }, EditResult::Nothing,
     "ABC", 1, ""},
    {"move past the end", "ABC", 1, [](CScriptEditor& e) { return e.MoveGroup(2, 3); }, EditResult::Nothing,
     "ABC", 1, ""},
    {"remove two", "ABCDE", 4,
     [](CScriptEditor& e) {
         // The indexes may come in any order and mean positions before the edit: 1 and 3 take B
         // and D out of ABCDE. The cursor goes to the lowest removed index, 1, where C now stands;
         // when the last group is removed there is nothing at that index and it steps back to the
         // new last one.
         return e.RemoveGroups({3, 1}, QStringLiteral("删除 2 项"));
     },
     EditResult::Done, "ACE", 1, "删除 2 项"},
    {"remove the last", "ABCDE", 0, [](CScriptEditor& e) { return e.RemoveGroups({4}, QStringLiteral("x")); },
     EditResult::Done, "ABCD", 3, ""},
    {"remove all", "AB", 0,
     [](CScriptEditor& e) {
         // With no group left the cursor must be -1, not 0. This is also the one successful row
         // after which the program does not count as unsaved.
         return e.RemoveGroups({0, 1}, QStringLiteral("x"));
     },
     EditResult::Done, "", -1, ""},
    {"remove none that exists", "AB", 0,
     [](CScriptEditor& e) {
         // Neither 2 nor -1 is an index of a two-group program, so the edit does nothing and
         // leaves no step.
         return e.RemoveGroups({2, -1}, QStringLiteral("x"));
     },
     EditResult::Nothing, "AB", 0, ""},
    {"duplicate two", "ABCDE", 0,
     [](CScriptEditor& e) {
         // The copies keep program order whatever the order of the indexes, and go in together
         // behind the last group chosen: B and C are copied after C, giving A B C B C D E. The
         // cursor lands on the last copy, index 4.
         return e.DuplicateGroups({2, 1});
     },
     EditResult::Done, "ABCBCDE", 4, "重复 2 项"},
    {"insert at the start", "ABC", 2,
     [](CScriptEditor& e) { return e.InsertGroups(0, {Group('X')}, QStringLiteral("粘贴")); },
     EditResult::Done, "XABC", 0, "粘贴"},
    {"insert at the end", "ABC", 0,
     [](CScriptEditor& e) {
         // An index equal to the count appends, so 3 is valid for three groups while 4 is refused
         // in the next row. The cursor ends on the last group inserted, 3 + 2 - 1 = 4.
         return e.InsertGroups(3, {Group('X'), Group('Y')}, QStringLiteral("x"));
     },
     EditResult::Done, "ABCXY", 4, ""},
    {"insert past the end", "ABC", 0,
     [](CScriptEditor& e) { return e.InsertGroups(4, {Group('X')}, QStringLiteral("x")); },
     EditResult::Nothing, "ABC", 0, ""},
    {"insert after the position", "ABC", 1,
     [](CScriptEditor& e) {
         // The cursor is on B at index 1, so X and Y take 2 and 3 and the cursor moves to Y. With
         // no current group in an empty program, as in the row below, the insertion starts at 0.
         return e.InsertGroupsAfterCurrent({Group('X'), Group('Y')}, QStringLiteral("录制"));
     },
     EditResult::Done, "ABXYC", 3, "录制"},
    {"insert into an empty program", "", -1,
     [](CScriptEditor& e) { return e.InsertGroupsAfterCurrent({Group('X')}, QStringLiteral("x")); },
     EditResult::Done, "X", 0, ""},
};

// EditTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ProgramEdits : public EditTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramEdits, AfterThenUndoAndRedoByteForByte)
{
    const ProgramCase& c = GetParam();
    SetProgram(c.before, c.cursor);
    // Program() refers to the live store, which the edit changes in place, so the state before it
    // has to be copied out first. The copy covers the slots past the count as well, whose filler
    // must survive too.
    const auto before = std::make_unique<ProgramRecord>(Program());

    EXPECT_EQ(c.edit(*editor), c.result);
    EXPECT_EQ(Names(Program()), c.after);
    EXPECT_EQ(program->Cursor(), c.cursorAfter);
    // A refused edit must leave every byte as it was and push no step; there is then nothing to
    // undo, and the rest of the test does not apply.
    if (c.result != EditResult::Done) {
        EXPECT_TRUE(SameBytes(Program(), *before));
        EXPECT_EQ(editor->Stack().count(), 0);
        return;
    }
    // An edit of several groups is still a single step, so one undo takes it back whole.
    EXPECT_EQ(editor->Stack().count(), 1);
    if (*c.stepText) {
        EXPECT_EQ(editor->Stack().undoText(), QString::fromUtf8(c.stepText));
    }
    // SetProgram puts the program in place without unsaved edits, so the flag can only come from
    // the edit itself.
    EXPECT_EQ(program->Unsaved(), *c.after != '\0') << "an empty program has nothing to lose";
    // Taken before the undo, so that the redo is compared with what the edit really wrote,
    // including what it left in slots past the new count, and not just with the names.
    const auto after = std::make_unique<ProgramRecord>(Program());

    editor->Stack().undo();
    EXPECT_TRUE(SameBytes(Program(), *before));
    // The cursor is part of the step: for the duplicated pair it goes from 0 to 4, back to 0 on
    // undo and to 4 again on redo.
    EXPECT_EQ(program->Cursor(), c.cursor);
    editor->Stack().redo();
    EXPECT_TRUE(SameBytes(Program(), *after));
    EXPECT_EQ(program->Cursor(), c.cursorAfter);
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so "move up one"
// becomes move_up_one. Two rows must not end up with the same name after this replacement.
INSTANTIATE_TEST_SUITE_P(Table, ProgramEdits, ::testing::ValuesIn(kProgramCases), [](const auto& info) {
    std::string name = info.param.what;
    // The cast to unsigned char matters because isalnum is undefined for negative values, which a
    // plain char can hold.
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST_F(EditTest, AFullProgramTakesNoMoreGroupsAndChangesNothing)
{
    // One below the limit of 100 groups: two more would make 101, and the insertion is refused
    // whole instead of taking the first of them. One more still fits, at index 99, and after that
    // not even a single copy does.
    SetProgram(std::string(99, 'A'), 5);
    const auto before = std::make_unique<ProgramRecord>(Program());
    EXPECT_EQ(editor->InsertGroups(3, {Group('X'), Group('Y')}, QStringLiteral("x")),
              EditResult::ProgramFull);
    EXPECT_EQ(editor->DuplicateGroups({0, 1}), EditResult::ProgramFull);
    EXPECT_TRUE(SameBytes(Program(), *before));
    EXPECT_EQ(editor->InsertGroups(99, {Group('X')}, QStringLiteral("x")), EditResult::Done);
    EXPECT_EQ(Program().header.count, 100u);
    EXPECT_EQ(editor->DuplicateGroups({0}), EditResult::ProgramFull);
}

// Edits of commands, in the working group and in a group of the program.
struct CommandCase {
    const char* what;
    // The place is an argument so that the same row can run on the working group and on a group
    // inside the program.
    std::function<EditResult(CScriptEditor&, ScriptPlace where)> edit;
    EditResult result;
    std::vector<std::uint16_t> durationsAfter;  // of the edited group
    int rowSelected;                            // the working group's cursor after it
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }
};

// The group starts with three commands lasting 1, 2 and 3 ms, so a duration also tells which
// command stands where: {2, 1, 3} means the first two changed places. The cursor starts on row 2,
// so a 2 in the refused rows means it did not move.
const std::vector<CommandCase> kCommandCases = {
    {"move down",
     [](CScriptEditor& e, ScriptPlace w) { return e.MoveCommand(w, 0, 1); },
     EditResult::Done,
     {2, 1, 3},
     1},
    {"move out of the group",
     [](CScriptEditor& e, ScriptPlace w) { return e.MoveCommand(w, 2, 3); },
     EditResult::Nothing,
     {1, 2, 3},
     2},
    {"duration",
     [](CScriptEditor& e, ScriptPlace w) { return e.SetDuration(w, 1, 750); },
     EditResult::Done,
     {1, 750, 3},
     1},
    {"duration 0",
     [](CScriptEditor& e, ScriptPlace w) { return e.SetDuration(w, 1, 0); },
     EditResult::Nothing,
     {1, 2, 3},
     2},
    {"duration 65536",
     [](CScriptEditor& e, ScriptPlace w) { return e.SetDuration(w, 1, 65536); },
     EditResult::Nothing,
     {1, 2, 3},
     2},
    {"same duration",
     [](CScriptEditor& e, ScriptPlace w) { return e.SetDuration(w, 0, 1); },
     EditResult::Nothing,
     {1, 2, 3},
     2},
    {"remove",
     [](CScriptEditor& e, ScriptPlace w) {
         return e.RemoveCommands(w, {0, 2}, QStringLiteral("x"));
     },
     EditResult::Done,
     {2},
     0},
    {"duplicate",
     [](CScriptEditor& e, ScriptPlace w) { return e.DuplicateCommands(w, {0}); },
     EditResult::Done,
     {1, 1, 2, 3},
     1},
    {"insert",
     [](CScriptEditor& e, ScriptPlace w) {
         // Index 3 equals the count, so the command is appended; the 9 in the expected list is its
         // duration.
         return e.InsertCommands(w, 3, {Command(8, 9, 0)}, QStringLiteral("x"));
     },
     EditResult::Done,
     {1, 2, 3, 9},
     3},
    {"insert past 12",
     [](CScriptEditor& e, ScriptPlace w) {
         // Three commands and ten more make 13, one over the 12 a group holds. None of the ten may
         // go in.
         return e.InsertCommands(w, 0, std::vector<CommandRecord>(10, Command(8, 9, 0)), QStringLiteral("x"));
     },
     EditResult::GroupFull,
     {1, 2, 3},
     2},
};

class CommandEdits : public EditTest,
                     public ::testing::WithParamInterface<std::tuple<CommandCase, ScriptPlace>> {};

TEST_P(CommandEdits, AfterThenUndoAndRedoByteForByte)
{
    const auto& [c, where] = GetParam();
    GroupRecord g = Group('G', 3);
    // The filler 0xEE behind each text makes a stray write into the unused bytes visible in the
    // comparisons below.
    for (int i = 0; i < 3; ++i)
        g.slots[i] = Command(1, static_cast<std::uint16_t>(i + 1), 0xEE);
    group->Replace(g, 2, /*asSaved=*/true);
    SetProgram("AB", 0);
    // Replace takes a whole program, so the current one is copied, its second group exchanged for
    // the same three commands, and the copy put back. The program's cursor stays on group 0, away
    // from the group that will be edited.
    auto p = std::make_unique<ProgramRecord>(Program());
    p->slots[1] = g;
    program->Replace(*p, 0, /*withUnsavedEdits=*/false);
    const GroupRecord groupBefore = WorkGroup();
    const auto programBefore = std::make_unique<ProgramRecord>(Program());

    EXPECT_EQ(c.edit(*editor, where), c.result);
    const GroupRecord& edited = where.IsWorkGroup() ? WorkGroup() : Program().slots[1];
    std::vector<std::uint16_t> durations;
    for (std::uint32_t i = 0; i < edited.header.count; ++i)
        durations.push_back(edited.slots[i].durationMs);
    EXPECT_EQ(durations, c.durationsAfter);
    // The other list is never touched.
    if (where.IsWorkGroup()) {
        EXPECT_TRUE(SameBytes(Program(), *programBefore));
        EXPECT_EQ(group->Cursor(), c.rowSelected);
    } else {
        EXPECT_EQ(std::memcmp(&WorkGroup(), &groupBefore, sizeof groupBefore), 0);
        // Editing a command inside the program makes its group the current one, so the cursor goes
        // from 0 to 1; a refused edit leaves it at 0.
        EXPECT_EQ(program->Cursor(), c.result == EditResult::Done ? 1 : 0);
    }
    if (c.result != EditResult::Done) {
        EXPECT_EQ(editor->Stack().count(), 0);
        return;
    }
    const GroupRecord groupAfter = WorkGroup();
    const auto programAfter = std::make_unique<ProgramRecord>(Program());
    editor->Stack().undo();
    EXPECT_EQ(std::memcmp(&WorkGroup(), &groupBefore, sizeof groupBefore), 0);
    EXPECT_TRUE(SameBytes(Program(), *programBefore));
    editor->Stack().redo();
    EXPECT_EQ(std::memcmp(&WorkGroup(), &groupAfter, sizeof groupAfter), 0);
    EXPECT_TRUE(SameBytes(Program(), *programAfter));
}

// Combine runs every command case once for each place. InProgram(1) must agree with slots[1] in
// the test body, which is where the commands are put and read back.
INSTANTIATE_TEST_SUITE_P(Table, CommandEdits,
                         ::testing::Combine(::testing::ValuesIn(kCommandCases),
                                            ::testing::Values(ScriptPlace::WorkGroup(),
                                                              ScriptPlace::InProgram(1))),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).what;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             // Each case runs twice, so the place has to be part of the name to
                             // keep the names unique.
                             return name +
                                    (std::get<1>(info.param).IsWorkGroup() ? "_WorkGroup" : "_InProgram");
                         });

// Where a paste may go and where it lands, from the current entry: groups into the program
// only (after the current group, or at the end), commands after the current command or at the
// end of its group; one step, undone whole; a refused paste changes nothing.
TEST_F(EditTest, APasteLandsWhereTheEditorSays)
{
    const auto work = ScriptPlace::WorkGroup();
    const auto slot = [](int s) { return ScriptPlace::InProgram(s); };
    const CommandRecord pasted = Command(3, 700, 'p');
    struct PasteCase {
        const char* what;
        bool groups;  // else one command
        PastePlace at;
        EditResult result;
        const char* names;                 // the program's groups after
        std::optional<ScriptPlace> where;  // the group that took the command
        int row;                           // and its row there
    };
    // The first part of the paste place is the current group, the second the current command in
    // it, and either may be empty. Groups in this test have two commands, so a paste at the end
    // lands on row 2 and one after command 0 on row 1.
    const PasteCase cases[] = {
        {"groups, nothing current", true, {}, EditResult::Done, "ABCX", {}, 0},
        {"groups after the current group", true, {slot(0), {}}, EditResult::Done, "AXBC", {}, 0},
        {"groups after the group of the current command",
         true,
         {slot(1), 0},
         EditResult::Done,
         "ABXC",
         {},
         0},
        {"groups into the working group", true, {work, {}}, EditResult::GroupsOnlyInProgram, "ABC", {}, 0},
        {"commands with no group", false, {}, EditResult::Nothing, "ABC", {}, 0},
        {"commands at the working group's end", false, {work, {}}, EditResult::Done, "ABC", work, 2},
        {"commands after the current command", false, {work, 0}, EditResult::Done, "ABC", work, 1},
        {"commands at a program group's end", false, {slot(1), {}}, EditResult::Done, "ABC", slot(1), 2},
        {"commands after a program group's command",
         false,
         {slot(2), 0},
         EditResult::Done,
         "ABC",
         slot(2),
         1},
        {"commands into a slot past the program", false, {slot(5), {}}, EditResult::Nothing, "ABC", {}, 0},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetProgram("ABC");
        group->Replace(Group('W'), 0, /*asSaved=*/true);
        const auto before = std::make_unique<ProgramRecord>(Program());
        const GroupRecord groupBefore = WorkGroup();
        // QUndoStack::count() includes undone steps that can still be redone, so a paste undone in
        // an earlier case may still be counted. A refusal is therefore checked against this number
        // and not against 0.
        const int steps = editor->Stack().count();
        // The records go through mime data, as a real paste does, so writing and reading that form
        // is tested along with the editor.
        std::unique_ptr<QMimeData> mime(c.groups ? MimeFromGroups({Group('X')}) : MimeFromCommands({pasted}));

        ASSERT_EQ(editor->Paste(mime.get(), c.at), c.result);
        EXPECT_EQ(Names(Program()), c.names);
        if (c.where) {
            const GroupRecord* g = editor->GroupAt(*c.where);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->header.count, 3u);
            // The whole record is compared, so the filler behind the command's text must come
            // through the paste as well.
            EXPECT_EQ(std::memcmp(&g->slots[c.row], &pasted, sizeof pasted), 0);
        }
        if (c.result != EditResult::Done) {
            EXPECT_EQ(editor->Stack().count(), steps);
            EXPECT_TRUE(SameBytes(Program(), *before));
            EXPECT_EQ(std::memcmp(&WorkGroup(), &groupBefore, sizeof groupBefore), 0);
            continue;
        }
        EXPECT_EQ(editor->Stack().undoText(), c.groups ? "粘贴 1 项" : "粘贴 1 条命令");
        editor->Stack().undo();
        EXPECT_TRUE(SameBytes(Program(), *before));
        EXPECT_EQ(std::memcmp(&WorkGroup(), &groupBefore, sizeof groupBefore), 0);
    }
}

// A drop goes where the editor says records may go, before the row it was dropped on, and only
// there: groups into the program, commands into a group that is there.
TEST_F(EditTest, ADropLandsBeforeItsRowWhereRecordsMayGo)
{
    const auto work = ScriptPlace::WorkGroup();
    const auto slot = [](int s) { return ScriptPlace::InProgram(s); };
    const CommandRecord dropped = Command(3, 700, 'd');
    struct DropCase {
        const char* what;
        bool groups;  // else one command
        std::optional<ScriptPlace> into;
        int position;
        bool accepted;
        const char* names;  // the program's groups after
        int row;            // where the command landed in `into`
    };
    // An empty target means the program itself, and position -1 means the end of the list: a group
    // dropped at 1 gives AXBC and at -1 gives ABCX, while a command dropped at -1 into a group of
    // two lands on row 2.
    const DropCase cases[] = {
        {"groups into the program before its second", true, {}, 1, true, "AXBC", 0},
        {"groups at the program's end", true, {}, -1, true, "ABCX", 0},
        {"groups into the working group", true, work, 0, false, "ABC", 0},
        {"groups into a program group", true, slot(1), 0, false, "ABC", 0},
        {"commands into the program itself", false, {}, 0, false, "ABC", 0},
        {"commands before the working group's first", false, work, 0, true, "ABC", 0},
        {"commands at a program group's end", false, slot(2), -1, true, "ABC", 2},
        {"commands into a slot past the program", false, slot(5), 0, false, "ABC", 0},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetProgram("ABC");
        group->Replace(Group('W'), 0, /*asSaved=*/true);
        const auto before = std::make_unique<ProgramRecord>(Program());
        // Accepted drops are not undone in this test, so the stack may already hold steps from
        // earlier cases.
        const int steps = editor->Stack().count();
        std::unique_ptr<QMimeData> mime(c.groups ? MimeFromGroups({Group('X')})
                                                 : MimeFromCommands({dropped}));
        // Accepts and Drop must agree: where the first says no, the second must do nothing even if
        // it is called anyway.
        EXPECT_EQ(editor->Accepts(mime.get(), c.into), c.accepted);
        EXPECT_EQ(editor->Drop(mime.get(), c.into, c.position, QStringLiteral("拖放")),
                  c.accepted ? EditResult::Done : EditResult::Nothing);
        EXPECT_EQ(Names(Program()), c.names);
        if (!c.accepted) {
            EXPECT_EQ(editor->Stack().count(), steps);
            EXPECT_TRUE(SameBytes(Program(), *before));
            continue;
        }
        if (!c.groups) {
            // The target can be dereferenced here because a command dropped on the program itself
            // is refused and has already left the loop body.
            const GroupRecord* g = editor->GroupAt(*c.into);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(std::memcmp(&g->slots[c.row], &dropped, sizeof dropped), 0);
        }
        EXPECT_EQ(editor->Stack().undoText(), "拖放");
    }
}

TEST(EditRefusalWords, SayWhyForEveryRefusalAndNothingOtherwise)
{
    // Done and Nothing both give an empty text, so an edit that simply had no effect is not
    // reported as a refusal. The two full results must read exactly like the console's own
    // refusals.
    EXPECT_TRUE(EditRefusalWords(EditResult::Done).isEmpty());
    EXPECT_TRUE(EditRefusalWords(EditResult::Nothing).isEmpty());
    EXPECT_EQ(EditRefusalWords(EditResult::GroupFull).toStdString(), RefusalWords(Refusal::GroupFull));
    EXPECT_EQ(EditRefusalWords(EditResult::ProgramFull).toStdString(), RefusalWords(Refusal::ProgramFull));
    EXPECT_TRUE(EditRefusalWords(EditResult::GroupsOnlyInProgram).contains(QStringLiteral("只能粘贴命令")));
}

TEST_F(EditTest, AnEditedCommandGetsTheComposersTextAndKeepsEveryOtherByte)
{
    GroupRecord g = Group('G', 1);
    g.slots[0] = Command(1, 65535, 0xAB);  // "向前 65535 毫秒": 15 bytes, filler after its NUL
    group->Replace(g, 0, /*asSaved=*/true);
    ASSERT_EQ(editor->SetDuration(ScriptPlace::WorkGroup(), 0, 500), EditResult::Done);
    // The expected record starts as a copy of the old one, so only the duration and the text up to
    // its NUL may differ. The new text has 13 bytes against 15, so its NUL falls on byte 13 and
    // byte 14 still holds the end of the old text.
    CommandRecord expected = g.slots[0];
    expected.durationMs = 500;
    SetFieldText(expected.text, Command(1, 500, 0).text);  // "向前 500 毫秒", the tail stays
    EXPECT_EQ(std::memcmp(&WorkGroup().slots[0], &expected, sizeof expected), 0);
    // The text is stored as GBK, two bytes for each Chinese character. Written out as bytes, it is
    // checked independently of CommandText, which also built the expected record.
    EXPECT_EQ(FieldText(WorkGroup().slots[0].text), "\xcf\xf2\xc7\xb0 500\x20\xba\xc1\xc3\xeb");

    ASSERT_EQ(editor->SetDirection(ScriptPlace::WorkGroup(), 0, 10), EditResult::Done);
    EXPECT_EQ(FieldText(WorkGroup().slots[0].text), CommandText(10, 500));
    // Directions are bits: 1 forward, 2 back, 4 left, 8 right. 0 is no direction, 3, 7 and 11 each
    // hold forward and back at once, and 0x8001 is the code an abort has on the car's wire.
    for (std::uint16_t refused : {0, 3, 7, 11, 0x8001})
        EXPECT_EQ(editor->SetDirection(ScriptPlace::WorkGroup(), 0, refused), EditResult::Nothing) << refused;
    // The refused directions pushed nothing, so the last step is still the change to 10.
    EXPECT_EQ(editor->Stack().undoText(), QStringLiteral("修改高级命令第 1 条的方向"));
}

// The console's own operations recorded as steps.
TEST_F(EditTest, AnUndoneDeletionComesBackAtItsPlaceByteForByte)
{
    SetProgram("ABCD", 2);
    const auto before = std::make_unique<ProgramRecord>(Program());
    // Record runs the operation itself, keeps the change to the named part as a step and hands
    // back the operation's own status line. Three groups remain, and the cursor, still at 2, is
    // now on D.
    const GbkString line = editor->Record(QStringLiteral("删除第 3 项"), CScriptEditor::ProgramPart,
                                          [this] { return program->Delete(); });
    EXPECT_EQ(line, ListStatus(3, 2, "D"));
    EXPECT_EQ(Names(Program()), "ABD");
    EXPECT_EQ(editor->Stack().undoText(), QStringLiteral("删除第 3 项"));

    editor->Stack().undo();
    EXPECT_TRUE(SameBytes(Program(), *before));
    EXPECT_EQ(program->Cursor(), 2);
    EXPECT_EQ(program->Current(), ListStatus(4, 2, "C"));
}

TEST_F(EditTest, AnOperationThatChangesNothingIsNoStep)
{
    SetProgram("AB", 0);
    single->Compose(1, 0);  // an absent command: refused
    editor->Record(QStringLiteral("x"), CScriptEditor::ProgramPart,
                   [this] { return single->AddToProgram(); });
    // The working group is still empty, so there is nothing to delete and the bytes stay as they
    // are.
    editor->Record(QStringLiteral("x"), CScriptEditor::GroupPart, [this] { return group->Delete(); });
    EXPECT_EQ(editor->Stack().count(), 0);
}

TEST_F(EditTest, GroupAdditionsUndoOneByOneAndTheSavedMarkFollowsTheBytes)
{
    single->Compose(1, 500);
    editor->Record(QStringLiteral("a"), CScriptEditor::GroupPart, [this] { return single->AddToGroup(); });
    // The mark belongs to the state with one command. Undoing the second addition returns to it
    // and clears the unsaved flag; redoing the first one from the empty group reaches it again,
    // and the next redo leaves it.
    editor->MarkSaved(CScriptEditor::GroupPart);  // as a save does
    EXPECT_FALSE(group->Unsaved());
    single->Compose(2, 600);
    editor->Record(QStringLiteral("b"), CScriptEditor::GroupPart, [this] { return single->AddToGroup(); });
    EXPECT_TRUE(group->Unsaved());

    editor->Stack().undo();
    EXPECT_EQ(WorkGroup().header.count, 1u);
    EXPECT_FALSE(group->Unsaved()) << "back to what was saved";
    EXPECT_EQ(group->AddToProgramRefusal(), Refusal::None);
    editor->Stack().undo();
    EXPECT_EQ(WorkGroup().header.count, 0u);
    EXPECT_EQ(group->Cursor(), -1);
    editor->Stack().redo();
    EXPECT_FALSE(group->Unsaved());
    editor->Stack().redo();
    EXPECT_TRUE(group->Unsaved());
}

// Works in a fresh temporary folder, the current one while it lives.
class EditFileTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/korvala-edit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override
    {
        // The current folder belongs to the whole process, so it is set back before the temporary
        // one is deleted; otherwise a later test in the same run would start in a folder that is
        // gone.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
        EditTest::TearDown();
    }
    void Save(const GbkString& name)
    {
        // The save comes before the mark because it puts the new name into the record, and the
        // mark has to stand for the bytes with that name.
        program->Save(name);
        editor->MarkSaved(CScriptEditor::ProgramPart);
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_previous;
};

TEST_F(EditFileTest, UndoingBackToWhatWasSavedLeavesNothingUnsaved)
{
    SetProgram("ABC", 0);
    Save("first");
    ASSERT_FALSE(program->Unsaved());
    ASSERT_EQ(editor->MoveGroup(0, 2), EditResult::Done);
    EXPECT_TRUE(program->Unsaved());
    editor->Stack().undo();
    EXPECT_FALSE(program->Unsaved());
    editor->Stack().redo();
    EXPECT_TRUE(program->Unsaved());

    // Saved under another name: the name is part of the saved bytes, and redoing back to
    // the saved state after an undo counts as saved too.
    Save("second");
    EXPECT_FALSE(program->Unsaved());
    EXPECT_TRUE(editor->Stack().isClean());
    editor->Stack().undo();
    // The order is ABC again, as first saved, but the latest save holds BCA, and that is the one
    // that counts.
    EXPECT_TRUE(program->Unsaved());
    editor->Stack().redo();
    EXPECT_FALSE(program->Unsaved());
    // The move was recorded while the program was still called "first"; redoing it must not bring
    // that name back.
    EXPECT_EQ(FieldText(Program().header.name), "second");
}

TEST_F(EditFileTest, AnUndoneLoadGivesBackTheProgramBefore)
{
    SetProgram("XY", 1);
    Save("other");
    SetProgram("ABC", 1);
    const auto before = std::make_unique<ProgramRecord>(Program());
    editor->Record(QStringLiteral("读入程序"), CScriptEditor::ProgramPart,
                   [this] { return program->Load("other"); });
    // A program just loaded equals its file, so the mark moves to the state after the load. That
    // is why undoing the load counts as unsaved, although SetProgram put ABC in place without
    // unsaved edits.
    editor->MarkSaved(CScriptEditor::ProgramPart);
    EXPECT_EQ(Names(Program()), "XY");
    EXPECT_FALSE(program->Unsaved());
    editor->Stack().undo();
    EXPECT_TRUE(SameBytes(Program(), *before));
    EXPECT_TRUE(program->Unsaved()) << "not what the file last loaded holds";
    // A load that fails leaves no step.
    EXPECT_THROW(editor->Record(QStringLiteral("读入程序"), CScriptEditor::ProgramPart,
                                [this] { return program->Load("missing"); }),
                 ScriptFileError);
    // The undone load can still be redone, which gives index 0 and count 1. A step pushed by the
    // failed load would have replaced it and moved the index to 1, while the count alone would
    // look the same.
    EXPECT_EQ(editor->Stack().index(), 0);
    EXPECT_EQ(editor->Stack().count(), 1);
}

}  // namespace
