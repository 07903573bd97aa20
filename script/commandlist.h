// The three list objects and their common interface over the script store.
#pragma once

#include <stdexcept>
#include <string_view>
#include <vector>

#include "gbk.h"
#include "listops.h"
#include "records.h"
#include "scriptfile.h"
#include "store.h"

// A save or load that was refused or failed. what() is UTF-8 text naming the file
// (or the reason a save was refused) and what went wrong. When it is thrown,
// nothing in the store has changed.
class ScriptFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why an addition or a test would change nothing and send nothing.
enum class Refusal {
    None,
    NoCommand,      // the current command is absent: none composed yet, or one of 0 ms
    GroupFull,      // the working group holds 12 commands
    ProgramFull,    // the program holds 100 groups
    GroupNotSaved,  // the working group changed since it was last saved or loaded
    GroupEmpty,     // the working group holds no command
};

class CCommandList {
public:
    CCommandList();
    // One interface for the three lists: the run side first, then the list operations.
    virtual void PrepareRun() {}
    virtual GbkString AddToProgram();
    virtual GbkString Load(GbkString name);  // throws ScriptFileError
    virtual void Save(GbkString name);       // throws ScriptFileError
    virtual GbkString Delete();
    virtual GbkString Next();
    virtual GbkString Previous();
    virtual ~CCommandList() = default;

    // Encodes runBuffer into `frame`. False (frame untouched) when there is nothing
    // to send or the buffer's count is beyond the 12 slots.
    bool BuildFrame(ByteArray& frame) const;

    // Empties the store for a fresh start within the process (a program that starts its own
    // lists, a test, a benchmark): every record zero, as at process start, and the cursors
    // and flags as the lists' constructors leave them. The one way to reset it from outside.
    static void ResetStore();
};

// Each list class is defined in its own file (composer.cpp, grouplist.cpp, programlist.cpp);
// the tests' run side (PrepareRun of a command or a group, LoadInterfaceTest) is in
// sequencer.cpp and BuildFrame in frameencode.cpp. A program run keeps its own copy of the
// program and its place in it (programrun.h).

class CSingleCommand : public CCommandList {
public:
    void PrepareRun() override;
    CSingleCommand() = default;

    GbkString Compose(std::uint16_t code, std::uint16_t durationMs);
    GbkString AddToGroup();
    GbkString AddToProgram() override;
    void LoadInterfaceTest();

    // Why AddToGroup, AddToProgram or a test of the command would be refused.
    Refusal AddToGroupRefusal() const;
    Refusal AddToProgramRefusal() const;
    Refusal TestRefusal() const;
};

// Why a list cannot take a name: a typed one, or the name of a file the operator chose.
enum class NameRefusal {
    None,
    NotGbk,     // characters GBK cannot hold: the file could not be named so, nor found again
    OtherKind,  // a chosen file of another kind than the list's (its extension)
};

// What the working group and the program share as lists of the store: the selection's status
// line, selecting and stepping through entries, whether they hold unsaved work and which file a
// save would replace. `Traits` says where the list lives in the store and what it is called.
template <class Traits>
class CRecordList : public CCommandList {
public:
    using RecordType = typename Traits::Record;

    GbkString Next() override
    {
        auto& r = Traits::Of(g_scriptStore);
        return listops::Next(r.slots, r.header.count, Traits::Cursor(g_scriptStore), Traits::TextOf);
    }
    GbkString Previous() override
    {
        auto& r = Traits::Of(g_scriptStore);
        return listops::Previous(r.slots, r.header.count, Traits::Cursor(g_scriptStore), Traits::TextOf);
    }

    // The list as it stands, for those that show or time it.
    const RecordType& Record() const { return Traits::Of(g_scriptStore); }
    std::int32_t Cursor() const { return Traits::Cursor(g_scriptStore); }
    // The selected entry's status line; empty while the list is empty.
    GbkString Current() const
    {
        auto& r = Traits::Of(g_scriptStore);
        return listops::Selected(r.slots, r.header.count, Traits::Cursor(g_scriptStore), Traits::TextOf);
    }
    // Selects entry `index` and returns its line; an index out of the list changes nothing.
    GbkString Select(std::int32_t index)
    {
        auto& r = Traits::Of(g_scriptStore);
        return listops::Select(r.slots, r.header.count, Traits::Cursor(g_scriptStore), index, Traits::TextOf);
    }

    // The list holds entries that changed since it was last saved or loaded.
    bool Unsaved() const { return Record().header.count > 0 && Traits::Unsaved(g_scriptStore); }
    // Throws ScriptFileError as Save(name) would. Otherwise the file that Save(name) would
    // replace when it exists and is not the one this list was last loaded from or saved to,
    // else the empty string.
    GbkString OtherFileReplacedBy(const GbkString& name) const
    {
        CheckSaveRequest(Record().header.count, Traits::kEmptySave, name);
        return ::OtherFileReplacedBy(name + Traits::kExtension, m_lastFile);
    }

