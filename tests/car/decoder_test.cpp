/*
 * Feeds bytes one by one to a FrameDecoder and checks which frames come out, at which byte, with
 * what status, and what is left over as noise. Two tables drive the parameterized tests: intact
 * frames with the steps they must decode to, and damaged ones with the status, byte count and text
 * of their report. The other tests cover noise, false syncs, adjoining frames, Reset and pauses in
 * the line. A decoder keeps its state between calls to Feed, so a partial frame or noise from one
 * call shows up in the next.
 */
#include <gtest/gtest.h>

#include "car/decoder.h"
#include "tests/support/wire.h"

namespace {

using car::DecodedFrame;
using car::FrameDecoder;
using car::FrameStatus;
using route::Step;
using wire::Bytes;

// Feeds bytes one at a time and collects every frame reported.
std::vector<DecodedFrame> FeedAll(FrameDecoder& decoder, const Bytes& bytes)
{
    // The decoder is the caller's, so a frame cut off at the end of one call can be completed by
    // the next; the split test relies on this.
    std::vector<DecodedFrame> frames;
    for (std::uint8_t b : bytes)
        if (auto f = decoder.Feed(b))
            frames.push_back(std::move(*f));
    return frames;
}

// An intact frame on the wire and the steps it must decode to; the name becomes part of the test's
// name.
struct DocumentedFrame {
    const char* name;
    Bytes bytes;
    std::vector<Step> steps;
};

// Eight steps of 1000 ms whose codes are the single bits 1, 2, 4 up to 128.
std::vector<Step> InterfaceTestSteps()
{
    std::vector<Step> steps;
    for (int k = 0; k < 8; ++k)
        steps.push_back({static_cast<std::uint16_t>(1 << k), 1000});
    return steps;
}

// Twelve steps, the longest frame accepted here. Durations run 0, 100 up to 1000, and the last
// step has both code and duration at 65535, so the 16-bit limits are covered too.
std::vector<Step> FullGroupSteps()
{
    std::vector<Step> steps;
    const std::uint16_t codes[] = {5, 1, 9, 4, 8, 6, 2, 10, 1, 1, 2, 65535};
    for (int i = 0; i < 12; ++i)
        steps.push_back({codes[i], static_cast<std::uint16_t>(i == 11 ? 65535 : 100 * i)});
    return steps;
}

// DocumentedFrames picks rows 1 and 2 by index, so new rows belong at the end. InterfaceTest is
// spelled out in bytes to check the encoder against; FullGroup comes from the encoder itself.
const std::vector<DocumentedFrame>& Documented()
{
    static const std::vector<DocumentedFrame> table = {
        {"Forward500", wire::kForward500, {{1, 500}}},
        {"InterfaceTest",
         {0x55, 0xAA, 0x20, 0x00, 0x01, 0x00, 0xE8, 0x03, 0x02, 0x00, 0xE8, 0x03, 0x04,
          0x00, 0xE8, 0x03, 0x08, 0x00, 0xE8, 0x03, 0x10, 0x00, 0xE8, 0x03, 0x20, 0x00,
          0xE8, 0x03, 0x40, 0x00, 0xE8, 0x03, 0x80, 0x00, 0xE8, 0x03, 0xC1, 0xDF},
         InterfaceTestSteps()},
        {"FullGroup", wire::Frame(FullGroupSteps()), FullGroupSteps()},
        {"Abort", wire::kAbort, {{0x8001, 0}}},
        {"Repeat", wire::kRepeat, {{0x8002, 0}}},
    };
    return table;
}

// GoogleTest finds this by the argument's type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const DocumentedFrame& f, std::ostream* os)
{
    *os << f.name;
}

class DocumentedFrameTest : public ::testing::TestWithParam<DocumentedFrame> {};

TEST_P(DocumentedFrameTest, DecodesOnTheLastByteOnly)
{
    const DocumentedFrame& doc = GetParam();
    FrameDecoder decoder;
    // Stops one byte short of the end: until then no frame may be reported, and a return to Sync1
    // would mean the decoder had given the frame up.
    for (std::size_t i = 0; i + 1 < doc.bytes.size(); ++i) {
        ASSERT_FALSE(decoder.Feed(doc.bytes[i]).has_value()) << "reported early, at byte " << i;
        ASSERT_NE(decoder.GetState(), FrameDecoder::State::Sync1) << "lost the frame at byte " << i;
    }
    std::optional<DecodedFrame> frame = decoder.Feed(doc.bytes.back());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->status, FrameStatus::Ok) << car::StatusText(*frame);
    EXPECT_EQ(frame->steps, doc.steps);
    EXPECT_EQ(frame->bytes, doc.bytes);
    EXPECT_EQ(decoder.GetState(), FrameDecoder::State::Sync1);
    EXPECT_TRUE(decoder.TakeNoise().empty());
    EXPECT_EQ(car::StatusText(*frame), "校验和正确");
}

