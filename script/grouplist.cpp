#include "commandlist.h"
#include "gbk_texts.h"
#include "listops.h"
#include "scriptfile.h"

GbkString CGroupList::AddToProgram()
{
    auto& s = g_scriptStore;
    if (!s.groupSaved)
        return {};
    const GroupRecord copy = s.workGroup;
    if (copy.header.count == 0)
        return {};
    if (s.program.header.count >= kProgramSlots)
        return {};
    return listops::InsertAfterCursor(s.program.slots, s.program.header.count, s.programCursor, copy,
                                      listops::GroupName);
}

GbkString CGroupList::Previous()
{
    auto& g = g_scriptStore.workGroup;
    return listops::Previous(g.slots, g.header.count, g_scriptStore.groupCursor, listops::CommandText);
}

GbkString CGroupList::Next()
{
    auto& g = g_scriptStore.workGroup;
    return listops::Next(g.slots, g.header.count, g_scriptStore.groupCursor, listops::CommandText);
}

GbkString CGroupList::Delete()
{
    auto& g = g_scriptStore.workGroup;
    listops::Deleted what;
    GbkString status =
        listops::Delete(g.slots, g.header.count, g_scriptStore.groupCursor, listops::CommandText, what);
    if (what == listops::Deleted::OneOfSeveral)
        g_scriptStore.groupSaved = false;
    return status;
}

void CGroupList::Save(GbkString name)
{
    auto& s = g_scriptStore;
    CheckSaveRequest(s.workGroup.header.count, gbk::kEmptyGroup, name);
    GroupRecord image = s.workGroup;
    SetFieldText(image.header.name, name);
    WriteRecordFile(name + ".grp", &image, sizeof image);
    // Only a group that reached the disk takes the name and counts as saved.
    s.workGroup = image;
    s.groupSaved = true;
}

GbkString CGroupList::Load(GbkString name)
{
    const GbkString path = name + ".grp";
    GroupRecord image;
    ReadRecordFile(path, &image, sizeof image);
    if (image.header.count > kGroupSlots)
        RefuseRecordFile(path, gbk::kCommandCount + std::to_string(image.header.count) + gbk::kOver12);

    auto& s = g_scriptStore;
    s.workGroup = image;
    s.groupSaved = true;
    s.groupCursor = s.workGroup.header.count >= 1 ? 0 : -1;
    // Slot 0 whatever the count: every load gives a line of the same shape, and an empty
    // group's line still shows what its file's first slot carries.
    return ListStatus(s.workGroup.header.count, 0, listops::CommandText(s.workGroup.slots[0]));
}
