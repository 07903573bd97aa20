// Command frames: 55 AA <len> 00, four-byte steps (code, duration; little-endian),
// then the 16-bit two's-complement checksum of all codes and durations.
// CCommandList::BuildFrame encodes the run buffer into one (script/frameencode.cpp).
#pragma once

#include "script/controlcodes.h"
#include "script/records.h"

// 55 AA 04 00 01 80 00 00 FF 7F
ByteArray AbortFrame();
// 55 AA 04 00 02 80 00 00 FE 7F
ByteArray RepeatFrame();

// The car's reply to a frame, AA 55 02 00, as it goes over the line: the acknowledgement's
// three bytes, recognised once one more byte has followed.
constexpr std::uint8_t kStepAck[3] = {0xAA, 0x55, 0x02};
constexpr int kReplyBytes = 4;

// Finds the acknowledgement in what the car sends, one byte at a time: the reply receiver
// counts with it and the wire log labels bytes with it, so the two never disagree.
class CAckMatcher {
public:
    // Takes the next byte. True when it is the byte that follows a complete AA 55 02: the
    // moment an acknowledgement counts. The byte may itself begin the next one.
    constexpr bool Push(std::uint8_t b)
    {
        const bool follows = m_matched == 3;
        if (!follows && b == kStepAck[m_matched])
            ++m_matched;
        else
            m_matched = b == kStepAck[0] ? 1 : 0;
        return follows;
    }
    // Bytes of AA 55 02 matched by the latest bytes (3: complete, waiting for one more).
    constexpr int Matched() const { return m_matched; }
    // Nothing received before may complete an acknowledgement.
    constexpr void Reset() { m_matched = 0; }

private:
    int m_matched = 0;
};
// The line runs at 19200 baud, 8N1: ten bits per byte.
constexpr int kLineBitsPerSecond = 19200;
constexpr int kBitsPerByte = 10;

// The sum of the durations of the frame's steps in milliseconds (0 for a malformed frame).
std::int64_t FrameDurationMs(const ByteArray& frame);

// When the car's acknowledgement of `frame` is due, in milliseconds after it was handed to
// the line: the car answers once it has carried out every step, so the steps' durations
// plus the wire time of the frame and of the reply, rounded up.
std::int64_t AckDueMs(const ByteArray& frame);
// The same for a frame of `frameBytes` bytes whose steps take `durationMs` in all.
std::int64_t AckDueMs(std::int64_t durationMs, std::size_t frameBytes);
// The size of the frame that carries `steps` steps.
constexpr std::size_t FrameBytes(std::size_t steps)
{
    return 6 + 4 * steps;
}
