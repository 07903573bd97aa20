// The list side of the run sequencer: what goes into the run buffer before each frame.
#include <algorithm>
#include <cstring>
#include <string>

#include "script/commandlist.h"
#include "script/gbk_texts.h"

namespace {

constexpr char kRunning[] = "\xd5\xfd\xd4\xda\xd6\xb4\xd0\xd0\xb5\xda\x20";  // "正在执行第 "

ScriptStore& S()
{
    return g_scriptStore;
}

// A damaged count must never index past the program's 100 slots.
bool IsProgramSlot(std::int64_t index)
{
    return index >= 0 && index < kProgramSlots;
}

}  // namespace

void CSingleCommand::PrepareRun()
{
    if (S().currentCommand.durationMs != 0) {
        // The buffer's name takes the command's 31 text bytes; its reserved byte stays.
        std::memcpy(S().runBuffer.header.name, S().currentCommand.text, kTextField);
        S().runBuffer.slots[0] = S().currentCommand;
        S().runBuffer.header.count = 1;
        S().remaining = 1;
        S().running = true;
    } else {
        S().runBuffer.header.count = 0;
    }
}

void CGroupList::PrepareRun()
{
    // Whole record, whatever its count: BuildFrame refuses a count beyond 12.
    S().runBuffer = S().workGroup;
    S().remaining = 1;
    S().running = true;
}

void CProgramList::PrepareRun()
{
    if (!S().running) {
        // A program with no groups sends nothing, even when slot 0 still holds a group that
        // was deleted: the car must not drive what the operator removed.
        if (S().program.header.count == 0) {
            S().runBuffer.header.count = 0;
            S().remaining = 0;
            runIndex = 0;
            return;
        }
        // A damaged count is held to the slots there are.
        S().remaining =
            static_cast<std::int32_t>(std::min<std::uint32_t>(S().program.header.count, kProgramSlots));
        runIndex = 0;
        S().runBuffer = S().program.slots[0];
        S().running = true;
        return;
    }
    S().remaining -= 1;
    if (S().remaining <= 0 || !IsProgramSlot(static_cast<std::int64_t>(runIndex) + 1)) {
        S().runBuffer.header.count = 0;
        S().running = false;
        return;
    }
    runIndex += 1;
    S().runBuffer = S().program.slots[runIndex];
}

void CProgramList::StartRunAt(int first)
{
    PrepareRun();
    if (!S().running || first <= 0)
        return;
    // Groups before `first` count as done: the run goes on from there, or is over at once.
    S().remaining -= first;
    if (S().remaining <= 0 || !IsProgramSlot(first)) {
        S().runBuffer.header.count = 0;
        S().running = false;
        S().remaining = 0;
        return;
    }
    runIndex = first;
    S().runBuffer = S().program.slots[runIndex];
}

void CSingleCommand::LoadInterfaceTest()
{
    for (int k = 0; k < 8; ++k) {
        S().runBuffer.slots[k].code = static_cast<std::uint16_t>(1u << k);
        S().runBuffer.slots[k].durationMs = 1000;
    }
    S().runBuffer.header.count = 8;
}

GbkString CProgramList::RunStatus() const
{
    GbkString line = kRunning;
    line += std::to_string(static_cast<std::int64_t>(runIndex) + 1);
    line += gbk::kItemColon;
    if (IsProgramSlot(runIndex))
        line += FieldText(S().program.slots[runIndex].header.name);
    return line;
}

const ProgramRecord& CProgramList::Record() const
{
    return S().program;
}

bool CCommandList::Running() const
{
    return S().running;
}

void CCommandList::EndRun()
{
    S().running = false;
    S().remaining = 0;
}
