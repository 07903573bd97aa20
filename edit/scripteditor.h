// Every change of the working group and the program as one undoable step on a QUndoStack:
// the console's additions, deletions and loads, the overview's edits, and groups recorded
// while driving. A step keeps the whole records before and after it, so an undo gives back
// every byte, slots above the count included. Saving marks what is on disk: undoing or
// redoing back to it leaves nothing unsaved.
#pragma once

#include <QObject>
#include <QString>
#include <QUndoStack>

class QMimeData;

#include <climits>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "script/commandlist.h"

// Where a command lives: the working group, or the group in a program slot (0..99).
class ScriptPlace {
public:
    static constexpr ScriptPlace WorkGroup() { return ScriptPlace(kWork); }
    static constexpr ScriptPlace InProgram(int slot) { return ScriptPlace(slot); }

    constexpr bool IsWorkGroup() const { return m_slot == kWork; }
    // The program slot of a place in the program.
    constexpr int Slot() const { return m_slot; }
    friend constexpr bool operator==(ScriptPlace, ScriptPlace) = default;

private:
    static constexpr int kWork = INT_MIN;  // no slot of the program
    explicit constexpr ScriptPlace(int slot) : m_slot(slot) {}
    int m_slot;
};

enum class EditResult {
    Done,
    Nothing,              // nothing to do: no such entry, no change, or a value out of range
    GroupFull,            // a group would hold more than 12 commands
    ProgramFull,          // the program would hold more than 100 groups
    GroupsOnlyInProgram,  // groups pasted where only commands go (the working group)
};

// What the operator is told when an edit is refused, and what to do; empty when it was done
// or there was nothing to do.
QString EditRefusalWords(EditResult result);

// Where a paste lands, as the current entry names it: the group it is or belongs to (the
// working group, or a group of the program; none when nothing in the program is current), and
// the command it is (none: the group itself, or nothing current).
struct PastePlace {
    std::optional<ScriptPlace> group;
    std::optional<int> command;
};

class CScriptEditor : public QObject {
    Q_OBJECT
public:
    enum Part { GroupPart = 1, ProgramPart = 2, BothParts = 3 };

    // The list objects belong to the caller and must outlive the editor.
    CScriptEditor(CProgramList& program, CGroupList& group, QObject* parent = nullptr);
    ~CScriptEditor() override;

    QUndoStack& Stack() { return m_stack; }
    const CProgramList& Program() const { return m_program; }
    const CGroupList& Group() const { return m_group; }

    // Runs `change`, an operation of the lists, and keeps what it did to `parts` as one step
    // named `text`; no step when their records stayed byte for byte as they were. Returns
    // what `change` returned; an exception from it leaves no step.
    GbkString Record(const QString& text, Part parts, const std::function<GbkString()>& change);
    // `part` now is what its file holds (after a save, or within a load's Record): the clean
    // state. Undoing or redoing back to these bytes counts as saved again.
    void MarkSaved(Part part);

    // The overview's edits. Rows are entries of the program, or of the group at `where`. Each
    // that goes ahead is one step and selects what it changed.
    EditResult MoveGroup(int from, int to);
    EditResult MoveCommand(ScriptPlace where, int from, int to);
    EditResult SetDuration(ScriptPlace where, int row, int durationMs);       // 1..65535
    EditResult SetDirection(ScriptPlace where, int row, std::uint16_t code);  // a code of the pad
    EditResult RemoveGroups(std::vector<int> rows, const QString& text);
    EditResult RemoveCommands(ScriptPlace where, std::vector<int> rows, const QString& text);
    // Copies of the rows, in their order, right after the last of them.
    EditResult DuplicateGroups(std::vector<int> rows);
    EditResult DuplicateCommands(ScriptPlace where, std::vector<int> rows);

    // Inserts `groups` as one step named `text` before slot `position` (0..count); the last
    // one inserted becomes the program's position. A list the program cannot take whole
    // changes nothing.
    EditResult InsertGroups(int position, const std::vector<GroupRecord>& groups, const QString& text);
    // The same right after the program's position (at the start of an empty program): how a
    // recorded drive joins the program.
    EditResult InsertGroupsAfterCurrent(const std::vector<GroupRecord>& groups, const QString& text);
    EditResult InsertCommands(ScriptPlace where, int position, const std::vector<CommandRecord>& commands,
                              const QString& text);
    // Pastes the records `mime` holds (edit/scriptmime.h) as one step, "粘贴 …". Groups go into
    // the program only: after the group of `at`, or at the end when there is none. Commands go
    // after the command of `at`, else at the end of its group; with no group, nowhere.
    EditResult Paste(const QMimeData* mime, const PastePlace& at);
    // Whether the records `mime` holds may be dropped into `group` (none: the program itself):
    // groups into the program only, commands into a group that is there.
    bool Accepts(const QMimeData* mime, const std::optional<ScriptPlace>& group) const;
    // Drops them there before `position` (-1: at the end) as one step named `text`; Nothing
    // where Accepts says no.
    EditResult Drop(const QMimeData* mime, const std::optional<ScriptPlace>& group, int position,
                    const QString& text);

    // The records of rows that exist, in row order.
    std::vector<GroupRecord> Groups(std::vector<int> rows) const;
    std::vector<CommandRecord> Commands(ScriptPlace where, std::vector<int> rows) const;
    // The group at `where`; null when the program has no such slot.
    const GroupRecord* GroupAt(ScriptPlace where) const;

Q_SIGNALS:
    // The records of `parts` (Part bits) changed: by a step, an undo, a redo, or a save that
    // wrote their name into them. Told before Changed and Saved, for those that show the
    // records themselves (the overview's models).
    void Edited(int parts);
    // `parts` (Part bits) changed, or their selection: by a step, an undo or a redo, or a
    // selection made through Select*.
    void Changed(int parts);
    // `part` was marked saved (MarkSaved); a save may have renamed it.
    void Saved(int part);

public:
    // Moves the position in the program / the working group, as 上一项 and 下一项 do; the
    // status line, empty for a row that does not exist. Not a step.
    GbkString SelectGroup(int row);
    GbkString SelectCommand(int row);

private:
    struct Snapshot;
    class Step;

    // A copy of `parts` as they are now, records and cursors: one side of a step.
    Snapshot Capture(Part parts) const;
    void Restore(const Snapshot& snapshot);
    // Runs `edit` on copies of the parts and, when it changed them, puts them in place as
    // one step with the cursors it chose.
    EditResult Apply(
        const QString& text,
        const std::function<EditResult(GroupRecord& group, ProgramRecord& program, std::int32_t& groupCursor,
                                       std::int32_t& programCursor)>& edit);
    void Push(const QString& text, Snapshot before, Snapshot after);

    CProgramList& m_program;
    CGroupList& m_group;
    QUndoStack m_stack;
    std::optional<GroupRecord> m_savedGroup;        // the group's bytes as last saved or loaded
    std::unique_ptr<ProgramRecord> m_savedProgram;  // the program's, likewise
};
