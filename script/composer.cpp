/*
 * Builds the current command from a code and a duration, and inserts it into the working group or,
 * wrapped as a group of one, into the program. The state is all in g_scriptStore: Compose fills
 * currentCommand and both additions read it there, so Compose comes first. Each addition asks its
 * own refusal method before it writes, and when refused returns an empty string with the store
 * unchanged.
 */
#include <array>
#include <cstring>

#include "commandlist.h"
#include "directions.h"
#include "gbk.h"
#include "gbk_texts.h"
#include "listops.h"

GbkString DirectionName(std::uint16_t code)
{
    // The pad's step names in GBK, converted once, indexed by code; 0 is 停止.
    static const auto* names = [] {
        // Never freed, so the names outlast static destruction. Entries 3 and 7 stay empty; the
        // highest code is 10 (backward 2 | right 8), hence 11 entries.
        auto* table = new std::array<GbkString, 11>;
        (*table)[0] = Utf8ToGbk("停止");
        for (const PadButton& d : kPadDirections)
            (*table)[d.code] = Utf8ToGbk(d.stepWord);
        return table;
    }();
    return code < names->size() ? (*names)[code] : GbkString();
}

GbkString CommandText(std::uint16_t code, std::uint16_t durationMs)
{
    return DirectionName(code) + " " + std::to_string(durationMs) + gbk::kMilliseconds;
}

GbkString ComposeCommand(CommandRecord& command, std::uint16_t code, std::uint16_t durationMs)
{
    command.code = code;
    command.durationMs = durationMs;
    GbkString text = CommandText(code, durationMs);
    // The longest text just fits: name 4, blank 1, "65535" 5, unit with its blank 5, together 15.
    SetFieldText(command.text, text);  // at most 15 bytes; the tail of a longer text stays
    return text;
}

GbkString CSingleCommand::Compose(std::uint16_t code, std::uint16_t durationMs)
{
    return ComposeCommand(g_scriptStore.currentCommand, code, durationMs);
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
    GbkString status = listops::InsertAfterCursor(s.workGroup.slots, s.workGroup.header.count, s.groupCursor,
                                                  s.currentCommand, listops::CommandText);
    // CGroupList::AddToProgram refuses the group from here until it counts as saved again.
    s.workGroupSaved = false;
    return status;
}

GbkString CSingleCommand::AddToProgram()
{
    auto& s = g_scriptStore;
    if (AddToProgramRefusal() != Refusal::None)
        return {};
    GroupRecord group{};  // reserved byte and slots 1..11 carry no meaning: zero
    // The command's text becomes the name of its one-command group.
    std::memcpy(group.header.name, s.currentCommand.text, kTextField);
    group.header.count = 1;
    group.slots[0] = s.currentCommand;
    s.programUnsavedEdits = true;
    return listops::InsertAfterCursor(s.program.slots, s.program.header.count, s.programCursor, group,
                                      listops::GroupName);
}
