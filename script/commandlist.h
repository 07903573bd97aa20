// The three list objects and their common interface over the script store.
#pragma once

#include <stdexcept>

#include "records.h"
#include "store.h"

// A save or load that was refused or failed. what() is GBK text naming the file
// (or the reason a save was refused) and what went wrong. When it is thrown,
// nothing in the store has changed.
class ScriptFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CCommandList {
public:
    CCommandList();
    // Slot order matters to nobody outside this class, but it is kept as designed:
    // 0 PrepareRun, 1 AddToProgram, 2 Load, 3 Save, 4 Delete, 5 Next, 6 Previous, 7 destructor.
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

    // Whether a run or a test is in flight, that is an acknowledgement is awaited.
    bool Running() const;
    // Ends whatever run or test is in flight; later acknowledgements find the console idle.
    void EndRun();
};

// The run side of the lists (PrepareRun, LoadInterfaceTest, RunStatus, BuildFrame) lives in
// sequencer.cpp and frameencode.cpp, in this same library.

class CSingleCommand : public CCommandList {
public:
    void PrepareRun() override;
    CSingleCommand() = default;

    GbkString Compose(std::uint16_t code, std::uint16_t durationMs);
    GbkString AddToGroup();
    GbkString AddToProgram() override;
    void LoadInterfaceTest();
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
};

class CProgramList : public CCommandList {
public:
    void PrepareRun() override;
    CProgramList() { g_scriptStore.programCursor = -1; }

    GbkString Load(GbkString name) override;
    void Save(GbkString name) override;
    GbkString Delete() override;
    GbkString Next() override;
    GbkString Previous() override;
    GbkString RunStatus() const;
    // The program as it stands, for those that show or time a run.
    const ProgramRecord& Record() const;

    std::int32_t runIndex = 0;
};

// Direction names by code 0..10, GBK; empty for 3 and 7.
GbkString DirectionName(std::uint16_t code);
