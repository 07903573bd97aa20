/*
 * Drives BuildFrame from the shared run buffer and pins the bytes it produces. A row's steps go
 * through Fill into the store, BuildFrame encodes them, and the test checks header, length,
 * checksum and, where the row spells them out, the complete bytes. Further tests cover step counts
 * that must yield no frame and the two constant control frames.
 */
#include <vector>

#include "link/frame.h"
#include "tests/support/script_fixture.h"

namespace {

struct Step {
    std::uint16_t code, ms;
};

struct FrameRow {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::uint8_t> expected;  // empty: only size/length/checksum below are checked
    std::size_t size;
    std::uint8_t length;
    std::uint16_t checksum;
};

void PrintTo(const FrameRow& r, std::ostream* os)
{
    *os << r.name;
}

std::vector<Step> InterfaceSteps()
{
    std::vector<Step> s;
    for (int k = 0; k < 8; ++k)
        s.push_back({static_cast<std::uint16_t>(1u << k), 1000});
    return s;
}

std::vector<Step> FullGroup()
{
    std::vector<Step> s;
    // Codes run 0 to 10 and then 0 again, sum 55; durations run 100 to 1200, sum 7800. The
    // FullGroup row derives its checksum from these two sums.
    for (int k = 0; k < 12; ++k)
        s.push_back({static_cast<std::uint16_t>(k % 11), static_cast<std::uint16_t>(100 * (k + 1))});
    return s;
}

class FrameTest : public ScriptTest, public ::testing::WithParamInterface<FrameRow> {
protected:
    void Fill(const std::vector<Step>& steps)
    {
        store().runBuffer.header.count = static_cast<std::uint32_t>(steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            store().runBuffer.slots[i].code = steps[i].code;
            store().runBuffer.slots[i].durationMs = steps[i].ms;
        }
    }
};

TEST_P(FrameTest, EncodesRunBuffer)
{
    const FrameRow& r = GetParam();
    Fill(r.steps);
    // Starts with stale bytes, so an encoder that appended instead of replacing would fail the
    // size check.
    ByteArray frame{9, 9, 9};
    ASSERT_TRUE(single->BuildFrame(frame));
    if (!r.expected.empty()) {
        EXPECT_EQ(frame, r.expected);
    }
    ASSERT_EQ(frame.size(), r.size);
    EXPECT_EQ(frame[0], 0x55);
    EXPECT_EQ(frame[1], 0xAA);
    EXPECT_EQ(frame[2], r.length);
    EXPECT_EQ(frame[3], 0);
    // The checksum is stored low byte first. For OneStepForward the words are 1 + 500 = 0x01F5,
    // and 0x10000 - 0x01F5 = 0xFE0B, sent as 0B FE.
    EXPECT_EQ(frame[r.size - 2] | (frame[r.size - 1] << 8), r.checksum);
    // A receiver summing every 16-bit word after the header gets 0.
    unsigned sum = 0;
    for (std::size_t i = 4; i < r.size; i += 2)
        sum += frame[i] | (frame[i + 1] << 8);
    EXPECT_EQ(sum & 0xFFFF, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameRow{"OneStepForward",
                 {{1, 500}},
                 {0x55, 0xAA, 0x04, 0x00, 0x01, 0x00, 0xF4, 0x01, 0x0B, 0xFE},
                 10,
                 0x04,
                 0xFE0B},
        FrameRow{"InterfaceTest", InterfaceSteps(), {}, 38, 0x20, 0xDFC1},
        FrameRow{"FullGroup", FullGroup(), {}, 54, 0x30, static_cast<std::uint16_t>(0x10000 - (55 + 7800))},
        FrameRow{"ZeroSum", {{0, 0}}, {0x55, 0xAA, 0x04, 0x00, 0, 0, 0, 0, 0, 0}, 10, 0x04, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, NothingToSendLeavesTheFrameAlone)
{
    // Twelve steps still encode in FullGroup, so 13 is the first count past that; 0xFFFFFFFF would
    // turn into -1 in a signed comparison.
    for (std::uint32_t count : {0u, 13u, 0xFFFFFFFFu}) {
        store().runBuffer.header.count = count;
        ByteArray frame{1, 2, 3};
        EXPECT_FALSE(program->BuildFrame(frame)) << count;
        EXPECT_EQ(frame, (ByteArray{1, 2, 3})) << count;
    }
}

TEST(ControlFrames, AreFixed)
{
    // The same checksum rule holds here: 0x8001 + 0x0000 + 0x7FFF = 0x10000, which is 0 in 16
    // bits.
    EXPECT_EQ(AbortFrame(), (ByteArray{0x55, 0xAA, 0x04, 0x00, 0x01, 0x80, 0x00, 0x00, 0xFF, 0x7F}));
    EXPECT_EQ(RepeatFrame(), (ByteArray{0x55, 0xAA, 0x04, 0x00, 0x02, 0x80, 0x00, 0x00, 0xFE, 0x7F}));
}

}  // namespace