TEST_P(DocumentedFrameTest, SplitAtEveryOffsetStillOneFrame)
{
    const DocumentedFrame& doc = GetParam();
    // Both ends are included, so at cut 0 and at the full size one of the halves is empty.
    for (std::size_t cut = 0; cut <= doc.bytes.size(); ++cut) {
        FrameDecoder decoder;
        // The two halves come as separate reads, with idle line between them.
        std::vector<DecodedFrame> first = FeedAll(decoder, Bytes(doc.bytes.begin(), doc.bytes.begin() + cut));
        // At cut 1 the decoder holds a lone 0x55, which may still start a frame and so must not be
        // given out as noise yet.
        EXPECT_TRUE(decoder.TakeNoise().empty()) << "cut " << cut;
        std::vector<DecodedFrame> second = FeedAll(decoder, Bytes(doc.bytes.begin() + cut, doc.bytes.end()));
        first.insert(first.end(), second.begin(), second.end());
        ASSERT_EQ(first.size(), 1u) << "cut " << cut;
        EXPECT_TRUE(first[0].Ok()) << "cut " << cut;
        EXPECT_EQ(first[0].steps, doc.steps) << "cut " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, DocumentedFrameTest, ::testing::ValuesIn(Documented()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentedFrames, SizesAndLengthBytesAsDocumented)
{
    // Two sync bytes, length, reserved byte, 8 steps of 4 bytes and a 2-byte checksum make 38; the
    // length byte counts the steps' bytes alone, 32 or 0x20.
    EXPECT_EQ(Documented()[1].bytes.size(), 38u);
    EXPECT_EQ(Documented()[1].bytes[2], 0x20);
    // The checksum is the negated 16-bit sum of codes and durations: 255 + 8000 = 8255 = 0x203F,
    // and 0x10000 - 0x203F = 0xDFC1.
    EXPECT_EQ(car::ChecksumOf(InterfaceTestSteps()), 0xDFC1);
    EXPECT_EQ(Documented()[2].bytes.size(), 54u);
    EXPECT_EQ(Documented()[2].bytes[2], 0x30);
    // The tests' own encoder agrees with the documented bytes.
    EXPECT_EQ(wire::Frame({{1, 500}}), wire::kForward500);
    EXPECT_EQ(wire::Frame({{0x8001, 0}}), wire::kAbort);
    EXPECT_EQ(wire::Frame(InterfaceTestSteps()), Documented()[1].bytes);
}

// A damaged frame and its expected report. The bytes may run on past reportedAfter; that tail must
// not yield a report of its own.
struct Damaged {
    const char* name;
    Bytes bytes;
    FrameStatus status;
    std::size_t reportedAfter;  // bytes fed when the damage is reported
    const char* text;
};

void PrintTo(const Damaged& d, std::ostream* os)
{
    *os << d.name;
}

class DamagedFrameTest : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedFrameTest, ReportedNotPassedOnAndDecoderRecovers)
{
    const Damaged& d = GetParam();
    FrameDecoder decoder;
    Bytes stream = d.bytes;
    // A good frame follows directly, with no pause or Reset between, so the decoder has to find
    // its way back by itself.
    stream.insert(stream.end(), wire::kForward500.begin(), wire::kForward500.end());
    std::vector<DecodedFrame> frames;
    std::size_t fed = 0;
    std::size_t damagedAt = 0;
    for (std::uint8_t b : stream) {
        ++fed;
        if (auto f = decoder.Feed(b)) {
            if (frames.empty())
                damagedAt = fed;
            frames.push_back(std::move(*f));
        }
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].status, d.status);
    EXPECT_EQ(damagedAt, d.reportedAfter);
    EXPECT_EQ(car::StatusText(frames[0]), d.text);
    // The report carries the bytes up to the one that gave the damage away, not the tail behind
    // it.
    EXPECT_EQ(frames[0].bytes, Bytes(d.bytes.begin(), d.bytes.begin() + d.reportedAfter));
    // The good frame behind it is decoded whole.
    EXPECT_TRUE(frames[1].Ok());
    EXPECT_EQ(frames[1].steps, (std::vector<Step>{{1, 500}}));
}

