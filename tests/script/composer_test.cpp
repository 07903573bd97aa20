/*
 * Checks how a code and a duration become the current command in the store, and what adding that
 * command then does. Compose fills text, code and duration; AddToGroup and AddToProgram take the
 * command from there, so each test composes first.
 */
#include "tests/support/script_fixture.h"

struct ComposeRow {
    std::uint16_t code, ms;
    const char* text;
};

void PrintTo(const ComposeRow& r, std::ostream* os)
{
    *os << "code " << r.code << " " << r.ms << " ms";
}

class ComposeTest : public ScriptTest, public ::testing::WithParamInterface<ComposeRow> {};

TEST_P(ComposeTest, BuildsTextCodeAndDuration)
{
    const ComposeRow& r = GetParam();
    const std::string expected = Gbk(r.text);
    EXPECT_EQ(single->Compose(r.code, r.ms), expected);
    EXPECT_EQ(FieldText(store().currentCommand.text), expected);
    EXPECT_EQ(store().currentCommand.code, r.code);
    EXPECT_EQ(store().currentCommand.durationMs, r.ms);
}

// Code 3 has no direction word, so its text begins with the space.
INSTANTIATE_TEST_SUITE_P(
    Pad, ComposeTest,
    ::testing::Values(ComposeRow{1, 500, "向前 500 毫秒"}, ComposeRow{10, 100, "右后 100 毫秒"},
                      ComposeRow{5, 1, "左前 1 毫秒"}, ComposeRow{9, 20, "右前 20 毫秒"},
                      ComposeRow{4, 7, "向左 7 毫秒"}, ComposeRow{6, 65535, "左后 65535 毫秒"},
                      ComposeRow{8, 300, "向右 300 毫秒"}, ComposeRow{2, 0, "向后 0 毫秒"},
                      ComposeRow{0, 42, "停止 42 毫秒"}, ComposeRow{3, 42, " 42 毫秒"}));

using ComposerTest = ScriptTest;

TEST_F(ComposerTest, LongestTextIsFifteenBytes)
{
    // In GBK: 4 bytes of direction, a space, 5 digits, a space and 4 bytes of unit.
    EXPECT_EQ(single->Compose(1, 65535).size(), 15u);
}

TEST_F(ComposerTest, ShorterTextLeavesTheEarlierTailBehindItsNul)
{
    single->Compose(1, 65535);
    // A copy, because the next Compose writes into this same record; `after` can be a reference.
    const CommandRecord before = store().currentCommand;
    single->Compose(1, 1);
    const CommandRecord& after = store().currentCommand;
    EXPECT_EQ(after.text[11], '\0');  // "向前 1 毫秒" is 11 bytes
    EXPECT_EQ(0, std::memcmp(after.text + 12, before.text + 12, 4)) << "bytes 12..15 keep the old text";
    // The tail travels with the command into the group.
    single->AddToGroup();
    EXPECT_EQ(0, std::memcmp(store().workGroup.slots[0].text, after.text, kTextField));
}

TEST_F(ComposerTest, ZeroDurationIsNoCommand)
{
    // Composing 0 ms is allowed; it is the adding that is refused, reported by an empty string.
    single->Compose(1, 0);
    EXPECT_EQ(single->AddToGroup(), "");
    EXPECT_EQ(single->AddToProgram(), "");
    EXPECT_EQ(store().workGroup.header.count, 0u);
    EXPECT_EQ(store().program.header.count, 0u);
    EXPECT_EQ(store().groupCursor, -1);
}
