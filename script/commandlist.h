// The three list objects and their common interface over the script store.
#pragma once

#include <stdexcept>
#include <vector>

#include "records.h"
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

class CGroupList : public CCommandList {
public:
    void PrepareRun() override;
    CGroupList()
    {
        g_scriptStore.groupSaved = false;
        g_scriptStore.groupCursor = -1;
    }

    GbkString AddToProgram() override;
    GbkString Load(GbkString name) override;
    void Save(GbkString name) override;
    GbkString Delete() override;
    GbkString Next() override;
    GbkString Previous() override;

    // The working group as it stands, for those that show it.
    const GroupRecord& Record() const { return g_scriptStore.workGroup; }
    std::int32_t Cursor() const { return g_scriptStore.groupCursor; }
    // The selected entry's status line; empty while the group is empty.
    GbkString Current() const;
    // Selects entry `index` and returns its line; an index out of the list changes nothing.
    GbkString Select(std::int32_t index);
    // Puts a whole group and its selection in place (an edit, an undo); `saved` marks it
    // as saved. The cursor is kept -1 for an empty group and within it otherwise.
    void Replace(const GroupRecord& group, std::int32_t cursor, bool saved);

    Refusal AddToProgramRefusal() const;
    // The group holds commands that were not saved since they last changed.
    bool Unsaved() const;
    // Throws ScriptFileError as Save(name) would. Otherwise the file that Save(name) would
    // replace when it exists and is not the one this group was last loaded from or saved
    // to, else the empty string.
    GbkString OtherFileReplacedBy(const GbkString& name) const;

private:
    std::string m_lastFile;  // canonical path of the file last loaded or saved
};

class CProgramList : public CCommandList {
public:
    CProgramList()
    {
        g_scriptStore.programCursor = -1;
        g_scriptStore.programChanged = false;
    }

    GbkString Load(GbkString name) override;
    void Save(GbkString name) override;
    GbkString Delete() override;
    GbkString Next() override;
    GbkString Previous() override;
    // Inserts `groups` after the selected entry in one step, selecting the last of them; the
    // status line of that entry. Refused (the empty string, nothing changes) when they are
    // none or would take the program past 100 groups: GroupsThatFit() says how many would fit.
    GbkString InsertGroups(const std::vector<GroupRecord>& groups);
    static int GroupsThatFit();
    // The program as it stands, for those that show or time a run.
    const ProgramRecord& Record() const;
    std::int32_t Cursor() const { return g_scriptStore.programCursor; }
    // As the CGroupList ones, for the program.
    GbkString Current() const;
    GbkString Select(std::int32_t index);
    void Replace(const ProgramRecord& program, std::int32_t cursor, bool changed);

    // The program holds groups and changed since it was last saved or loaded.
    bool Unsaved() const;
    // As CGroupList::OtherFileReplacedBy, for the program's .rmc file.
    GbkString OtherFileReplacedBy(const GbkString& name) const;

private:
    std::string m_lastFile;  // canonical path of the file last loaded or saved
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