// For the damaged duration, 1 + 501 = 0x01F6 gives FE0A while the frame says FE0B. A bad length is
// known at byte 3: 0x05 is no multiple of 4, 0x00 holds no step, and 0x34 is 52 bytes, 13 steps
// where 12 is the most.
INSTANTIATE_TEST_SUITE_P(
    Frames, DamagedFrameTest,
    ::testing::Values(
        Damaged{"BadChecksum",
                {0x55, 0xAA, 0x04, 0x00, 0x01, 0x00, 0xF4, 0x01, 0x0C, 0xFE},
                FrameStatus::BadChecksum,
                10,
                "校验和错误（FE0C，应为 FE0B）"},
        Damaged{"DamagedDuration",
                {0x55, 0xAA, 0x04, 0x00, 0x01, 0x00, 0xF5, 0x01, 0x0B, 0xFE},
                FrameStatus::BadChecksum,
                10,
                "校验和错误（FE0B，应为 FE0A）"},
        Damaged{"LengthNotStepSized", {0x55, 0xAA, 0x05, 0x00}, FrameStatus::BadLength, 3, "长度错误 0x05"},
        Damaged{"LengthZero", {0x55, 0xAA, 0x00, 0x00}, FrameStatus::BadLength, 3, "长度错误 0x00"},
        Damaged{"ThirteenSteps", {0x55, 0xAA, 0x34, 0x00}, FrameStatus::BadLength, 3, "长度错误 0x34"},
        Damaged{"ReservedNotZero",
                {0x55, 0xAA, 0x04, 0x01, 0x01},
                FrameStatus::BadReserved,
                4,
                "保留字节错误 0x01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameDecoder, NoiseBeforeSyncIsSkippedAndCollected)
{
    FrameDecoder decoder;
    // 0x55 not followed by 0xAA, and 0xAA alone, are noise; 55 55 AA is a sync after one noise byte.
    const Bytes noise = {0x00, 0x55, 0x12, 0xAA, 0x55, 0x55};
    Bytes stream = noise;
    // The frame's own first byte is left out: the last 0x55 of the noise takes its place, which is
    // why five of the six noise bytes are expected back.
    stream.insert(stream.end(), wire::kForward500.begin() + 1, wire::kForward500.end());
    std::vector<DecodedFrame> frames = FeedAll(decoder, stream);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].Ok());
    EXPECT_EQ(frames[0].bytes, wire::kForward500);
    EXPECT_EQ(decoder.TakeNoise(), Bytes({0x00, 0x55, 0x12, 0xAA, 0x55}));
    EXPECT_TRUE(decoder.TakeNoise().empty());
}

TEST(FrameDecoder, SyncHiddenInABadLengthByteIsFound)
{
    FrameDecoder decoder;
    // The decoder must look at the rejected 0x55 again as a possible sync byte; if it were thrown
    // away, the following 0xAA would match nothing and the good frame would be lost.
    Bytes stream = {0x55, 0xAA};  // a cut-off header: its "length" is the next frame's first byte
    stream.insert(stream.end(), wire::kForward500.begin(), wire::kForward500.end());
    std::vector<DecodedFrame> frames = FeedAll(decoder, stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].status, FrameStatus::BadLength);
    EXPECT_TRUE(frames[1].Ok());
    EXPECT_EQ(frames[1].bytes, wire::kForward500);
}

