#include "frame.h"

ByteArray AbortFrame()
{
    return {0x55, 0xAA, 0x04, 0x00, 0x01, 0x80, 0x00, 0x00, 0xFF, 0x7F};
}

ByteArray RepeatFrame()
{
    return {0x55, 0xAA, 0x04, 0x00, 0x02, 0x80, 0x00, 0x00, 0xFE, 0x7F};
}

std::int64_t FrameDurationMs(const ByteArray& frame)
{
    std::int64_t total = 0;
    // Steps lie between the 4-byte header and the 2-byte checksum; the duration is the
    // second half of each step.
    for (std::size_t at = 4; at + 4 + 2 <= frame.size(); at += 4)
        total += frame[at + 2] | (frame[at + 3] << 8);
    return total;
}

std::int64_t AckDueMs(std::int64_t durationMs, std::size_t frameBytes)
{
    const std::int64_t wireBits = static_cast<std::int64_t>(frameBytes + kReplyBytes) * kBitsPerByte;
    return durationMs + (wireBits * 1000 + kLineBitsPerSecond - 1) / kLineBitsPerSecond;
}

std::int64_t AckDueMs(const ByteArray& frame)
{
    return AckDueMs(FrameDurationMs(frame), frame.size());
}
