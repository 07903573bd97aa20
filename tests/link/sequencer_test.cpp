// The run sequencer's list side: what each step leaves in running, remaining, runIndex
// and, byte for byte, in the run buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/script_fixture.h"

namespace {

// Drives the program, group and single-command lists against records filled with known byte
// patterns. For each table row it saves the run buffer, performs one step, then compares the run
// state and the whole buffer with a copy edited to show what that step may change. The lists share
// one run state and one buffer in the store, while runIndex sits in the program list object.
// PrepareRun on the program list starts a run when idle and moves a running one on, so the order
// of steps decides what a call means.
enum class Step { Execute, Ack, TestCommand, TestGroup, InterfaceTest, LoadProgramB };

// What the run buffer must hold after a step, built from the buffer before it.
enum class Buffer {
    ProgramSlot,    // all 468 bytes of program slot `slot`
    WorkGroup,      // all 468 bytes of the working group
    Command,        // name <- command text (31 bytes), slot 0 <- command, count 1; rest as before
    InterfaceTest,  // slots 0..7 code 1<<k, 1000 ms, count 8; texts and name as before
    CountZero,      // only the count set to 0
    Unchanged,
};

struct Expect {
    Step step;
    bool running;
    std::int32_t remaining;
    // Stays on the last slot sent when a run ends, so three groups finish at 2, not 3. Command and
    // group tests leave it where it was; the start of a program run puts it back to 0.
    std::int32_t runIndex;
    Buffer buffer;
    int slot = 0;
};

struct Scenario {
    const char* name;
    int programGroups;                   // groups in the program (slots above the count hold other groups)
    // Such a group is still copied and counted, but the scenarios then move on with Execute
    // instead of Ack. With slot 1 of three empty, that Execute takes remaining from 2 to 1 and
    // runIndex from 1 to 2.
    std::vector<int> emptyProgramSlots;  // program slots that hold a group of no commands
    std::uint16_t commandMs;             // duration of the current command (0: no command)
    // With 0 here a group test still sets running and a remaining of 1, so the next Execute only
    // ends that run and another one is needed to start the program.
    int workGroupCommands;
    std::vector<Expect> steps;
};

// Fills a record with a pattern unique to `seed`, so every byte of a copy is checked.
template <class Record>
void Pattern(Record& r, int seed)
{
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    // The sum is cut to 8 bits: seed 7 gives 218 at byte 0, 225 at byte 1 and 260 - 256 = 4 at
    // byte 6. The step of 7 is odd, so a value returns only after 256 bytes, which exposes a
    // shifted copy. Seeds that differ by 256 would give equal patterns.
    for (std::size_t i = 0; i < sizeof r; ++i)
        bytes[i] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
}

void MakeGroup(GroupRecord& g, int seed, std::uint32_t commands, const std::string& name)
{
    // The pattern comes first because it overwrites the whole record, count and name included.
    Pattern(g, seed);
    g.header.count = commands;
    SetFieldText(g.header.name, name);
}

void MakeProgram(ProgramRecord& p, int seed, int groups, const std::vector<int>& emptySlots)
{
    Pattern(p.header, seed);
    p.header.count = static_cast<std::uint32_t>(groups);
    // All slots are filled whatever `groups` says, so a run that ignored the count would find
    // something to send. The command count cycles from 1 to 12: slot 11 gets 12, slot 12 gets 1
    // again. With seed 1, slot 5 takes pattern seed 1005 and the name P1G5.
    for (int i = 0; i < kProgramSlots; ++i)
        MakeGroup(p.slots[i], seed * 1000 + i, 1 + i % 12,
                  "P" + std::to_string(seed) + "G" + std::to_string(i));
    for (int i : emptySlots)
        p.slots[i].header.count = 0;
}

class SequencerTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("korvala-seq-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterised test holds a slash, so the path can have two levels to
        // create, not one.
        std::filesystem::create_directories(dir);
        Pattern(store().runBuffer, 7);  // whatever an earlier run left behind
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void SetUpScenario(const Scenario& s)
    {
        MakeProgram(store().program, 1, s.programGroups, s.emptyProgramSlots);
        // Pattern has to run before the text and the duration are set, or it would overwrite them.
        Pattern(store().currentCommand, 3);
        SetFieldText(store().currentCommand.text, "CMD");
        store().currentCommand.durationMs = s.commandMs;
        MakeGroup(store().workGroup, 5, static_cast<std::uint32_t>(s.workGroupCommands), "WORK");
    }

    // Program B, five groups, written where a load during the run will find it.
    std::string WriteProgramB()
    {
        auto b = std::make_unique<ProgramRecord>();
        MakeProgram(*b, 2, 5, {});
        const std::string base = (dir / "B").string();
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before Load reads it. Load is given the base name without .rmc.
        std::ofstream(base + ".rmc", std::ios::binary)
            .write(reinterpret_cast<const char*>(b.get()), sizeof *b);
        return base;
    }

    // Execute and Ack make the same call; what it does depends on whether a run is active. After a
    // command or group test the Ack reaches a list that did not start the run, which works because
    // running and remaining are shared.
    void Run(Step step)
    {
        switch (step) {
        case Step::Execute:
        case Step::Ack:  // an acknowledgement always goes to the program list
            program->PrepareRun();
            break;
        case Step::TestCommand:
            single->PrepareRun();
            break;
        case Step::TestGroup:
            group->PrepareRun();
            break;
        case Step::InterfaceTest:
            single->LoadInterfaceTest();
            break;
        case Step::LoadProgramB:
            // A failed ASSERT leaves only Run, so the state checks of that row still follow.
            ASSERT_NE(program->Load(WriteProgramB()), "");
            break;
        }
    }

    // Must be called after the step: ProgramSlot reads the program as it stands then, so after a
    // load during a run the wanted slot is that of program B. Starting from `before` means that
    // bytes the step should leave alone are compared too.
    GroupRecord Expected(const GroupRecord& before, const Expect& e)
    {
        GroupRecord want = before;
        switch (e.buffer) {
        case Buffer::ProgramSlot:
            want = store().program.slots[e.slot];
            break;
        case Buffer::WorkGroup:
            want = store().workGroup;
            break;
        case Buffer::Command:
            std::memcpy(want.header.name, store().currentCommand.text, kTextField);
            want.slots[0] = store().currentCommand;
            want.header.count = 1;
            break;
        case Buffer::InterfaceTest:
            for (int k = 0; k < 8; ++k) {
                want.slots[k].code = static_cast<std::uint16_t>(1 << k);
                want.slots[k].durationMs = 1000;
            }
            want.header.count = 8;
            break;
        case Buffer::CountZero:
            want.header.count = 0;
            break;
        case Buffer::Unchanged:
            break;
        }
        return want;
    }

    std::filesystem::path dir;
};

const char* StepName(Step s)
{
    // Indexed by the enumerator's value, so the order must match Step.
    static const char* names[] = {"Execute",   "Ack",           "TestCommand",
                                  "TestGroup", "InterfaceTest", "LoadProgramB"};
    return names[static_cast<int>(s)];
}

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from SequencerTest.
class SequencerSteps : public SequencerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SequencerSteps, StateAndRunBufferAfterEachStep)
{
    const Scenario& s = GetParam();
    SetUpScenario(s);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const Expect& e = s.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " " + StepName(e.step));
        const GroupRecord before = store().runBuffer;
        Run(e.step);
        EXPECT_EQ(store().running, e.running);
        EXPECT_EQ(store().remaining, e.remaining);
        EXPECT_EQ(program->runIndex, e.runIndex);
        const GroupRecord want = Expected(before, e);
        EXPECT_EQ(0, std::memcmp(&store().runBuffer, &want, sizeof want))
            << "run buffer count " << store().runBuffer.header.count << ", expected " << want.header.count;
    }
}

