#include "programrun.h"

#include <algorithm>

#include "commandlist.h"
#include "gbk_texts.h"

CProgramRun::CProgramRun() : m_program(std::make_unique<ProgramRecord>()) {}

CProgramRun::~CProgramRun() = default;
CProgramRun::CProgramRun(CProgramRun&&) noexcept = default;
CProgramRun& CProgramRun::operator=(CProgramRun&&) noexcept = default;

int CProgramRun::GroupsOf(const ProgramRecord& program)
{
    // A damaged count is held to the slots there are; a program with no groups sends nothing,
    // even when slot 0 still holds a group that was deleted.
    return static_cast<int>(UsedSlots(program));
}

bool CProgramRun::Sendable(const ProgramRecord& program, int groups, int index)
{
    if (index < 0 || index >= groups)
        return false;
    const std::uint32_t count = program.slots[index].header.count;
    // Only a damaged file brings a count beyond the 12 slots: send nothing rather than read past.
    return count > 0 && count <= kGroupSlots;
}

bool CProgramRun::Start(const ProgramRecord& program, int first)
{
    *m_program = program;
    m_groups = GroupsOf(program);
    m_index = std::max(first, 0);
    m_running = Sendable(m_index);
    return m_running;
}

bool CProgramRun::Starts(const ProgramRecord& program, int first)
{
    return Sendable(program, GroupsOf(program), std::max(first, 0));
}

bool CProgramRun::Advance()
{
    if (!m_running)
        return false;
    if (m_index + 1 >= m_groups || !Sendable(m_index + 1)) {
        m_running = false;
        return false;
    }
    ++m_index;
    return true;
}

bool CProgramRun::BuildFrame(ByteArray& frame) const
{
    if (!Sendable(m_index))
        return false;
    const GroupRecord& group = m_program->slots[m_index];
    EncodeFrame(group.slots, group.header.count, frame);
    return true;
}

GbkString CProgramRun::Status() const
{
    GbkString line = gbk::kRunning;
    line += std::to_string(static_cast<std::int64_t>(m_index) + 1);
    line += gbk::kItemColon;
    if (m_index >= 0 && m_index < kProgramSlots)
        line += FieldText(m_program->slots[m_index].header.name);
    return line;
}
