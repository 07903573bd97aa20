/*
 * Applies edits to the working group and the program and keeps them as whole-record snapshots on
 * an undo stack. Changes take one of two routes: Record runs an operation on the lists themselves
 * and compares the state before and after it, while Apply lets an edit work on copies and puts
 * them in place when it reports Done. Both end in Push, and the pushed step later puts one of its
 * sides back through Restore. The copies kept by MarkSaved decide whether a restored state counts
 * as unsaved. Where Edited and Changed are both emitted, Edited goes first.
 */
#include "scripteditor.h"

#include <QUndoCommand>

#include <algorithm>
#include <cstring>

#include "script/directions.h"
#include "script/refusalwords.h"
#include "scriptmime.h"

namespace {

// Compares the raw bytes, so a difference in a slot above the count is a change too. This holds
// only for plain records without pointers or owned memory.
template <class Record>
bool SameBytes(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Sorted, without repeats, only rows of a list of `count` entries.
std::vector<int> ValidRows(std::vector<int> rows, std::uint32_t count)
{
    // std::unique drops neighbouring repeats only, hence the sort before it. With a count of 4,
    // the rows 3, 1, 3, -1, 7 end as 1, 3.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [count](int r) { return r < 0 || r >= static_cast<std::int64_t>(count); });
    return rows;
}

// Takes the entry at `from` out and puts it back so that it ends at index `to`, counted after the
// move. In A B C D, 0 to 2 gives B C A D and 3 to 1 gives A D B C. The count is capped at the
// array size, so a record with too high a count is not indexed past its end. On false the slots
// are untouched.
template <class Slot, std::size_t N>
bool MoveSlot(Slot (&slots)[N], std::uint32_t count, int from, int to)
{
    const std::int64_t n = std::min<std::int64_t>(count, N);
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return false;
    const Slot moving = slots[from];
    // At most one of the two loops runs, depending on the direction of the move.
    for (int i = from; i < to; ++i)
        slots[i] = slots[i + 1];
    for (int i = from; i > to; --i)
        slots[i] = slots[i - 1];
    slots[to] = moving;
    return true;
}

// Inserts the whole list before `position` or nothing at all; a position equal to the count
// appends. `full` is the answer the caller wants when there is no room: 11 commands in a group of
// 12 refuse two more, and no slot has moved by then.
template <class Slot, std::size_t N>
EditResult InsertSlots(Slot (&slots)[N], std::uint32_t& count, int position, const std::vector<Slot>& items,
                       EditResult full)
{
    if (items.empty() || position < 0 || position > static_cast<std::int64_t>(count) || count > N)
        return EditResult::Nothing;
    if (count + items.size() > N)
        return full;
    const auto n = static_cast<std::int64_t>(items.size());
    // With 3 entries, position 1 and 2 items, slot 2 goes to 4 and slot 1 to 3; the items then
    // fill 1 and 2 and the count becomes 5.
    for (std::int64_t i = static_cast<std::int64_t>(count) - 1; i >= position; --i)
        slots[i + n] = slots[i];  // highest first, so that none is lost
    std::copy(items.begin(), items.end(), slots + position);
    count += static_cast<std::uint32_t>(n);
    return EditResult::Done;
}

// The slots above the new count keep what they held, as a deletion leaves them.
template <class Slot, std::size_t N>
void RemoveSlots(Slot (&slots)[N], std::uint32_t& count, const std::vector<int>& sortedRows)
{
    std::uint32_t kept = 0;
    auto next = sortedRows.begin();
    // Walks the slots and the rows side by side, so the rows must be sorted and free of repeats:
    // with 1, 1, 3 the second 1 would hold `next` back and row 3 would stay. Removing 1 and 3 from
    // A B C D E leaves A C E and a count of 3.
    for (std::uint32_t i = 0; i < count && i < N; ++i) {
        if (next != sortedRows.end() && *next == static_cast<int>(i)) {
            ++next;
            continue;
        }
        if (kept != i)
            slots[kept] = slots[i];
        ++kept;
    }
    count = kept;
}

// Does no range check of its own; the rows must have been through ValidRows for the same array.
template <class Slot, std::size_t N>
std::vector<Slot> Picked(const Slot (&slots)[N], const std::vector<int>& sortedRows)
{
    std::vector<Slot> picked;
    for (int r : sortedRows)
        picked.push_back(slots[r]);
    return picked;
}

// "第 3 项" for a group; "高级命令第 2 条" / "第 3 项第 2 条" for a command.
QString GroupWords(int row)
{
    // Rows count from 0 in the code and from 1 in what the operator reads.
    return QStringLiteral("第 %1 项").arg(row + 1);
}
QString CommandWords(ScriptPlace where, int row)
{
    return (where.IsWorkGroup() ? QStringLiteral("高级命令") : GroupWords(where.Slot())) +
           QStringLiteral("第 %1 条").arg(row + 1);
}

}  // namespace

// One side of a step. A part that is absent was not captured or was dropped as unchanged, and
// Restore leaves that part of the lists alone.
struct CScriptEditor::Snapshot {
    struct GroupState {
        GroupRecord record;
        std::int32_t cursor;
    };
    struct ProgramState {
        ProgramRecord record;
        std::int32_t cursor;
    };
    std::optional<GroupState> group;
    std::unique_ptr<ProgramState> program;  // large: on the heap
};

// One change. It is in place when pushed; redo and undo put the records back whole.
class CScriptEditor::Step : public QUndoCommand {
public:
    Step(CScriptEditor& editor, const QString& text, Snapshot before, Snapshot after)
        : QUndoCommand(text), m_editor(editor), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void redo() override
    {
        // QUndoStack::push calls redo at once. That first call only clears the flag; restoring
        // there would replace the records a second time and emit Edited and Changed twice for one
        // edit.
        if (!std::exchange(m_inPlace, false))
            m_editor.Restore(m_after);
    }
    void undo() override { m_editor.Restore(m_before); }

