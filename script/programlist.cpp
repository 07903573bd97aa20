#include <memory>

#include "commandlist.h"
#include "gbk_texts.h"
#include "listops.h"
#include "scriptfile.h"

GbkString CProgramList::Previous()
{
    auto& p = g_scriptStore.program;
    return listops::Previous(p.slots, p.header.count, g_scriptStore.programCursor, listops::GroupName);
}

GbkString CProgramList::Next()
{
    auto& p = g_scriptStore.program;
    return listops::Next(p.slots, p.header.count, g_scriptStore.programCursor, listops::GroupName);
}

GbkString CProgramList::Delete()
{
    auto& p = g_scriptStore.program;
    listops::Deleted what;
    return listops::Delete(p.slots, p.header.count, g_scriptStore.programCursor, listops::GroupName, what);
}

void CProgramList::Save(GbkString name)
{
    auto& s = g_scriptStore;
    CheckSaveRequest(s.program.header.count, gbk::kEmptyProgram, name);
    // The image is large: build it on the heap, never on the stack.
    auto image = std::make_unique<ProgramRecord>(s.program);
    SetFieldText(image->header.name, name);
    WriteRecordFile(name + ".rmc", image.get(), sizeof *image);
    SetFieldText(s.program.header.name, name);
}

GbkString CProgramList::Load(GbkString name)
{
    const GbkString path = name + ".rmc";
    auto image = std::make_unique<ProgramRecord>();
    ReadRecordFile(path, image.get(), sizeof *image);
    const std::uint32_t count = image->header.count;
    if (count > kProgramSlots)
        RefuseRecordFile(path, gbk::kItemCount + std::to_string(count) + gbk::kOver100);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t n = image->slots[i].header.count;
        if (n > kGroupSlots)
            RefuseRecordFile(path, gbk::kOrdinal + std::to_string(i + 1) + gbk::kItemsCommandCount +
                                       std::to_string(n) + gbk::kOver12);
    }

    auto& s = g_scriptStore;
    s.program = *image;
    s.programCursor = count >= 1 ? 0 : -1;
    return ListStatus(count, 0, listops::GroupName(s.program.slots[0]));
}