    // The extension of the list's files, ".grp" or ".rmc".
    static constexpr const char* kExtension = Traits::kExtension;
    static constexpr const char* kFileKind = Traits::kFileKind;  // what its files are called
    // Whether a save may name the list `utf8` (the name as typed).
    static NameRefusal SaveNameRefusal(std::string_view utf8)
    {
        bool exact = false;
        Utf8ToGbk(utf8, &exact);
        return exact ? NameRefusal::None : NameRefusal::NotGbk;
    }
    // Whether the list can load the file the operator chose (its name as the file system spells
    // it): one of the list's own kind whose name GBK can hold, so that the load finds it again.
    static NameRefusal ChosenFileRefusal(std::string_view utf8FileName)
    {
        const std::string_view extension = Traits::kExtension;
        if (!utf8FileName.ends_with(extension))
            return NameRefusal::OtherKind;
        return SaveNameRefusal(utf8FileName);
    }

protected:
    // Puts a whole record and its selection in place (an edit, an undo, an import): the cursor
    // kept -1 for an empty list and within it otherwise. Each list then sets its own flag.
    void PutInPlace(const RecordType& record, std::int32_t cursor)
    {
        Traits::Of(g_scriptStore) = record;
        Traits::Cursor(g_scriptStore) = listops::CursorWithin(cursor, UsedSlots(record));
    }

    // Deletes the selected entry and returns the status line; `what` tells what went, for the
    // list's own flag (the two lists mark unsaved work by different rules).
    GbkString DeleteSelected(listops::Deleted& what)
    {
        auto& r = Traits::Of(g_scriptStore);
        return listops::Delete(r.slots, r.header.count, Traits::Cursor(g_scriptStore), Traits::TextOf, what);
    }

    std::string m_lastFile;  // canonical path of the file last loaded or saved
};

// The working group (.grp files): its commands by their texts.
struct GroupListTraits {
    using Record = GroupRecord;
    static GroupRecord& Of(ScriptStore& s) { return s.workGroup; }
    static std::int32_t& Cursor(ScriptStore& s) { return s.groupCursor; }
    static GbkString TextOf(const CommandRecord& c) { return listops::CommandText(c); }
    static bool Unsaved(const ScriptStore& s) { return !s.workGroupSaved; }
    static constexpr char kExtension[] = ".grp";
    static constexpr char kFileKind[] = "高级命令文件";
    static constexpr char kEmptySave[] = "高级命令中没有命令，不能保存";
};

// The control program (.rmc files): its groups by their names.
struct ProgramListTraits {
    using Record = ProgramRecord;
    static ProgramRecord& Of(ScriptStore& s) { return s.program; }
    static std::int32_t& Cursor(ScriptStore& s) { return s.programCursor; }
    static GbkString TextOf(const GroupRecord& g) { return listops::GroupName(g); }
    static bool Unsaved(const ScriptStore& s) { return s.programUnsavedEdits; }
    static constexpr char kExtension[] = ".rmc";
    static constexpr char kFileKind[] = "控制程序文件";
    static constexpr char kEmptySave[] = "控制程序中没有内容，不能保存";
};

class CGroupList : public CRecordList<GroupListTraits> {
public:
    void PrepareRun() override;
    CGroupList()
    {
        g_scriptStore.workGroupSaved = false;
        g_scriptStore.groupCursor = -1;
    }

    GbkString AddToProgram() override;
    GbkString Load(GbkString name) override;
    void Save(GbkString name) override;
    GbkString Delete() override;

    // Puts a whole group and its selection in place (an edit, an undo); `asSaved`: it is the
    // group as saved or loaded, so it may be added to the program. The cursor is kept -1 for
    // an empty group and within it otherwise.
    void Replace(const GroupRecord& group, std::int32_t cursor, bool asSaved);

    Refusal AddToProgramRefusal() const;
};

class CProgramList : public CRecordList<ProgramListTraits> {
public:
    CProgramList()
    {
        g_scriptStore.programCursor = -1;
        g_scriptStore.programUnsavedEdits = false;
    }

    GbkString Load(GbkString name) override;
    void Save(GbkString name) override;
    GbkString Delete() override;
    // Inserts `groups` after the selected entry in one step, selecting the last of them; the
    // status line of that entry. Refused (the empty string, nothing changes) when they are
    // none or would take the program past 100 groups: GroupsThatFit() says how many would fit.
    GbkString InsertGroups(const std::vector<GroupRecord>& groups);
    static int GroupsThatFit();
    // As CGroupList::Replace, for the program; `withUnsavedEdits`: it differs from what was
    // last saved or loaded, so closing asks about it.
    void Replace(const ProgramRecord& program, std::int32_t cursor, bool withUnsavedEdits);
};

// Encodes `count` steps (their codes and durations) into `frame`, replacing what it held.
void EncodeFrame(const CommandRecord* steps, std::uint32_t count, ByteArray& frame);

// Direction names by code 0..10, GBK; empty for 3 and 7.
GbkString DirectionName(std::uint16_t code);
// A command's text as the composer writes it: "向前 500 毫秒", GBK.
GbkString CommandText(std::uint16_t code, std::uint16_t durationMs);

// Composes into `command` as the composer composes the current command: code, duration and
// text ("向前 500 毫秒"); the bytes of the text field after the new NUL keep what they held.
// Returns the text.
GbkString ComposeCommand(CommandRecord& command, std::uint16_t code, std::uint16_t durationMs);
