/*
 * Turns a byte stream into frames, one byte at a time, with a state machine that gathers the frame
 * under way in m_bytes. A complete, rejected or cut-off frame leaves through Finish, which sends
 * the machine back to looking for a sync, while bytes outside any frame collect in m_noise until
 * TakeNoise. The timed Feed wraps the plain one and first drops a partial frame when the pause was
 * too long.
 */
#include "car/decoder.h"

#include <cstdio>

namespace car {

namespace {
// Low byte first: 34 12 reads as 0x1234. The caller must make sure that at + 1 is inside b.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
}  // namespace

// The 16-bit sum negated, so sum and checksum add up to 0 modulo 0x10000: one step with code 1 and
// duration 500 sums to 501 and gives 0xFE0B.
std::uint16_t ChecksumOf(const std::vector<route::Step>& steps)
{
    std::uint16_t sum = 0;
    for (const route::Step& s : steps)
        sum = static_cast<std::uint16_t>(sum + s.code + s.durationMs);
    return static_cast<std::uint16_t>(0x10000 - sum);
}

// Sets the state whichever way the byte goes, so Feed can also hand it a byte that broke a later
// state.
void FrameDecoder::Hunt(std::uint8_t byte)
{
    if (byte == kSync1) {
        m_bytes.assign(1, byte);
        m_state = State::Sync2;
    } else {
        m_noise.push_back(byte);
        m_state = State::Sync1;
    }
}

std::optional<DecodedFrame> FrameDecoder::Feed(std::uint8_t byte)
{
    switch (m_state) {
    case State::Sync1:
        Hunt(byte);
        return std::nullopt;
    case State::Sync2:
        if (byte == kSync2) {
            m_bytes.push_back(byte);
            m_state = State::Length;
        } else {
            // The 0x55 was noise; this byte may start the real sync.
            m_noise.push_back(m_bytes.front());
            m_bytes.clear();
            Hunt(byte);
        }
        return std::nullopt;
    case State::Length:
        m_bytes.push_back(byte);
        // The length counts step bytes, four to a step: 8 means two steps, while 0 and 6 are
        // refused.
        if (byte == 0 || byte % 4 != 0 || byte / 4 > kMaxSteps) {
            // Finish comes before Hunt because it clears m_bytes and the state, which would undo a
            // sync just begun.
            DecodedFrame bad = Finish(FrameStatus::BadLength);
            // A damaged header may hide the start of the next frame in its length byte.
            if (byte == kSync1)
                Hunt(byte);
            return bad;
        }
        m_stepBytes = byte;
        m_state = State::Reserved;
        return std::nullopt;
    case State::Reserved:
        m_bytes.push_back(byte);
        if (byte != 0) {
            DecodedFrame bad = Finish(FrameStatus::BadReserved);
            if (byte == kSync1)
                Hunt(byte);
            return bad;
        }
        m_state = State::Steps;
        return std::nullopt;
    case State::Steps:
        m_bytes.push_back(byte);
        // The 4 is the header: two sync bytes, length and reserved byte. With a length of 8 the
        // steps end at 12 bytes.
        if (static_cast<int>(m_bytes.size()) == 4 + m_stepBytes)
            m_state = State::ChecksumLow;
        return std::nullopt;
    case State::ChecksumLow:
        m_bytes.push_back(byte);
        m_state = State::ChecksumHigh;
        return std::nullopt;
    case State::ChecksumHigh: {
        m_bytes.push_back(byte);
        DecodedFrame frame;
        for (int at = 4; at < 4 + m_stepBytes; at += 4)
            frame.steps.push_back({Le16(m_bytes, at), Le16(m_bytes, at + 2)});
        frame.checksum = Le16(m_bytes, 4 + m_stepBytes);
        frame.expected = ChecksumOf(frame.steps);
        const FrameStatus status =
            frame.checksum == frame.expected ? FrameStatus::Ok : FrameStatus::BadChecksum;
        // Finish empties m_bytes and zeroes m_stepBytes, so steps and checksum are read out before
        // it.
        DecodedFrame done = Finish(status);
        done.steps = std::move(frame.steps);
        done.checksum = frame.checksum;
        done.expected = frame.expected;
        return done;
    }
    }
    return std::nullopt;
}

std::optional<DecodedFrame> FrameDecoder::Feed(std::uint8_t byte, std::int64_t nowMs)
{
    std::optional<DecodedFrame> cut;
    // Checked before the byte is fed, so a byte after a long pause starts afresh instead of
    // joining the old frame.
    if (nowMs - m_lastByteMs > kMaxPauseMs)
        cut = DropPartial();
    m_lastByteMs = nowMs;
    std::optional<DecodedFrame> frame = Feed(byte);
    // At most one is set: after a cut the state is Sync1, where a single byte completes no frame.
    return cut ? cut : frame;
}

std::optional<DecodedFrame> FrameDecoder::DropPartial()
{
    if (m_state == State::Sync1)
        return std::nullopt;
    if (m_state == State::Sync2) {  // a lone 0x55 starts no frame: noise
        m_noise.push_back(m_bytes.front());
        m_bytes.clear();
        m_state = State::Sync1;
        return std::nullopt;
    }
    return Finish(FrameStatus::Incomplete);
}

DecodedFrame FrameDecoder::Finish(FrameStatus status)
{
    DecodedFrame frame;
    frame.status = status;
    frame.bytes = std::move(m_bytes);
    m_bytes.clear();
    m_stepBytes = 0;
    m_state = State::Sync1;
    return frame;
}

std::vector<std::uint8_t> FrameDecoder::TakeNoise()
{
    // Swapping leaves m_noise empty, so each noise byte is handed out once.
    std::vector<std::uint8_t> noise;
    noise.swap(m_noise);
    return noise;
}

void FrameDecoder::Reset()
{
    m_bytes.clear();
    m_noise.clear();
    m_stepBytes = 0;
    m_state = State::Sync1;
}

std::string StatusText(const DecodedFrame& frame)
{
    char text[80];
    switch (frame.status) {
    case FrameStatus::Ok:
        return "校验和正确";
    case FrameStatus::BadChecksum:
        std::snprintf(text, sizeof text, "校验和错误（%04X，应为 %04X）", frame.checksum, frame.expected);
        return text;
    case FrameStatus::BadLength:
        // The refused byte was the last one stored before Finish, hence back().
        std::snprintf(text, sizeof text, "长度错误 0x%02X", frame.bytes.back());
        return text;
    case FrameStatus::BadReserved:
        std::snprintf(text, sizeof text, "保留字节错误 0x%02X", frame.bytes.back());
        return text;
    case FrameStatus::Incomplete:
        return "不完整，已丢弃";
    }
    return {};
}

}  // namespace car
