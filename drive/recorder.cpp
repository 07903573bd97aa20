/*
 * Turns timed holds into command records and cuts them into numbered groups. HoldStarted keeps a
 * code and its start time, HoldEnded turns the elapsed time into commands, and Groups builds the
 * group records afresh from them on each call. Holds told while recording is off leave nothing
 * behind.
 */
#include "recorder.h"

#include <algorithm>
#include <limits>
#include <string>

#include "script/commandlist.h"

namespace {

constexpr char kRecorded[] = "\xc2\xbc\xd6\xc6\x20";  // "录制 "
constexpr qint64 kLongestCommand = std::numeric_limits<std::uint16_t>::max();

}  // namespace

GbkString RecordedGroupName(int number)
{
    return kRecorded + std::to_string(number);
}

int NextRecordingNumber(const ProgramRecord& program)
{
    const GbkString prefix = kRecorded;
    int highest = 0;
    const std::uint32_t count = UsedSlots(program);
    for (std::uint32_t i = 0; i < count; ++i) {
        const GbkString name = FieldText(program.slots[i].header.name);
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const GbkString digits = name.substr(prefix.size());
        // The length test above rules out an empty number, and at most four digits keep std::stoi
        // within int.
        if (digits.size() > 4 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        highest = std::max(highest, std::stoi(digits));
    }
    return highest + 1;
}

void CDriveRecorder::Start(int firstNumber)
{
    m_recording = true;
    m_firstNumber = firstNumber;
    m_code = 0;
    m_composed = {};
    m_commands.clear();
}

void CDriveRecorder::Finish(qint64 atMs)
{
    // Must come before the flag is cleared: HoldEnded does nothing while recording is off, and the
    // open hold would be lost.
    HoldEnded(atMs);
    m_recording = false;
}

void CDriveRecorder::Discard()
{
    m_recording = false;
    m_code = 0;
    m_commands.clear();
}

void CDriveRecorder::HoldStarted(std::uint16_t code, qint64 atMs)
{
    if (!m_recording)
        return;
    HoldEnded(atMs);
    m_code = code;
    m_since = atMs;
}

void CDriveRecorder::HoldEnded(qint64 atMs)
{
    if (!m_recording || m_code == 0)
        return;
    // A hold of 70000 ms gives two commands, 65535 and 4465 ms; a clock that went backwards counts
    // as 0 and gives none.
    for (qint64 left = std::max<qint64>(atMs - m_since, 0); left > 0; left -= kLongestCommand) {
        ComposeCommand(m_composed, m_code, static_cast<std::uint16_t>(std::min(left, kLongestCommand)));
        m_commands.push_back(m_composed);
    }
    m_code = 0;
}

std::vector<GroupRecord> CDriveRecorder::Groups() const
{
    std::vector<GroupRecord> groups;
    for (std::size_t i = 0; i < m_commands.size(); ++i) {
        if (i % kGroupSlots == 0) {
            groups.emplace_back();
            // With a first number of 3, 25 commands fill groups 3, 4 and 5 with 12, 12 and 1.
            SetFieldText(groups.back().header.name,
                         RecordedGroupName(m_firstNumber + static_cast<int>(groups.size()) - 1));
        }
        GroupRecord& g = groups.back();
        g.slots[g.header.count++] = m_commands[i];
    }
    return groups;
}
