// The console's encoder against the car's decoder: what one writes, the other reads back.
// (No Qt in this file: the script records have a field that Qt's keywords would swallow.)
#include <gtest/gtest.h>

#include "car/decoder.h"
#include "link/frame.h"
#include "script/commandlist.h"

namespace route {
// Has to stand in the namespace of `Step`, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const Step& s, std::ostream* os)
{
    *os << s.code << "/" << s.durationMs;
}
}  // namespace route

namespace {

using route::Step;

car::DecodedFrame DecodeWhole(const ByteArray& bytes)
{
    car::FrameDecoder decoder;
    std::optional<car::DecodedFrame> frame;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto f = decoder.Feed(bytes[i]);
        // The frame has to come out with its last byte, neither earlier nor later: for 10 bytes,
        // at i = 9.
        EXPECT_EQ(f.has_value(), i + 1 == bytes.size()) << "byte " << i;
        if (f)
            frame = std::move(f);
    }
    EXPECT_TRUE(frame.has_value());
    // After a failed expectation the callers still get an object to look at, where dereferencing
    // an empty optional would be undefined.
    return frame.value_or(car::DecodedFrame{car::FrameStatus::BadLength, {}, {}, 0, 0});
}

class ConsoleGroupRoundTrip : public ::testing::TestWithParam<std::vector<Step>> {};

TEST_P(ConsoleGroupRoundTrip, ComposedGroupDecodesToTheSameSteps)
{
    const std::vector<Step>& steps = GetParam();
    CSingleCommand single;
    CGroupList group;
    for (const Step& s : steps) {
        single.Compose(s.code, s.durationMs);
        // `single` is given no link to `group`, so the steps reach it through state the two
        // classes share. They have to be added before `PrepareRun`, which in turn comes before
        // building the frame.
        ASSERT_FALSE(single.AddToGroup().empty());
    }
    group.PrepareRun();
    ByteArray frame;
    ASSERT_TRUE(group.BuildFrame(frame));
    const car::DecodedFrame decoded = DecodeWhole(frame);
    EXPECT_TRUE(decoded.Ok()) << car::StatusText(decoded);
    EXPECT_EQ(decoded.steps, steps);
    EXPECT_EQ(decoded.bytes, frame);
}

// Twelve steps, the most a group holds. The durations cross the byte border, 255 = 0x00FF to 256 =
// 0x0100, which would expose swapped or lost bytes, and end at 65535, the largest 16-bit value.
std::vector<Step> AllDirections()
{
    std::vector<Step> steps;
    const std::uint16_t codes[] = {5, 1, 9, 4, 8, 6, 2, 10, 0, 1, 2, 10};
    const std::uint16_t ms[] = {1, 100, 255, 256, 500, 1000, 4464, 9999, 30000, 65531, 65534, 65535};
    for (int i = 0; i < 12; ++i)
        steps.push_back({codes[i], ms[i]});
    return steps;
}

// Test names come from the list lengths 1, 2 and 12. GoogleTest wants unique names, so another
// list needs another length.
INSTANTIATE_TEST_SUITE_P(Groups, ConsoleGroupRoundTrip,
                         ::testing::Values(std::vector<Step>{{1, 500}},
                                           std::vector<Step>{{10, 100}, {5, 65535}}, AllDirections()),
                         [](const auto& info) { return std::to_string(info.param.size()) + "Steps"; });

TEST(ConsoleRoundTrip, InterfaceTestFrame)
{
    CSingleCommand single;
    single.LoadInterfaceTest();
    ByteArray frame;
    ASSERT_TRUE(single.BuildFrame(frame));
    const car::DecodedFrame decoded = DecodeWhole(frame);
    EXPECT_TRUE(decoded.Ok());
    ASSERT_EQ(decoded.steps.size(), 8u);
    // One step for each bit of the low byte: codes 1, 2, 4 and so on up to 128.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(decoded.steps[k], (Step{static_cast<std::uint16_t>(1 << k), 1000}));
}

TEST(ConsoleRoundTrip, AbortAndRepeatFrames)
{
    const car::DecodedFrame abort = DecodeWhole(AbortFrame());
    EXPECT_TRUE(abort.Ok());
    // To the decoder a control frame is an ordinary frame of one step, with the code's top bit set
    // and a duration of 0.
    EXPECT_EQ(abort.steps, (std::vector<Step>{{0x8001, 0}}));
    const car::DecodedFrame repeat = DecodeWhole(RepeatFrame());
    EXPECT_TRUE(repeat.Ok());
    EXPECT_EQ(repeat.steps, (std::vector<Step>{{0x8002, 0}}));
}

}  // namespace