using B = Buffer;
using S = Step;

// A row reads step, running, remaining, runIndex, buffer and, for ProgramSlot, the slot. In the
// load scenario 2 groups remain after one acknowledgement; loading the five-group program B
// changes neither that nor runIndex 1, so the run sends B's slot 2 and ends without reaching slots
// 3 and 4. A command with no duration during a run empties the buffer but keeps remaining at 3,
// and the next Ack moves on to slot 1. Scenario names become test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Runs, SequencerSteps,
    ::testing::Values(
        Scenario{"ThreeGroupsRunToTheEndAndStartAfresh",
                 3,
                 {},
                 500,
                 2,
                 {{S::Execute, true, 3, 0, B::ProgramSlot, 0},
                  {S::Ack, true, 2, 1, B::ProgramSlot, 1},
                  {S::Ack, true, 1, 2, B::ProgramSlot, 2},
                  {S::Ack, false, 0, 2, B::CountZero},
                  {S::Execute, true, 3, 0, B::ProgramSlot, 0}}},
        Scenario{"CommandTestEndsWithItsAck",
                 3,
                 {},
                 500,
                 2,
                 {{S::TestCommand, true, 1, 0, B::Command}, {S::Ack, false, 0, 0, B::CountZero}}},
        Scenario{"CommandWithoutDurationOnlyEmptiesTheBuffer",
                 3,
                 {},
                 0,
                 2,
                 {{S::TestCommand, false, 0, 0, B::CountZero},
                  {S::Execute, true, 3, 0, B::ProgramSlot, 0},
                  {S::TestCommand, true, 3, 0, B::CountZero},
                  {S::Ack, true, 2, 1, B::ProgramSlot, 1}}},
        Scenario{"GroupTestEndsWithItsAck",
                 3,
                 {},
                 500,
                 4,
                 {{S::TestGroup, true, 1, 0, B::WorkGroup}, {S::Ack, false, 0, 0, B::CountZero}}},
        Scenario{"AckWhileIdleStartsAProgramRun",
                 3,
                 {},
                 500,
                 2,
                 {{S::InterfaceTest, false, 0, 0, B::InterfaceTest},
                  {S::Ack, true, 3, 0, B::ProgramSlot, 0},
                  {S::Ack, true, 2, 1, B::ProgramSlot, 1}}},
        Scenario{"InterfaceTestDuringARunChangesNoRunState",
                 3,
                 {},
                 500,
                 2,
                 {{S::Execute, true, 3, 0, B::ProgramSlot, 0},
                  {S::InterfaceTest, true, 3, 0, B::InterfaceTest},
                  {S::Ack, true, 2, 1, B::ProgramSlot, 1}}},
        Scenario{"GroupTestTakesOverARun",
                 3,
                 {},
                 500,
                 2,
                 {{S::Execute, true, 3, 0, B::ProgramSlot, 0},
                  {S::Ack, true, 2, 1, B::ProgramSlot, 1},
                  {S::TestGroup, true, 1, 1, B::WorkGroup},
                  {S::Ack, false, 0, 1, B::CountZero}}},
        Scenario{"CommandTestTakesOverARun",
                 5,
                 {},
                 500,
                 2,
                 {{S::Execute, true, 5, 0, B::ProgramSlot, 0},
                  {S::TestCommand, true, 1, 0, B::Command},
                  {S::Ack, false, 0, 0, B::CountZero}}},
        // An empty program sends nothing and leaves the run idle, whatever slot 0 still holds.
        Scenario{"ProgramThatNeverHeldAGroupStaysIdle",
                 0,
                 {0},
                 500,
                 2,
                 {{S::Execute, false, 0, 0, B::CountZero}, {S::Execute, false, 0, 0, B::CountZero}}},
        Scenario{"ProgramWithNoGroupsLeftSendsNotEvenItsOldSlot0",
                 0,
                 {},
                 500,
                 2,
                 {{S::Execute, false, 0, 0, B::CountZero}, {S::Ack, false, 0, 0, B::CountZero}}},
        Scenario{"EmptyGroupOfNoCommandsAsTestHaltsTheNextExecute",
                 3,
                 {},
                 500,
                 0,
                 {{S::TestGroup, true, 1, 0, B::WorkGroup},
                  {S::Execute, false, 0, 0, B::CountZero},
                  {S::Execute, true, 3, 0, B::ProgramSlot, 0}}},
        Scenario{"EmptyGroupInsideTheProgramHaltsTheRun",
                 3,
                 {1},
                 500,
                 2,
                 {{S::Execute, true, 3, 0, B::ProgramSlot, 0},
                  {S::Ack, true, 2, 1, B::ProgramSlot, 1},
                  {S::Execute, true, 1, 2, B::ProgramSlot, 2},
                  {S::Ack, false, 0, 2, B::CountZero}}},
        Scenario{"EmptyLastGroupLeavesOnlyTheEndToTheNextExecute",
                 2,
                 {1},
                 500,
                 2,
                 {{S::Execute, true, 2, 0, B::ProgramSlot, 0},
                  {S::Ack, true, 1, 1, B::ProgramSlot, 1},
                  {S::Execute, false, 0, 1, B::CountZero},
                  {S::Execute, true, 2, 0, B::ProgramSlot, 0}}},
        Scenario{"LoadDuringARunSendsTheNewProgramFromTheNextSlot",
                 3,
                 {},
                 500,
                 2,
                 {{S::Execute, true, 3, 0, B::ProgramSlot, 0},
                  {S::Ack, true, 2, 1, B::ProgramSlot, 1},
                  {S::LoadProgramB, true, 2, 1, B::Unchanged},
                  {S::Ack, true, 1, 2, B::ProgramSlot, 2},
                  {S::Ack, false, 0, 2, B::CountZero}}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A program whose groups were deleted one by one still holds a group in slot 0; the
// operator deleted it, so it must not go out.
TEST_F(SequencerTest, DeletedProgramSendsNothing)
{
    MakeProgram(store().program, 1, 2, {});
    store().programCursor = 0;
    ASSERT_NE(program->Delete(), "");
    program->Delete();
    // These two checks establish the case under test, a program count of 0 over a filled slot 0.
    // An empty slot 0 would let the test pass without proving anything.
    ASSERT_EQ(store().program.header.count, 0u);
    ASSERT_GT(store().program.slots[0].header.count, 0u);

    program->PrepareRun();
    EXPECT_FALSE(store().running);
    EXPECT_EQ(store().runBuffer.header.count, 0u);
    ByteArray frame{1, 2, 3};
    EXPECT_FALSE(program->BuildFrame(frame));
    EXPECT_EQ(frame, (ByteArray{1, 2, 3}));
}

// Damaged counts (only a file could bring them, and loading refuses such files) never take
// a run past the hundredth slot.
TEST_F(SequencerTest, ProgramCountAbove100RunsAtMost100Groups)
{
    // The last two values are negative when taken as signed 32-bit numbers, so a limit checked on
    // a signed value could mistake them for an empty program.
    for (std::uint32_t count : {101u, 150u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        // The run of the previous count leaves its state in the store. runIndex lies outside it
        // and goes back to 0 when the next run starts.
        std::memset(&store(), 0, sizeof store());
        MakeProgram(store().program, 1, 0, {});
        store().program.header.count = count;
        program->PrepareRun();
        EXPECT_EQ(store().remaining, 100);
        // The first PrepareRun has already put slot 0 in the buffer, so counting starts at 1. The
        // loop adds slots 1 to 99, and the call that clears running is not counted.
        int sent = 1;
        while (store().running) {
            program->PrepareRun();
            if (store().running) {
                ASSERT_LT(program->runIndex, kProgramSlots);
                ASSERT_EQ(0, std::memcmp(&store().runBuffer, &store().program.slots[program->runIndex],
                                         sizeof(GroupRecord)));
                ++sent;
            }
            ASSERT_LE(sent, 100);
        }
        EXPECT_EQ(sent, 100);
        EXPECT_EQ(program->runIndex, 99);
    }
}

TEST_F(SequencerTest, RunIndexAtTheLastSlotEndsTheRunInsteadOfReadingPastIt)
{
    MakeProgram(store().program, 1, 100, {});
    // Sets by hand a state that a normal run does not reach: at slot 99 of 100 groups 1 should
    // remain, not 5. The call must stop because of the index, since remaining alone would allow
    // slot 100.
    store().running = true;
    store().remaining = 5;
    program->runIndex = kProgramSlots - 1;
    const GroupRecord before = store().runBuffer;
    program->PrepareRun();
    EXPECT_FALSE(store().running);
    EXPECT_EQ(store().runBuffer.header.count, 0u);
    EXPECT_EQ(0, std::memcmp(store().runBuffer.slots, before.slots, sizeof before.slots));
}

TEST_F(SequencerTest, CommandTestKeepsTheBufferNamesReservedByte)
{
    Pattern(store().currentCommand, 9);
    store().currentCommand.durationMs = 200;
    store().runBuffer.header.reserved = 0x5C;
    store().currentCommand.reserved = 0xC5;
    single->PrepareRun();
    EXPECT_EQ(store().runBuffer.header.reserved, 0x5C) << "the name copy moves exactly 31 bytes";
    EXPECT_EQ(store().runBuffer.slots[0].reserved, 0xC5) << "the slot copy moves all 36";
    EXPECT_EQ(0, std::memcmp(store().runBuffer.header.name, store().currentCommand.text, kTextField));
}

TEST_F(SequencerTest, InterfaceTestFrameMatchesItsSteps)
{
    single->LoadInterfaceTest();
    ByteArray frame;
    ASSERT_TRUE(single->BuildFrame(frame));
    // Eight commands of 4 bytes make 32, the 0x20 in byte 2, and 6 further bytes make 38. The
    // codes add up to 255 and the durations to 8000, together 0x203F; its 16-bit negation is
    // 0xDFC1, which the last two bytes hold low byte first.
    ASSERT_EQ(frame.size(), 38u);
    EXPECT_EQ(frame[2], 0x20);
    EXPECT_EQ(frame[36], 0xC1);
    EXPECT_EQ(frame[37], 0xDF);
}

struct StatusCase {
    int groups;
    // Also the index of the slot being sent, while the text counts from 1: 9 gives item 10. It
    // must stay below groups, or the run would have ended.
    int acks;
    std::string name;  // UTF-8; stored as GBK
    std::string expected;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.expected;
}

class RunStatusCases : public SequencerTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RunStatusCases, NamesTheSlotBeingSent)
{
    const StatusCase& c = GetParam();
    MakeProgram(store().program, 1, c.groups, {});
    SetFieldText(store().program.slots[c.acks].header.name, Gbk(c.name));
    program->PrepareRun();
    for (int i = 0; i < c.acks; ++i)
        program->PrepareRun();
    EXPECT_EQ(program->RunStatus(), Gbk(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Lines, RunStatusCases,
                         ::testing::Values(StatusCase{3, 0, "前进", "正在执行第 1 项：前进"},
                                           StatusCase{3, 2, "后退组", "正在执行第 3 项：后退组"},
                                           StatusCase{12, 9, "", "正在执行第 10 项："},
                                           StatusCase{100, 99, "最后", "正在执行第 100 项：最后"}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             return "Slot" + std::to_string(info.param.acks);
                         });

TEST_F(SequencerTest, RunStatusReadsNoFurtherThanTheNameField)
{
    MakeProgram(store().program, 1, 2, {});
    // Without a terminator, a read up to the next NUL would run into the bytes behind the field
    // and lengthen the status.
    std::memset(store().program.slots[0].header.name, 'x', kTextField);  // no NUL in 31 bytes
    program->PrepareRun();
    EXPECT_EQ(program->RunStatus(), Gbk("正在执行第 1 项：") + std::string(kTextField, 'x'));
}

TEST_F(SequencerTest, RunStatusOutsideTheProgramNamesNoSlot)
{
    MakeProgram(store().program, 1, 2, {});
    // Valid slots are 0 to 99, so these lie just below, just above and far beyond them. The number
    // is still shown, -1 as 0 and 100 as 101, but no name follows the colon.
    for (std::int32_t index : {-1, 100, 1000}) {
        program->runIndex = index;
        EXPECT_EQ(program->RunStatus(), Gbk("正在执行第 " + std::to_string(index + 1) + " 项："));
    }
}

}  // namespace

namespace {

// Ending a run, as the console does on abort, on a device loss and when nothing is left to
// send: the next acknowledgement finds it idle and the next execute starts afresh.
TEST_F(SequencerTest, EndRunLeavesTheConsoleIdle)
{
    MakeProgram(store().program, 1, 3, {});
    program->PrepareRun();
    program->PrepareRun();
    ASSERT_TRUE(program->Running());
    ASSERT_EQ(program->runIndex, 1);

    single->EndRun();  // any list object ends it: there is one run state
    EXPECT_FALSE(program->Running());
    EXPECT_EQ(store().remaining, 0);

    // Had the run survived, this same call would have moved on to slot 2 instead.
    program->PrepareRun();
    EXPECT_TRUE(program->Running());
    EXPECT_EQ(program->runIndex, 0) << "starts from slot 0 again";
    EXPECT_EQ(store().remaining, 3);
    EXPECT_EQ(0, std::memcmp(&store().runBuffer, &store().program.slots[0], sizeof(GroupRecord)));
}

}  // namespace
