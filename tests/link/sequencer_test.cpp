// The run sequencer: what the list side of each test leaves, byte for byte, in the run
// buffer, and a program run over its own copy of the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "script/programrun.h"
#include "tests/support/script_fixture.h"

namespace {

// The list side of tests: what each leaves in the run buffer.
enum class Step { TestCommand, TestGroup, InterfaceTest };

// What the run buffer must hold after a step, built from the buffer before it.
enum class Buffer {
    WorkGroup,      // all 468 bytes of the working group
    Command,        // name <- command text (31 bytes), slot 0 <- command, count 1; rest as before
    InterfaceTest,  // slots 0..7 code 1<<k, 1000 ms, count 8; texts and name as before
    CountZero,      // only the count set to 0
};

struct Expect {
    Step step;
    Buffer buffer;
};

struct Scenario {
    const char* name;
    std::uint16_t commandMs;  // duration of the current command (0: no command)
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
        MakeProgram(store().program, 1, 3, {});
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

    void Run(Step step)
    {
        switch (step) {
        case Step::TestCommand:
            single->PrepareRun();
            break;
        case Step::TestGroup:
            group->PrepareRun();
            break;
        case Step::InterfaceTest:
            single->LoadInterfaceTest();
            break;
        }
    }

    GroupRecord Expected(const GroupRecord& before, const Expect& e)
    {
        GroupRecord want = before;
        switch (e.buffer) {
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
        }
        return want;
    }

    std::filesystem::path dir;
};

const char* StepName(Step s)
{
    static const char* names[] = {"TestCommand", "TestGroup", "InterfaceTest"};
    return names[static_cast<int>(s)];
}

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from SequencerTest.
class SequencerSteps : public SequencerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SequencerSteps, RunBufferAfterEachStep)
{
    const Scenario& s = GetParam();
    SetUpScenario(s);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const Expect& e = s.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " " + StepName(e.step));
        const GroupRecord before = store().runBuffer;
        Run(e.step);
        const GroupRecord want = Expected(before, e);
        EXPECT_EQ(0, std::memcmp(&store().runBuffer, &want, sizeof want))
            << "run buffer count " << store().runBuffer.header.count << ", expected " << want.header.count;
    }
}

using B = Buffer;
using S = Step;

