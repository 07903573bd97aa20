// The frame encoder's list side: CCommandList::BuildFrame turns the run buffer into the
// bytes of one command frame (the wire format is described in link/frame.h).
#include "commandlist.h"

bool CCommandList::BuildFrame(ByteArray& frame) const
{
    const GroupRecord& run = g_scriptStore.runBuffer;
    // Only a damaged file could bring a count beyond the 12 slots: send nothing rather than
    // read past the record.
    if (run.header.count == 0 || run.header.count > kGroupSlots)
        return false;
    EncodeFrame(run.slots, run.header.count, frame);
    return true;
}

void EncodeFrame(const CommandRecord* steps, std::uint32_t count, ByteArray& frame)
{
    frame.clear();
    frame.push_back(0x55);
    frame.push_back(0xAA);
    frame.push_back(0);  // length, set below
    frame.push_back(0);  // reserved
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CommandRecord& step = steps[i];
        frame.push_back(static_cast<std::uint8_t>(step.code & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(step.code >> 8));
        frame.push_back(static_cast<std::uint8_t>(step.durationMs & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(step.durationMs >> 8));
        sum = static_cast<std::uint16_t>(sum + step.code + step.durationMs);
    }
    const auto checksum = static_cast<std::uint16_t>(0x10000u - sum);
    frame.push_back(static_cast<std::uint8_t>(checksum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(checksum >> 8));
    frame[2] = static_cast<std::uint8_t>(4 * count);
}
