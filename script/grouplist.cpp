#include <algorithm>

#include "commandlist.h"
#include "listops.h"
#include "scriptfile.h"

Refusal CGroupList::AddToProgramRefusal() const
{
    const auto& s = g_scriptStore;
    if (!s.workGroupSaved)
        return Refusal::GroupNotSaved;
    if (s.workGroup.header.count == 0)
        return Refusal::GroupEmpty;
    return s.program.header.count >= kProgramSlots ? Refusal::ProgramFull : Refusal::None;
}

GbkString CGroupList::AddToProgram()
{
    auto& s = g_scriptStore;
    if (AddToProgramRefusal() != Refusal::None)
        return {};
    const GroupRecord copy = s.workGroup;
    s.programUnsavedEdits = true;
    return listops::InsertAfterCursor(s.program.slots, s.program.header.count, s.programCursor, copy,
                                      listops::GroupName);
}

void CGroupList::Replace(const GroupRecord& group, std::int32_t cursor, bool asSaved)
{
    PutInPlace(group, cursor);
    g_scriptStore.workGroupSaved = asSaved;
}

GbkString CGroupList::Delete()
{
    listops::Deleted what;
    GbkString status = DeleteSelected(what);
    // Deleting the only command keeps the group as saved; deleting one of several does not.
    if (what == listops::Deleted::OneOfSeveral)
        g_scriptStore.workGroupSaved = false;
    return status;
}

void CGroupList::Save(GbkString name)
{
    auto& s = g_scriptStore;
    CheckSaveRequest(s.workGroup.header.count, GroupListTraits::kEmptySave, name);
    GroupRecord image = s.workGroup;
    SetFieldText(image.header.name, name);
    m_lastFile = WriteRecordFile(name + GroupListTraits::kExtension, &image, sizeof image);
    // Only a group that reached the disk takes the name and counts as saved.
    s.workGroup = image;
    s.workGroupSaved = true;
}

GbkString CGroupList::Load(GbkString name)
{
    const GbkString path = name + GroupListTraits::kExtension;
    GroupRecord image;
    const std::string file = ReadRecordFile(path, &image, sizeof image);
    if (const std::string reason = ImageReason(image); !reason.empty())
        RefuseRecordFile(path, reason);
    m_lastFile = file;

    auto& s = g_scriptStore;
    s.workGroup = image;
    s.workGroupSaved = true;
    s.groupCursor = s.workGroup.header.count >= 1 ? 0 : -1;
    // Slot 0 whatever the count: every load gives a line of the same shape, and an empty
    // group's line still shows what its file's first slot carries.
    return ListStatus(s.workGroup.header.count, 0, listops::CommandText(s.workGroup.slots[0]));
}