INSTANTIATE_TEST_SUITE_P(
    Tests, SequencerSteps,
    ::testing::Values(
        Scenario{"CommandTest", 500, 2, {{S::TestCommand, B::Command}}},
        Scenario{
            "CommandWithoutDurationOnlyEmptiesTheBuffer",
            0,
            2,
            {{S::TestCommand, B::CountZero}, {S::TestGroup, B::WorkGroup}, {S::TestCommand, B::CountZero}}},
        Scenario{"GroupTestTakesTheWholeRecordWhateverItsCount", 500, 0, {{S::TestGroup, B::WorkGroup}}},
        Scenario{"InterfaceTestKeepsTheTextsAndTheName",
                 500,
                 4,
                 {{S::TestGroup, B::WorkGroup},
                  {S::InterfaceTest, B::InterfaceTest},
                  {S::TestCommand, B::Command},
                  {S::InterfaceTest, B::InterfaceTest}}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A program run: where it starts, each advance on an acknowledgement, and its end. `frames`
// lists the slots sent, in order; the run is over after the last.
struct RunCase {
    const char* name;
    int groups;
    std::vector<int> emptySlots;
    int first;
    std::vector<int> frames;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramRuns : public SequencerTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ProgramRuns, SendTheirGroupsInOrderAndEnd)
{
    const RunCase& c = GetParam();
    MakeProgram(store().program, 1, c.groups, c.emptySlots);
    CProgramRun run;
    EXPECT_EQ(CProgramRun::Starts(store().program, c.first), !c.frames.empty());
    std::vector<int> sent;
    for (bool more = run.Start(store().program, c.first); more; more = run.Advance()) {
        ASSERT_TRUE(run.Running());
        ByteArray frame;
        ASSERT_TRUE(run.BuildFrame(frame));
        const GroupRecord& g = store().program.slots[run.Index()];
        ByteArray want;
        EncodeFrame(g.slots, g.header.count, want);
        EXPECT_EQ(frame, want) << "slot " << run.Index();
        sent.push_back(run.Index());
        EXPECT_EQ(run.HasNext(), sent.size() < c.frames.size()) << "slot " << run.Index();
        ASSERT_LE(sent.size(), 100u);
    }
    EXPECT_EQ(sent, c.frames);
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(run.Advance()) << "an ended run stays ended";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramRuns,
    ::testing::Values(RunCase{"ThreeGroups", 3, {}, 0, {0, 1, 2}}, RunCase{"FromTheSecond", 3, {}, 1, {1, 2}},
                      RunCase{"FromTheLast", 3, {}, 2, {2}}, RunCase{"PastTheLast", 3, {}, 3, {}},
                      // An empty program sends nothing, whatever slot 0 still holds.
                      RunCase{"NoGroups", 0, {}, 0, {}},
                      // A group with no commands (only a file can bring one) ends the run there.
                      RunCase{"AnEmptyGroupEndsTheRun", 4, {2}, 0, {0, 1}},
                      RunCase{"AnEmptyFirstGroupSendsNothing", 3, {0}, 0, {}},
                      RunCase{"AllHundred", 100, {}, 98, {98, 99}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The run sends the program as it stood at its start: what is edited or loaded meanwhile
// is for the next run.
TEST_F(SequencerTest, ARunKeepsItsOwnCopyOfTheProgram)
{
    MakeProgram(store().program, 1, 4, {});
    const auto started = std::make_unique<ProgramRecord>(store().program);
    CProgramRun run;
    ASSERT_TRUE(run.Start(store().program, 0));
    ASSERT_TRUE(run.Advance());  // group 2 on the car

    store().programCursor = 1;
    ASSERT_NE(program->Delete(), "");               // group 2 deleted while it runs
    ASSERT_NE(program->Load(WriteProgramB()), "");  // then another program loaded

    std::vector<int> sent = {0, 1};
    while (run.Advance())
        sent.push_back(run.Index());
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(0, std::memcmp(&run.Program(), started.get(), sizeof(ProgramRecord)));
    EXPECT_EQ(run.Groups(), 4);
}

// A program whose groups were deleted one by one still holds a group in slot 0; the
// operator deleted it, so it must not go out.
TEST_F(SequencerTest, DeletedProgramSendsNothing)
{
    MakeProgram(store().program, 1, 2, {});
    store().programCursor = 0;
    ASSERT_NE(program->Delete(), "");
    program->Delete();
    ASSERT_EQ(store().program.header.count, 0u);
    ASSERT_GT(store().program.slots[0].header.count, 0u);

    CProgramRun run;
    EXPECT_FALSE(run.Start(store().program, 0));
    EXPECT_FALSE(run.Running());
    ByteArray frame{1, 2, 3};
    EXPECT_FALSE(run.BuildFrame(frame));
    EXPECT_EQ(frame, (ByteArray{1, 2, 3}));
}

// Damaged counts (only a file could bring them, and loading refuses such files) never take
// a run past the hundredth slot.
TEST_F(SequencerTest, ProgramCountAbove100RunsAtMost100Groups)
{
    for (std::uint32_t count : {101u, 150u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        std::memset(&store(), 0, sizeof store());
        MakeProgram(store().program, 1, 0, {});
        store().program.header.count = count;
        CProgramRun run;
        ASSERT_TRUE(run.Start(store().program, 0));
        EXPECT_EQ(run.Groups(), 100);
        int sent = 1;
        while (run.Advance()) {
            ASSERT_LT(run.Index(), kProgramSlots);
            ++sent;
            ASSERT_LE(sent, 100);
        }
        EXPECT_EQ(sent, 100);
        EXPECT_EQ(run.Index(), 99);
        EXPECT_FALSE(run.Start(store().program, 100)) << "no slot past the hundredth";
    }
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
    CProgramRun run;
    run.Start(store().program, 0);
    for (int i = 0; i < c.acks; ++i)
        run.Advance();
    EXPECT_EQ(run.Status(), Gbk(c.expected));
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
    std::memset(store().program.slots[0].header.name, 'x', kTextField);  // no NUL in 31 bytes
    CProgramRun run;
    run.Start(store().program, 0);
    EXPECT_EQ(run.Status(), Gbk("正在执行第 1 项：") + std::string(kTextField, 'x'));
}

}  // namespace