TEST(FrameDecoder, BackToBackFramesAndResetDropsAPartialOne)
{
    FrameDecoder decoder;
    Bytes stream = wire::kForward500;
    stream.insert(stream.end(), wire::kAbort.begin(), wire::kAbort.end());
    std::vector<DecodedFrame> frames = FeedAll(decoder, stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].steps, (std::vector<Step>{{0x8001, 0}}));

    // Six bytes end after the step's code, so the decoder is in the middle of a step when it is
    // reset.
    FeedAll(decoder, Bytes(wire::kRepeat.begin(), wire::kRepeat.begin() + 6));
    decoder.Reset();
    EXPECT_EQ(decoder.GetState(), FrameDecoder::State::Sync1);
    frames = FeedAll(decoder, wire::kForward500);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].Ok());
}

TEST(FrameDecoder, PauseInsideAFrameDropsItAndTheNextByteStartsAfresh)
{
    // Seven bytes end between the low and high byte of the duration.
    const Bytes cut(wire::kForward500.begin(), wire::kForward500.begin() + 7);
    const struct {
        const char* name;
        Bytes first;         // at 0 ms
        std::int64_t gapMs;  // then kForward500
        std::vector<FrameStatus> statuses;
        Bytes noise;
    } table[] = {
        {"cut frame, long pause", cut, 101, {FrameStatus::Incomplete, FrameStatus::Ok}, {}},
        {"cut frame, short pause: the next frame completes it",
         cut,
         100,
         {FrameStatus::BadChecksum},
         {0x00, 0x01, 0x00, 0xF4, 0x01, 0x0B, 0xFE}},
        {"lone sync byte, long pause", {0x55}, 101, {FrameStatus::Ok}, {0x55}},
        {"whole frame, long pause", wire::kForward500, 5000, {FrameStatus::Ok, FrameStatus::Ok}, {}},
    };
    // A gap of 100 ms still continues the frame and 101 ms drops it. At 100 the next frame's 55 AA
    // 04 fill the missing three bytes, the checksum fails, and its other seven bytes become noise.
    // A lone sync byte is given out as noise, not as an incomplete frame.
    for (const auto& row : table) {
        FrameDecoder decoder;
        std::vector<DecodedFrame> frames;
        for (std::uint8_t b : row.first)
            if (auto f = decoder.Feed(b, 0))
                frames.push_back(*f);
        // These bytes share one time, so the only pause is the one before the first of them.
        for (std::uint8_t b : wire::kForward500)
            if (auto f = decoder.Feed(b, row.gapMs))
                frames.push_back(*f);
        std::vector<FrameStatus> statuses;
        for (const DecodedFrame& f : frames)
            statuses.push_back(f.status);
        EXPECT_EQ(statuses, row.statuses) << row.name;
        EXPECT_EQ(decoder.TakeNoise(), row.noise) << row.name;
        // An incomplete frame is reported with just the bytes that came before the pause.
        if (row.statuses.front() == FrameStatus::Incomplete) {
            EXPECT_EQ(frames[0].bytes, row.first) << row.name;
            EXPECT_EQ(car::StatusText(frames[0]), "不完整，已丢弃");
        }
    }
}

}  // namespace
