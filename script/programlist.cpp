/*
 * Edits, saves and loads the one program in g_scriptStore, sharing its slots, count, cursor and
 * unsaved-edits flag. Insertions and deletions that change the list raise the flag; a finished
 * save or load clears it. Save and Load work on a heap copy, and a failed file operation throws
 * before the stored program is touched.
 */
#include <algorithm>
#include <memory>

#include "commandlist.h"
#include "gbk_texts.h"
#include "listops.h"
#include "scriptfile.h"

void CProgramList::Replace(const ProgramRecord& program, std::int32_t cursor, bool withUnsavedEdits)
{
    PutInPlace(program, cursor);
    g_scriptStore.programUnsavedEdits = withUnsavedEdits;
}

GbkString CProgramList::Delete()
{
    listops::Deleted what;
    GbkString status = DeleteSelected(what);
    if (what != listops::Deleted::Nothing)
        g_scriptStore.programUnsavedEdits = true;
    return status;
}

int CProgramList::GroupsThatFit()
{
    const std::uint32_t count = g_scriptStore.program.header.count;
    // Testing first keeps the unsigned subtraction from wrapping: 97 gives 3, while 100 or 130
    // gives 0.
    return count >= kProgramSlots ? 0 : static_cast<int>(kProgramSlots - count);
}

GbkString CProgramList::InsertGroups(const std::vector<GroupRecord>& groups)
{
    auto& s = g_scriptStore;
    // All or nothing: with 98 groups held, three are refused whole. This also meets
    // InsertAfterCursor's need for a free slot.
    if (groups.empty() || groups.size() > static_cast<std::size_t>(GroupsThatFit()))
        return {};
    GbkString status;
    // Each insertion selects its entry, so order is kept: from cursor 4, three groups land at 5, 6
    // and 7.
    for (const GroupRecord& g : groups)
        status = listops::InsertAfterCursor(s.program.slots, s.program.header.count, s.programCursor, g,
                                            listops::GroupName);
    s.programUnsavedEdits = true;
    return status;
}

void CProgramList::Save(GbkString name)
{
    auto& s = g_scriptStore;
    CheckSaveRequest(s.program.header.count, ProgramListTraits::kEmptySave, name);
    // The image is large: build it on the heap, never on the stack.
    auto image = std::make_unique<ProgramRecord>(s.program);
    SetFieldText(image->header.name, name);
    m_lastFile = WriteRecordFile(name + ProgramListTraits::kExtension, image.get(), sizeof *image);
    SetFieldText(s.program.header.name, name);
    s.programUnsavedEdits = false;
}

GbkString CProgramList::Load(GbkString name)
{
    const GbkString path = name + ProgramListTraits::kExtension;
    auto image = std::make_unique<ProgramRecord>();
    const std::string file = ReadRecordFile(path, image.get(), sizeof *image);
    if (const std::string reason = ImageReason(*image); !reason.empty())
        RefuseRecordFile(path, reason);
    const std::uint32_t count = image->header.count;

    m_lastFile = file;
    auto& s = g_scriptStore;
    s.program = *image;
    s.programUnsavedEdits = false;
    s.programCursor = count >= 1 ? 0 : -1;
    return ListStatus(count, 0, listops::GroupName(s.program.slots[0]));
}
