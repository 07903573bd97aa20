/*
 * Checks the plans that say how the car's reply goes out, with and without faults switched on. A
 * planner is built from a set of options and asked for one plan per reply; it counts those calls
 * itself, so their order decides which reply is hit. A plan holds timed chunks of bytes, which the
 * tests inspect one by one or join into a single byte string.
 */
#include <gtest/gtest.h>

#include "car/faults.h"
#include "tests/support/wire.h"

namespace {

using car::FaultOptions;
using car::ReplyPlan;
using wire::Bytes;

Bytes AllBytes(const ReplyPlan& plan)
{
    Bytes all;
    for (const car::Chunk& c : plan.chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

TEST(ReplyPlanner, WithoutFaultsOneWriteOfTheReplyAtOnce)
{
    car::ReplyPlanner planner({});
    for (int n = 1; n <= 3; ++n) {
        const ReplyPlan plan = planner.Next();
        EXPECT_EQ(plan.number, n);
        EXPECT_FALSE(plan.dropped);
        ASSERT_EQ(plan.chunks.size(), 1u);
        EXPECT_EQ(plan.chunks[0].pauseMs, 0);
        EXPECT_EQ(plan.chunks[0].bytes, wire::kReply);
        EXPECT_EQ(plan.note, "");
    }
}

TEST(ReplyPlanner, DropsEveryNth)
{
    FaultOptions o;
    o.dropEvery = 3;
    car::ReplyPlanner planner(o);
    std::vector<bool> dropped;
    for (int n = 1; n <= 7; ++n) {
        const ReplyPlan plan = planner.Next();
        dropped.push_back(plan.dropped);
        // A dropped reply has no chunks at all, so writing out the plan's chunks sends nothing.
        EXPECT_EQ(plan.chunks.empty(), plan.dropped);
    }
    EXPECT_EQ(dropped, (std::vector<bool>{false, false, true, false, false, true, false}));
}

TEST(ReplyPlanner, CorruptsTheChosenByteOfEveryNth)
{
    FaultOptions o;
    o.corruptEvery = 2;
    o.corruptIndex = 2;
    car::ReplyPlanner planner(o);
    EXPECT_EQ(AllBytes(planner.Next()), wire::kReply);
    const ReplyPlan second = planner.Next();
    // The index counts from 0, so in AA 55 02 00 the 0x02 changes and becomes its bitwise
    // complement, 0xFD.
    EXPECT_EQ(AllBytes(second), (Bytes{0xAA, 0x55, 0xFD, 0x00}));
    EXPECT_EQ(second.note, "第 2 字节已改坏");
    EXPECT_EQ(AllBytes(planner.Next()), wire::kReply);
}

TEST(ReplyPlanner, SplitWritesOneByteAtATimeWithPauses)
{
    FaultOptions o;
    o.splitPauseMs = 40;
    o.delayMs = 300;
    car::ReplyPlanner planner(o);
    const ReplyPlan plan = planner.Next();
    ASSERT_EQ(plan.chunks.size(), 4u);
    std::vector<int> pauses;
    for (const car::Chunk& c : plan.chunks) {
        EXPECT_EQ(c.bytes.size(), 1u);
        pauses.push_back(c.pauseMs);
    }
    // The delay stands before the first byte and the split pause before the other three: 300 + 3 *
    // 40 = 420 ms in all.
    EXPECT_EQ(pauses, (std::vector<int>{300, 40, 40, 40}));
    EXPECT_EQ(AllBytes(plan), wire::kReply);
}

TEST(ReplyPlanner, NoiseGoesAheadOfEveryReplyAndNeverHolds0xAA)
{
    FaultOptions o;
    o.noiseBytes = 300;
    car::ReplyPlanner planner(o);
    Bytes previous;
    for (int n = 0; n < 3; ++n) {
        const ReplyPlan plan = planner.Next();
        ASSERT_EQ(plan.chunks.size(), 2u);
        const Bytes& noise = plan.chunks[0].bytes;
        ASSERT_EQ(noise.size(), 300u);
        // 0xAA is the reply's first byte, so noise holding it could be taken for the start of a
        // reply.
        EXPECT_EQ(std::count(noise.begin(), noise.end(), 0xAA), 0);
        EXPECT_NE(noise, previous);
        previous = noise;
        EXPECT_EQ(plan.chunks[1].bytes, wire::kReply);
    }
}

}  // namespace