    // A save renamed the state on one side of this step: that side takes the saved bytes.
    void Stamp(bool after, Part part, const CScriptEditor& editor)
    {
        // Only the record is replaced and the snapshot's cursor stays. A step without this part
        // has nothing to stamp, since it does not restore the part either.
        Snapshot& s = after ? m_after : m_before;
        if ((part & GroupPart) && s.group)
            s.group->record = editor.m_group.Record();
        if ((part & ProgramPart) && s.program)
            s.program->record = editor.m_program.Record();
    }

private:
    CScriptEditor& m_editor;
    Snapshot m_before;
    Snapshot m_after;
    bool m_inPlace = true;
};

CScriptEditor::CScriptEditor(CProgramList& program, CGroupList& group, QObject* parent)
    : QObject(parent), m_program(program), m_group(group)
{
    // Each step may hold two program images (about 94 KB): a long session stays bounded.
    m_stack.setUndoLimit(200);
}

CScriptEditor::~CScriptEditor() = default;

CScriptEditor::Snapshot CScriptEditor::Capture(Part parts) const
{
    Snapshot s;
    if (parts & GroupPart)
        s.group = Snapshot::GroupState{m_group.Record(), m_group.Cursor()};
    if (parts & ProgramPart)
        s.program = std::make_unique<Snapshot::ProgramState>(
            Snapshot::ProgramState{m_program.Record(), m_program.Cursor()});
    return s;
}

void CScriptEditor::Restore(const Snapshot& snapshot)
{
    if (snapshot.group) {
        // Decided by comparing bytes with the saved copy, not by the place in the stack: a
        // different path back to the same bytes counts as saved as well. With no saved copy the
        // state is unsaved.
        const bool asSaved = m_savedGroup && SameBytes(*m_savedGroup, snapshot.group->record);
        m_group.Replace(snapshot.group->record, snapshot.group->cursor, asSaved);
    }
    if (snapshot.program) {
        // The program's flag has the opposite sense of the group's: true here means unsaved.
        const bool unsavedEdits = !m_savedProgram || !SameBytes(*m_savedProgram, snapshot.program->record);
        m_program.Replace(snapshot.program->record, snapshot.program->cursor, unsavedEdits);
    }
    const int parts = (snapshot.group ? GroupPart : 0) | (snapshot.program ? ProgramPart : 0);
    Q_EMIT Edited(parts);
    Q_EMIT Changed(parts);
}

// The stack takes ownership of the step and drops the steps that could still be redone. The lists
// must already hold the `after` state, because the first redo does not put it there.
void CScriptEditor::Push(const QString& text, Snapshot before, Snapshot after)
{
    m_stack.push(new Step(*this, text, std::move(before), std::move(after)));
}

GbkString CScriptEditor::Record(const QString& text, Part parts, const std::function<GbkString()>& change)
{
    // Has to be taken before `change` runs, since that works on the lists themselves and not on
    // copies.
    Snapshot before = Capture(parts);
    const GbkString status = change();
    Snapshot after = Capture(parts);
    // A part that was not asked for has no snapshot and counts as the same.
    const bool groupSame = !before.group || SameBytes(before.group->record, after.group->record);
    const bool programSame = !before.program || SameBytes(before.program->record, after.program->record);
    // One changed part is enough for a step, and the step then keeps both captured parts. Unlike
    // in Apply, an undo therefore brings back the cursor of the unchanged one too, while Edited
    // names just what changed.
    if (!groupSame || !programSame) {
        Push(text, std::move(before), std::move(after));
        Q_EMIT Edited((groupSame ? 0 : GroupPart) | (programSame ? 0 : ProgramPart));
    }
    Q_EMIT Changed(parts);  // the selection may have moved even when nothing else did
    return status;
}

// Emits Edited and Saved but not Changed. The saved copies are taken first, so that a later
// Restore has the new bytes to compare with.
void CScriptEditor::MarkSaved(Part part)
{
    if (part & GroupPart)
        m_savedGroup = m_group.Record();
    if (part & ProgramPart)
        m_savedProgram = std::make_unique<ProgramRecord>(m_program.Record());
    // A save writes the name into the records: the steps on either side of this state keep it.
    const int index = m_stack.index();
    // With the stack at index 3, command 2 has its after side stamped and command 3 its before
    // side. The stack hands its commands out as const, hence the cast.
    if (index > 0)
        const_cast<Step*>(static_cast<const Step*>(m_stack.command(index - 1)))->Stamp(true, part, *this);
    if (index < m_stack.count())
        const_cast<Step*>(static_cast<const Step*>(m_stack.command(index)))->Stamp(false, part, *this);
    // The list gets its own record and cursor back; the call is there for the saved flag.
    if (part & GroupPart)
        m_group.Replace(m_group.Record(), m_group.Cursor(), /*asSaved=*/true);
    if (part & ProgramPart)
        m_program.Replace(m_program.Record(), m_program.Cursor(), /*withUnsavedEdits=*/false);
    m_stack.setClean();
    Q_EMIT Edited(part);
    Q_EMIT Saved(part);
}

// Both snapshots start from the same state and `edit` changes the second. Any answer other than
// Done is passed on with the lists untouched, so an edit may give up halfway or set a cursor
// before it knows whether it succeeds.
EditResult CScriptEditor::Apply(
    const QString& text,
    const std::function<EditResult(GroupRecord&, ProgramRecord&, std::int32_t&, std::int32_t&)>& edit)
{
    Snapshot before = Capture(BothParts);
    Snapshot after = Capture(BothParts);
    const EditResult result =
        edit(after.group->record, after.program->record, after.group->cursor, after.program->cursor);
    if (result != EditResult::Done)
        return result;
    // A part the edit left as it was stays out of the step, its cursor and flag too.
    if (SameBytes(before.group->record, after.group->record)) {
        before.group.reset();
        after.group.reset();
    }
    if (SameBytes(before.program->record, after.program->record)) {
        before.program.reset();
        after.program.reset();
    }
    // An edit may report Done and still change no byte, such as setting a duration the command
    // already has; that makes no step.
    if (!after.group && !after.program)
        return EditResult::Nothing;
    if (after.group)
        m_group.Replace(after.group->record, after.group->cursor, /*asSaved=*/false);
    if (after.program)
        m_program.Replace(after.program->record, after.program->cursor, /*withUnsavedEdits=*/true);
    // Worked out before the push, because moving `after` away leaves its program pointer null.
    const int parts = (after.group ? GroupPart : 0) | (after.program ? ProgramPart : 0);
    Push(text, std::move(before), std::move(after));
    Q_EMIT Edited(parts);
    Q_EMIT Changed(parts);
    return EditResult::Done;
}

const GroupRecord* CScriptEditor::GroupAt(ScriptPlace where) const
{
    // Tested before the range, because the working group's slot value is negative and would be
    // turned down as no slot of the program. The result points into the record itself, so what is
    // needed across an edit must be copied first, as DuplicateCommands does through Picked.
    if (where.IsWorkGroup())
        return &m_group.Record();
    const ProgramRecord& p = m_program.Record();
    if (where.Slot() < 0 || where.Slot() >= static_cast<std::int64_t>(UsedSlots(p)))
        return nullptr;
    return &p.slots[where.Slot()];
}

namespace {

// The group an edit works on within the copies, null when `where` names none.
GroupRecord* GroupIn(ScriptPlace where, GroupRecord& group, ProgramRecord& program)
{
    // The counterpart of GroupAt for the copies inside Apply; the pointer is good only while that
    // edit runs.
    if (where.IsWorkGroup())
        return &group;
    if (where.Slot() < 0 || where.Slot() >= static_cast<std::int64_t>(UsedSlots(program)))
        return nullptr;
    return &program.slots[where.Slot()];
}

// The selection an edit of the group at `where` leaves: row `row` of the working group, or the
// program's slot of the group.
void SelectAt(ScriptPlace where, int row, std::int32_t& groupCursor, std::int32_t& programCursor)
{
    // For a group of the program the row is dropped: the snapshots carry a cursor for the
    // program's slots, but none for the commands inside one of them.
    if (where.IsWorkGroup())
        groupCursor = row;
    else
        programCursor = where.Slot();
}

}  // namespace

EditResult CScriptEditor::MoveGroup(int from, int to)
{
    // The words are made before `from` is checked, which does no harm: a refused move makes no
    // step to carry them.
    return Apply(QStringLiteral("移动") + GroupWords(from),
                 [&](GroupRecord&, ProgramRecord& p, std::int32_t&, std::int32_t& cursor) {
                     if (!MoveSlot(p.slots, p.header.count, from, to))
                         return EditResult::Nothing;
                     cursor = to;
                     return EditResult::Done;
                 });
}

EditResult CScriptEditor::MoveCommand(ScriptPlace where, int from, int to)
{
    return Apply(QStringLiteral("移动") + CommandWords(where, from),
                 [&](GroupRecord& g, ProgramRecord& p, std::int32_t& gc, std::int32_t& pc) {
                     GroupRecord* target = GroupIn(where, g, p);
                     // Both rows lie in the same group; this does not carry a command from one
                     // group to another.
                     if (!target || !MoveSlot(target->slots, target->header.count, from, to))
                         return EditResult::Nothing;
                     SelectAt(where, to, gc, pc);
                     return EditResult::Done;
                 });
}

namespace {

// Changes one command of a group and composes its text again; the other bytes stay.
template <class Change>
EditResult ChangeCommand(GroupRecord* target, int row, Change change)
{
    // Takes the null that GroupIn gives for a missing group, so callers can pass its result
    // straight on.
    if (!target || row < 0 || row >= static_cast<std::int64_t>(UsedSlots(*target)))
        return EditResult::Nothing;
    CommandRecord& c = target->slots[row];
    change(c);
    // Must follow the change, as the text is made from the new code and duration; otherwise the
    // record would show the old command while holding the new one.
    SetFieldText(c.text, CommandText(c.code, c.durationMs));
    return EditResult::Done;
}

}  // namespace

EditResult CScriptEditor::SetDuration(ScriptPlace where, int row, int durationMs)
{
    // Checked as int before the cast to 16 bits, where 65536 would turn into 0.
    if (durationMs < 1 || durationMs > 65535)
        return EditResult::Nothing;
    return Apply(QStringLiteral("修改") + CommandWords(where, row) + QStringLiteral("的时间"),
                 [&](GroupRecord& g, ProgramRecord& p, std::int32_t& gc, std::int32_t& pc) {
                     const EditResult r = ChangeCommand(GroupIn(where, g, p), row, [&](CommandRecord& c) {
                         c.durationMs = static_cast<std::uint16_t>(durationMs);
                     });
                     // Runs even when the change was refused; Apply then throws the copies away,
                     // cursors included.
                     SelectAt(where, row, gc, pc);
                     return r;
                 });
}

EditResult CScriptEditor::SetDirection(ScriptPlace where, int row, std::uint16_t code)
{
    // Refused before Apply, so no snapshots are made for a code that is not found.
    if (!FindPadDirection(code))
        return EditResult::Nothing;
    return Apply(QStringLiteral("修改") + CommandWords(where, row) + QStringLiteral("的方向"),
                 [&](GroupRecord& g, ProgramRecord& p, std::int32_t& gc, std::int32_t& pc) {
                     const EditResult r =
                         ChangeCommand(GroupIn(where, g, p), row, [&](CommandRecord& c) { c.code = code; });
                     SelectAt(where, row, gc, pc);
                     return r;
                 });
}

EditResult CScriptEditor::RemoveGroups(std::vector<int> rows, const QString& text)
{
    return Apply(text, [&](GroupRecord&, ProgramRecord& p, std::int32_t&, std::int32_t& cursor) {
        // Rows that do not exist are passed over, not refused: rows 2 and 50 in a program of 5
        // remove entry 2. Only when no row is left is there nothing to do.
        const std::vector<int> valid = ValidRows(rows, UsedSlots(p));
        if (valid.empty())
            return EditResult::Nothing;
        RemoveSlots(p.slots, p.header.count, valid);
        cursor = valid.front();  // the entry that followed the first one removed, or the last
        return EditResult::Done;
    });
}

EditResult CScriptEditor::RemoveCommands(ScriptPlace where, std::vector<int> rows, const QString& text)
{
    return Apply(text, [&](GroupRecord& g, ProgramRecord& p, std::int32_t& gc, std::int32_t& pc) {
        GroupRecord* target = GroupIn(where, g, p);
        if (!target)
            return EditResult::Nothing;
        // Checked against the count of this one group, since groups differ in length.
        const std::vector<int> valid = ValidRows(rows, UsedSlots(*target));
        if (valid.empty())
            return EditResult::Nothing;
        RemoveSlots(target->slots, target->header.count, valid);
        SelectAt(where, valid.front(), gc, pc);
        return EditResult::Done;
    });
}

EditResult CScriptEditor::DuplicateGroups(std::vector<int> rows)
{
    const ProgramRecord& p = m_program.Record();
    const std::vector<int> valid = ValidRows(rows, UsedSlots(p));
    if (valid.empty())
        return EditResult::Nothing;
    const QString text = valid.size() == 1 ? QStringLiteral("重复") + GroupWords(valid.front())
                                           : QStringLiteral("重复 %1 项").arg(valid.size());
    // The copies go in as one block after the last row, even when the rows are apart: rows 1 and 3
    // of a program of 5 are copied to slots 4 and 5, and the old entry 4 moves to 6. Picked has
    // copied the records before the program changes.
    return InsertGroups(valid.back() + 1, Picked(p.slots, valid), text);
}

EditResult CScriptEditor::DuplicateCommands(ScriptPlace where, std::vector<int> rows)
{
    const GroupRecord* g = GroupAt(where);
    if (!g)
        return EditResult::Nothing;
    const std::vector<int> valid = ValidRows(rows, UsedSlots(*g));
    if (valid.empty())
        return EditResult::Nothing;
    const QString text = valid.size() == 1 ? QStringLiteral("重复") + CommandWords(where, valid.front())
                                           : QStringLiteral("重复 %1 条命令").arg(valid.size());
    // Room is checked by InsertSlots, so two copies for a group of 11 come back as GroupFull with
    // nothing inserted.
    return InsertCommands(where, valid.back() + 1, Picked(g->slots, valid), text);
}

EditResult CScriptEditor::InsertGroups(int position, const std::vector<GroupRecord>& groups,
                                       const QString& text)
{
    // The records bring their own counts. One count above the slots a group has refuses the whole
    // list, before any of it can reach the program.
    for (const GroupRecord& g : groups) {
        if (g.header.count > kGroupSlots)
            return EditResult::Nothing;
    }
    return Apply(text, [&](GroupRecord&, ProgramRecord& p, std::int32_t&, std::int32_t& cursor) {
        const EditResult r = InsertSlots(p.slots, p.header.count, position, groups, EditResult::ProgramFull);
        // Two groups inserted at position 3 leave the cursor at 4, on the second of them.
        if (r == EditResult::Done)
            cursor = position + static_cast<int>(groups.size()) - 1;
        return r;
    });
}

EditResult CScriptEditor::InsertGroupsAfterCurrent(const std::vector<GroupRecord>& groups,
                                                   const QString& text)
{
    // A cursor of 2 inserts at slot 3. A position outside the program is turned down by
    // InsertSlots.
    return InsertGroups(m_program.Cursor() + 1, groups, text);
}

EditResult CScriptEditor::InsertCommands(ScriptPlace where, int position,
                                         const std::vector<CommandRecord>& commands, const QString& text)
{
    return Apply(text, [&](GroupRecord& g, ProgramRecord& p, std::int32_t& gc, std::int32_t& pc) {
        GroupRecord* target = GroupIn(where, g, p);
        if (!target)
            return EditResult::Nothing;
        // The count is passed by reference and belongs to the copy, so the group and its count
        // change together or not at all.
        const EditResult r =
            InsertSlots(target->slots, target->header.count, position, commands, EditResult::GroupFull);
        if (r == EditResult::Done)
            SelectAt(where, position + static_cast<int>(commands.size()) - 1, gc, pc);
        return r;
    });
}

EditResult CScriptEditor::Paste(const QMimeData* mime, const PastePlace& at)
{
    // Groups are looked for first: data that holds both kinds is pasted as groups.
    if (const auto groups = GroupsFromMime(mime)) {
        if (at.group && at.group->IsWorkGroup())
            return EditResult::GroupsOnlyInProgram;
        // With no group given, a program of 7 yields 6 here, and the groups go in at slot 7, its
        // end.
        const int after = at.group ? at.group->Slot() : static_cast<int>(UsedSlots(m_program.Record())) - 1;
        return InsertGroups(after + 1, *groups, QStringLiteral("粘贴 %1 项").arg(groups->size()));
    }
    const auto commands = CommandsFromMime(mime);
    // Null when there are no commands, no group was given or its slot does not exist. Past the
    // check below, both optionals can be dereferenced.
    const GroupRecord* g = commands && at.group ? GroupAt(*at.group) : nullptr;
    if (!g)
        return EditResult::Nothing;
    return InsertCommands(*at.group, at.command ? *at.command + 1 : static_cast<int>(UsedSlots(*g)),
                          *commands, QStringLiteral("粘贴 %1 条命令").arg(commands->size()));
}

bool CScriptEditor::Accepts(const QMimeData* mime, const std::optional<ScriptPlace>& group) const
{
    // Any group as the target refuses groups, the working group included, and commands in the same
    // data are then not considered.
    if (GroupsFromMime(mime))
        return !group;
    return CommandsFromMime(mime) && group && GroupAt(*group);
}

EditResult CScriptEditor::Drop(const QMimeData* mime, const std::optional<ScriptPlace>& group, int position,
                               const QString& text)
{
    // Besides refusing, this guarantees what the lines below rely on: without groups in the data
    // there are commands, `group` is set and GroupAt finds it.
    if (!Accepts(mime, group))
        return EditResult::Nothing;
    if (const auto groups = GroupsFromMime(mime)) {
        const int count = static_cast<int>(UsedSlots(m_program.Record()));
        // Unlike in Paste, the position is the slot to insert before, so nothing is added to it;
        // any negative one means the end.
        return InsertGroups(position < 0 ? count : position, *groups, text);
    }
    const int count = static_cast<int>(UsedSlots(*GroupAt(*group)));
    return InsertCommands(*group, position < 0 ? count : position, *CommandsFromMime(mime), text);
}

QString EditRefusalWords(EditResult result)
{
    // There is no default, so that a compiler that checks enum switches can point out a result
    // without words here.
    switch (result) {
    case EditResult::Done:
    case EditResult::Nothing:
        break;
    case EditResult::GroupFull:
        return QString::fromStdString(RefusalWords(Refusal::GroupFull));
    case EditResult::ProgramFull:
        return QString::fromStdString(RefusalWords(Refusal::ProgramFull));
    case EditResult::GroupsOnlyInProgram:
        return QStringLiteral("高级命令中只能粘贴命令。\n要粘贴的是控制程序的项，请在控制程序中粘贴。");
    }
    return {};
}

std::vector<GroupRecord> CScriptEditor::Groups(std::vector<int> rows) const
{
    const ProgramRecord& p = m_program.Record();
    // Rows that do not exist are skipped, so the result can be shorter than the list asked for.
    return Picked(p.slots, ValidRows(rows, UsedSlots(p)));
}

std::vector<CommandRecord> CScriptEditor::Commands(ScriptPlace where, std::vector<int> rows) const
{
    const GroupRecord* g = GroupAt(where);
    // A group that is not there gives an empty list, just as a list of rows that do not exist
    // does.
    if (!g)
        return {};
    return Picked(g->slots, ValidRows(rows, UsedSlots(*g)));
}

GbkString CScriptEditor::SelectGroup(int row)
{
    const GbkString line = m_program.Select(row);
    // Emitted whatever Select answered, also for a row that does not exist. Edited is left out and
    // no step is pushed.
    Q_EMIT Changed(ProgramPart);
    return line;
}

GbkString CScriptEditor::SelectCommand(int row)
{
    // The snapshots hold cursors, so a later undo or redo that includes the group replaces this
    // selection with the one captured in its step.
    const GbkString line = m_group.Select(row);
    Q_EMIT Changed(GroupPart);
    return line;
}
