// The reply receiver: a StepAck (AA 55 02) counts once a further byte has followed it,
// each is counted once, and no byte of a large batch escapes the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/commevent.h"
#include "link/receiver.h"

namespace {

using Batch = ByteArray;

struct ReceiveCase {
    const char* name;
    int fillerBefore;            // bytes (0x00) fed as one batch first, to place the ring
    std::vector<Batch> batches;  // the batches of one run of OnComm events
    std::vector<int> answers;    // the StepAcks each batch completes
};

// Filler without any StepAck in it, so the position it leaves is the only thing it sets.
Batch Filler(int n)
{
    return Batch(static_cast<std::size_t>(n), 0x11);
}

void PrintTo(const ReceiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReceiverCases : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiverCases, CountsEachAnswerWhereItCompletes)
{
    const ReceiveCase& c = GetParam();
    CReplyReceiver rx;
    for (int left = c.fillerBefore; left > 0; left -= 200)
        ASSERT_FALSE(rx.Feed(Filler(std::min(left, 200))));
    ASSERT_EQ(rx.RxWrite(), static_cast<std::uint8_t>(c.fillerBefore));

    ASSERT_EQ(c.batches.size(), c.answers.size());
    std::uint8_t expectedWrite = rx.RxWrite();
    for (std::size_t i = 0; i < c.batches.size(); ++i) {
        EXPECT_EQ(rx.Feed(c.batches[i]), c.answers[i]) << "batch " << i;
        expectedWrite = static_cast<std::uint8_t>(expectedWrite + c.batches[i].size());
        EXPECT_EQ(rx.RxWrite(), expectedWrite) << "batch " << i;
        EXPECT_EQ(rx.RxRead(), rx.RxWrite()) << "every scan ends on the write position";
    }
}

INSTANTIATE_TEST_SUITE_P(
    StepAck, ReceiverCases,
    ::testing::Values(
        ReceiveCase{"AloneIsNotYetAnAck", 0, {{0xAA, 0x55, 0x02}}, {0}},
        ReceiveCase{"NextByteInLaterBatchCompletesIt", 0, {{0xAA, 0x55, 0x02}, {0x7E}}, {0, 1}},
        ReceiveCase{"WithAFollowingByteInOneBatch", 0, {{0xAA, 0x55, 0x02, 0x00}}, {1}},
        ReceiveCase{"SplitOverThreeEvents", 0, {{0xAA}, {0x55}, {0x02, 0x00}}, {0, 0, 1}},
        ReceiveCase{"SplitOverFourEvents", 0, {{0xAA}, {0x55}, {0x02}, {0x00}}, {0, 0, 0, 1}},
        ReceiveCase{"TwoAcksInOneBatchAreTwoAnswers", 0, {{0xAA, 0x55, 0x02, 0xAA, 0x55, 0x02, 0x01}}, {2}},
        ReceiveCase{
            "AckAlreadyCountedIsNotCountedAgain", 0, {{0xAA, 0x55, 0x02, 0x00}, {0x00}, {0x00}}, {1, 0, 0}},
        ReceiveCase{"EmptyBatchScansNothing", 0, {{0xAA, 0x55, 0x02}, {}, {0x09}}, {0, 0, 1}},
        ReceiveCase{"WrapAt254_255_0", 254, {{0xAA, 0x55, 0x02}, {0x00}}, {0, 1}},
        ReceiveCase{"WrapAt254_255_0InOneBatch", 254, {{0xAA, 0x55, 0x02, 0x00}}, {1}},
        ReceiveCase{"WrapAt255_0_1", 255, {{0xAA}, {0x55, 0x02, 0x33}}, {0, 1}},
        ReceiveCase{"WrapAt253_254_255ScannedAtZero", 253, {{0xAA, 0x55, 0x02}, {0x44}}, {0, 1}},
        ReceiveCase{"WrongOrderIsNoAck", 0, {{0x55, 0xAA, 0x02, 0x00, 0xAA, 0x02, 0x55, 0x00}}, {0}},
        ReceiveCase{"AckOfOtherCodeIsNoAck", 0, {{0xAA, 0x55, 0x03, 0x00, 0xAA, 0x55, 0x01, 0x00}}, {0}},
        ReceiveCase{"InterruptedAckIsNoAck", 0, {{0xAA, 0x55}, {0x00, 0x02, 0x00}}, {0, 0}}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// The ring's positions: the triple ending at the newest byte waits for the next batch,
// so the three bytes before a batch's first position must survive that batch's writes.
TEST(Receiver, ScanForAckExaminesTheTripleBeforeEachNewPosition)
{
    CReplyReceiver rx;
    EXPECT_FALSE(rx.ScanForAck()) << "nothing new: nothing to scan";
    EXPECT_FALSE(rx.Feed(Batch{0xAA, 0x55, 0x02}));
    EXPECT_EQ(rx.RxData()[0], 0xAA);
    EXPECT_EQ(rx.RxData()[2], 0x02);
    EXPECT_FALSE(rx.ScanForAck()) << "a second scan without new bytes finds nothing";
    EXPECT_TRUE(rx.Feed(Batch{0x00}));
}

// Bursts of any size: one ack anywhere inside (followed by a byte) gives exactly one advance.
class ReceiverBurst : public ::testing::TestWithParam<int> {};

Batch BurstWithAck(int size, int at, std::uint8_t fill)
{
    Batch burst(static_cast<std::size_t>(size), fill);
    burst[at] = 0xAA;
    burst[at + 1] = 0x55;
    burst[at + 2] = 0x02;
    return burst;
}

TEST_P(ReceiverBurst, OneAckAnywhereInsideAdvancesOnce)
{
    const int size = GetParam();
    // Every offset of the first pieces and of the last ones: a fault at a piece boundary repeats.
    for (int at = 0; at + 3 < size; at = (at == 600 && size - 300 > at) ? size - 300 : at + 1) {
        for (int startPos : {0, 1, 128, 253, 254, 255}) {
            CReplyReceiver rx;
            if (startPos > 0) {
                ASSERT_FALSE(rx.Feed(Filler(startPos)));
            }
            ASSERT_TRUE(rx.Feed(BurstWithAck(size, at, 0x5A)))
                << "burst " << size << ", ack at " << at << ", ring at " << startPos;
            EXPECT_EQ(rx.RxWrite(), static_cast<std::uint8_t>(startPos + size));
            EXPECT_EQ(rx.RxRead(), rx.RxWrite());
            ASSERT_FALSE(rx.Feed(Batch{0x00})) << "the ack was counted in its own batch";
        }
    }
}

TEST_P(ReceiverBurst, AckAtTheVeryEndWaitsForTheNextByte)
{
    const int size = GetParam();
    CReplyReceiver rx;
    EXPECT_FALSE(rx.Feed(BurstWithAck(size, size - 3, 0x00)));
    EXPECT_TRUE(rx.Feed(Batch{0x10}));
}

TEST_P(ReceiverBurst, ManyAcksInOneBurstAdvanceOnce)
{
    const int size = GetParam();
    CReplyReceiver rx;
    Batch burst;
    while (static_cast<int>(burst.size()) + 4 <= size)
        burst.insert(burst.end(), {0xAA, 0x55, 0x02, 0x00});
    burst.resize(static_cast<std::size_t>(size), 0x00);
    EXPECT_TRUE(rx.Feed(burst));
    EXPECT_FALSE(rx.Feed(Batch{0x00}));
}

TEST_P(ReceiverBurst, GarbageNeverAdvances)
{
    const int size = GetParam();
    CReplyReceiver rx;
    // Every byte value, and every near miss of the ack, but never AA 55 02 in a row.
    Batch burst;
    for (int i = 0; static_cast<int>(burst.size()) < size; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(i * 37 + 11);
        burst.push_back(b);
        if (b == 0xAA)
            burst.insert(burst.end(), {0x55, 0x03, 0xAA, 0x54, 0x02, 0x55, 0x02});
    }
    burst.resize(static_cast<std::size_t>(size));
    for (int round = 0; round < 3; ++round)
        EXPECT_FALSE(rx.Feed(burst)) << "round " << round;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReceiverBurst, ::testing::Values(252, 253, 254, 255, 256, 257, 509, 4096));

// OnComm: only a receive event reads the input; any other event leaves the ring alone.
TEST(Receiver, NonReceiveEventsLeaveTheRingAlone)
{
    for (short event : {short{0}, short{1}, short{3}, kCommEvDeviceGone}) {
        CReplyReceiver rx;
        ASSERT_FALSE(rx.Receive(kCommEvReceive, [] { return Batch{0xAA, 0x55, 0x02}; }));
        const auto before = rx.RxData();
        int reads = 0;
        EXPECT_FALSE(rx.Receive(event,
                                [&] {
                                    ++reads;
                                    return Batch{0x00};
                                }))
            << "event " << event;
        EXPECT_EQ(reads, 0) << "reading Input would remove the bytes";
        EXPECT_EQ(rx.RxData(), before);
        EXPECT_EQ(rx.RxWrite(), 3);
        EXPECT_EQ(rx.RxRead(), 3);
        // The ack still completes with the next receive event.
        EXPECT_TRUE(rx.Receive(kCommEvReceive, [] { return Batch{0x00}; })) << "event " << event;
    }
}

}  // namespace
