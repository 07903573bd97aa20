// 录制: each held direction becomes a command of the time it was held, composed exactly as
// the console composes one ("向前 830 毫秒"), and the commands fill groups of 12 named
// "录制 1", "录制 2", …. The program is not touched here; the window inserts the groups.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

#include "script/records.h"

class CDriveRecorder {
public:
    // Recording on, with nothing recorded; the groups are numbered from `firstNumber`.
    void Start(int firstNumber = 1);
    // Recording off at `atMs` (a hold still open ends there); what was recorded stays.
    void Finish(qint64 atMs);
    // Recording on again after Finish, keeping what was recorded.
    void Resume() { m_recording = true; }
    // Recording off; what was recorded is dropped.
    void Discard();
    bool Recording() const { return m_recording; }

    // A direction held from `atMs`; a hold still open ends there first.
    void HoldStarted(std::uint16_t code, qint64 atMs);
    // The hold ends at `atMs` and becomes commands: one per 65535 ms, a hold of 0 ms none.
    void HoldEnded(qint64 atMs);

    const std::vector<CommandRecord>& Commands() const { return m_commands; }
    // The commands so far in groups of 12.
    std::vector<GroupRecord> Groups() const;

private:
    bool m_recording = false;
    int m_firstNumber = 1;
    std::uint16_t m_code = 0;  // the direction held, 0 for none
    qint64 m_since = 0;
    CommandRecord m_composed{};  // composed into in turn, as the console's current command is
    std::vector<CommandRecord> m_commands;
};

// The name of recorded group `number`, GBK: "录制 1".
GbkString RecordedGroupName(int number);
// The number after the highest "录制 N" among the program's groups: recordings made one
// after another keep counting.
int NextRecordingNumber(const ProgramRecord& program);
