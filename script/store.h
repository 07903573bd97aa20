// The one script store of the process. Only the list classes read or write it; from outside
// it is reset through CCommandList::ResetStore.
#pragma once

#include "records.h"

struct ScriptStore {
    CommandRecord currentCommand;
    GroupRecord workGroup;
    GroupRecord runBuffer;
    ProgramRecord program;
    std::int32_t programCursor;
    // The working group is as it was saved or loaded: only such a group may be added to the
    // program (deleting its only command keeps the mark; any other edit clears it).
    bool workGroupSaved;
    std::int32_t groupCursor;
    // The program has edits since it was last saved or loaded: closing asks about them.
    bool programUnsavedEdits;
};

// Zero at process start (static storage); the list constructors set flags and cursors.
extern ScriptStore g_scriptStore;

// "总共 <count> 项，第 <cursor+1> 项：<text>", GBK bytes.
GbkString ListStatus(std::int64_t count, std::int64_t cursor, const GbkString& text);
