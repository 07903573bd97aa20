/*
 * Plans how the next reply goes onto the line: a drop ends the plan at once, otherwise corruption
 * alters a copy of the reply, noise and splitting lay the bytes out as timed chunks, and the delay
 * is added last.
 */
#include "car/faults.h"

namespace car {

std::uint8_t ReplyPlanner::NoiseByte()
{
    // xorshift32: repeatable noise. 0xAA never occurs, so noise cannot forge a reply.
    for (;;) {
        m_seed ^= m_seed << 13;
        m_seed ^= m_seed >> 17;
        m_seed ^= m_seed << 5;
        const std::uint8_t b = static_cast<std::uint8_t>(m_seed >> 24);
        if (b != 0xAA)
            return b;
    }
}

ReplyPlan ReplyPlanner::Next()
{
    ReplyPlan plan;
    plan.number = ++m_replies;
    const FaultOptions& o = m_options;
    // With 3, replies 3, 6 and 9 are dropped. A dropped reply still uses up its number.
    if (o.dropEvery > 0 && plan.number % o.dropEvery == 0) {
        plan.dropped = true;
        plan.note = "丢弃";
        return plan;
    }
    std::vector<std::uint8_t> reply = kReply;
    if (o.corruptEvery > 0 && plan.number % o.corruptEvery == 0) {
        const int at = o.corruptIndex;
        // Inverting every bit always changes the byte: 0x55 becomes 0xAA.
        reply[at] = static_cast<std::uint8_t>(~reply[at]);
        plan.note = "第 " + std::to_string(at) + " 字节已改坏";
    }
    if (o.noiseBytes > 0) {
        Chunk noise;
        for (int i = 0; i < o.noiseBytes; ++i)
            noise.bytes.push_back(NoiseByte());
        plan.chunks.push_back(std::move(noise));
    }
    if (o.splitPauseMs >= 0) {
        for (std::uint8_t b : reply)
            plan.chunks.push_back({o.splitPauseMs, {b}});
        // No pause ahead of the reply's first byte unless noise went before it.
        if (o.noiseBytes == 0)
            plan.chunks.front().pauseMs = 0;
    } else {
        plan.chunks.push_back({0, reply});
    }
    // There is always a first chunk by now, and holding it back delays all that follow.
    plan.chunks.front().pauseMs += o.delayMs;
    return plan;
}

}  // namespace car
