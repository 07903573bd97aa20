// The car's command frame decoder. It is fed one byte at a time, as the line delivers
// them, and reports each frame it completes, good or damaged, with the bytes it was
// made of. Noise ahead of a sync is collected for the log.
//
// Frame: 55 AA <len> 00, then len/4 steps of code and duration (16-bit little-endian
// each), then a 16-bit checksum that makes all codes, durations and itself sum to 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "route/motion.h"

namespace car {

enum class FrameStatus {
    Ok,
    BadChecksum,  // steps read, but they do not add up with the checksum
    BadLength,    // length byte 0, not a multiple of 4, or more than 12 steps
    BadReserved,  // the byte after the length is not 0
    Incomplete,   // cut off: a pause inside it, or the line opened afresh
};

struct DecodedFrame {
    FrameStatus status = FrameStatus::Ok;
    std::vector<std::uint8_t> bytes;  // as received, from the first sync byte on
    std::vector<route::Step> steps;   // filled for Ok and BadChecksum
    std::uint16_t checksum = 0;       // the received checksum
    std::uint16_t expected = 0;       // the checksum the steps call for

    bool Ok() const { return status == FrameStatus::Ok; }
};

class FrameDecoder {
public:
    enum class State { Sync1, Sync2, Length, Reserved, Steps, ChecksumLow, ChecksumHigh };

    static constexpr std::uint8_t kSync1 = 0x55;
    static constexpr std::uint8_t kSync2 = 0xAA;
    static constexpr int kMaxSteps = 12;

    // Bytes of one frame follow each other closely; a longer pause means the rest is lost.
    static constexpr std::int64_t kMaxPauseMs = 100;

    // Takes one byte; returns the frame this byte completes, if any.
    std::optional<DecodedFrame> Feed(std::uint8_t byte);
    // Takes one byte that arrived at `nowMs` (any steady clock). A frame left unfinished
    // for more than kMaxPauseMs is dropped first and returned as Incomplete; the byte then
    // starts afresh (a single byte never completes a frame).
    std::optional<DecodedFrame> Feed(std::uint8_t byte, std::int64_t nowMs);

    State GetState() const { return m_state; }

    // Bytes skipped while looking for a sync since the last call, oldest first.
    std::vector<std::uint8_t> TakeNoise();

    // Drops a partly received frame and any collected noise.
    void Reset();
    // Drops a partly received frame, returned as Incomplete; nothing when there is none.
    std::optional<DecodedFrame> DropPartial();

private:
    DecodedFrame Finish(FrameStatus status);
    void Hunt(std::uint8_t byte);

    State m_state = State::Sync1;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint8_t> m_noise;
    int m_stepBytes = 0;
    std::int64_t m_lastByteMs = 0;
};

// Sum of all codes and durations, negated: the checksum a frame of these steps carries.
std::uint16_t ChecksumOf(const std::vector<route::Step>& steps);

// What the car's log and window say of a frame's status (UTF-8): "校验和正确",
// "校验和错误（FE0B，应为 FE0C）", "长度错误 0x05", "保留字节错误 0x01", "不完整，已丢弃".
std::string StatusText(const DecodedFrame& frame);

}  // namespace car
