// The car's reply, 0xAA 0x55 0x02 and one more byte (the console needs a byte behind
// the three before it recognises them), and the faults that can be put on it to test
// the console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace car {

inline const std::vector<std::uint8_t> kReply = {0xAA, 0x55, 0x02, 0x00};

struct FaultOptions {
    int dropEvery = 0;      // drop every Nth reply (0: none)
    int delayMs = 0;        // hold each reply back this long
    int corruptEvery = 0;   // corrupt one byte of every Nth reply (0: none)
    int corruptIndex = 1;   // which byte of the reply, 0..3
    int splitPauseMs = -1;  // >= 0: one byte per write, this pause between them
    int noiseBytes = 0;     // this many noise bytes ahead of every reply

    bool Any() const { return dropEvery || delayMs || corruptEvery || splitPauseMs >= 0 || noiseBytes; }
};

// One write to the line, after a pause.
struct Chunk {
    int pauseMs = 0;
    std::vector<std::uint8_t> bytes;
};

struct ReplyPlan {
    int number = 0;  // 1-based count of replies due
    bool dropped = false;
    std::vector<Chunk> chunks;  // empty when dropped
    std::string note;           // what was done to it, for the log ("" when nothing)
};

class ReplyPlanner {
public:
    explicit ReplyPlanner(FaultOptions options) : m_options(options) {}

    // The writes that make up the next reply.
    ReplyPlan Next();

private:
    std::uint8_t NoiseByte();

    FaultOptions m_options;
    int m_replies = 0;
    std::uint32_t m_seed = 0x2545F491u;
};

}  // namespace car
