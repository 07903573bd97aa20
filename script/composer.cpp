/*
 * Composes the current command in the script store and adds it to the working group or, wrapped as
 * a group of one, straight to the program. A duration of 0 ms counts as no command, so additions
 * and tests are refused until Compose sets a longer one. Each addition asks its refusal method
 * first, then inserts after the list's cursor and flags that list as changed.
 */
#include <cstring>

#include "commandlist.h"
#include "gbk_texts.h"
#include "listops.h"

namespace {

// Indexed by DirectionCode 0..10; every name is four GBK bytes or empty.
constexpr const char* kDirectionNames[11] = {
    "\xcd\xa3\xd6\xb9",  // 0 停止
    "\xcf\xf2\xc7\xb0",  // 1 向前
    "\xcf\xf2\xba\xf3",  // 2 向后
    "",                  // 3
    "\xcf\xf2\xd7\xf3",  // 4 向左
    "\xd7\xf3\xc7\xb0",  // 5 左前
    "\xd7\xf3\xba\xf3",  // 6 左后
    "",                  // 7
    "\xcf\xf2\xd3\xd2",  // 8 向右
    "\xd3\xd2\xc7\xb0",  // 9 右前
    "\xd3\xd2\xba\xf3",  // 10 右后
};

}  // namespace

GbkString DirectionName(std::uint16_t code)
{
    // Codes from 11 up, such as kAbortCode, give an empty name instead of reading past the table.
    return code < 11 ? kDirectionNames[code] : "";
}

GbkString CommandText(std::uint16_t code, std::uint16_t durationMs)
{
    // The longest result is 15 bytes: 4 for the name, 1 space, 5 digits for 65535 and 5 for the
    // unit.
    return DirectionName(code) + " " + std::to_string(durationMs) + gbk::kMilliseconds;
}

GbkString CSingleCommand::Compose(std::uint16_t code, std::uint16_t durationMs)
{
    auto& cmd = g_scriptStore.currentCommand;
    cmd.code = code;
    cmd.durationMs = durationMs;
    GbkString text = CommandText(code, durationMs);
    SetFieldText(cmd.text, text);  // at most 15 bytes; the tail of a longer text stays
    return text;
}

Refusal CSingleCommand::TestRefusal() const
{
    return g_scriptStore.currentCommand.durationMs == 0 ? Refusal::NoCommand : Refusal::None;
}

Refusal CSingleCommand::AddToGroupRefusal() const
{
    if (g_scriptStore.currentCommand.durationMs == 0)
        return Refusal::NoCommand;
    return g_scriptStore.workGroup.header.count >= kGroupSlots ? Refusal::GroupFull : Refusal::None;
}

Refusal CSingleCommand::AddToProgramRefusal() const
{
    if (g_scriptStore.currentCommand.durationMs == 0)
        return Refusal::NoCommand;
    return g_scriptStore.program.header.count >= kProgramSlots ? Refusal::ProgramFull : Refusal::None;
}

GbkString CSingleCommand::AddToGroup()
{
    auto& s = g_scriptStore;
    if (AddToGroupRefusal() != Refusal::None)
        return {};
    // With 3 commands and the cursor on 0, the new one lands in slot 1, the old slots 1 and 2 move
    // up, and the cursor becomes 1.
    GbkString status = listops::InsertAfterCursor(s.workGroup.slots, s.workGroup.header.count, s.groupCursor,
                                                  s.currentCommand, listops::CommandText);
    s.groupSaved = false;
    return status;
}

GbkString CSingleCommand::AddToProgram()
{
    auto& s = g_scriptStore;
    if (AddToProgramRefusal() != Refusal::None)
        return {};
    GroupRecord group{};  // reserved byte and slots 1..11 carry no meaning: zero
    // The command's text becomes the group's name, which is what the program's status lines show.
    std::memcpy(group.header.name, s.currentCommand.text, kTextField);
    group.header.count = 1;
    group.slots[0] = s.currentCommand;
    s.programChanged = true;
    return listops::InsertAfterCursor(s.program.slots, s.program.header.count, s.programCursor, group,
                                      listops::GroupName);
}
