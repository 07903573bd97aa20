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
    bool groupSaved;
    std::int32_t groupCursor;
    // The program changed since it was last saved or loaded; asked about before closing.
    bool programChanged;
};

// Zero at process start (static storage); the list constructors set flags and cursors.
extern ScriptStore g_scriptStore;

// "总共 <count> 项，第 <cursor+1> 项：<text>", GBK bytes.
GbkString ListStatus(std::int64_t count, std::int64_t cursor, const GbkString& text);
