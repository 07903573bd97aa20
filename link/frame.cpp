#include "frame.h"

#include "script/commandlist.h"

bool CCommandList::BuildFrame(ByteArray& frame) const
{
    const GroupRecord& run = g_scriptStore.runBuffer;
    // Only a damaged file could bring a count beyond the 12 slots: send nothing rather than
    // read past the record.
    if (run.header.count == 0 || run.header.count > kGroupSlots)
        return false;

    frame.clear();
    frame.push_back(0x55);
    frame.push_back(0xAA);
    frame.push_back(0);  // length, set below
    frame.push_back(0);  // reserved
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < run.header.count; ++i) {
        const CommandRecord& step = run.slots[i];
        frame.push_back(static_cast<std::uint8_t>(step.code & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(step.code >> 8));
        frame.push_back(static_cast<std::uint8_t>(step.durationMs & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(step.durationMs >> 8));
        sum = static_cast<std::uint16_t>(sum + step.code + step.durationMs);
    }
    const auto checksum = static_cast<std::uint16_t>(0x10000u - sum);
    frame.push_back(static_cast<std::uint8_t>(checksum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(checksum >> 8));
    frame[2] = static_cast<std::uint8_t>(4 * run.header.count);
    return true;
}

ByteArray AbortFrame()
{
    return {0x55, 0xAA, 0x04, 0x00, 0x01, 0x80, 0x00, 0x00, 0xFF, 0x7F};
}

ByteArray RepeatFrame()
{
    return {0x55, 0xAA, 0x04, 0x00, 0x02, 0x80, 0x00, 0x00, 0xFE, 0x7F};
}
