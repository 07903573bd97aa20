/*
 * Defines the one script store, sets it back to its starting state and words a list's status line.
 */
#include "commandlist.h"
#include "gbk_texts.h"

ScriptStore g_scriptStore;

GbkString ListStatus(std::int64_t count, std::int64_t cursor, const GbkString& text)
{
    GbkString line = gbk::kTotal;
    line += std::to_string(count);
    line += gbk::kItemNo;
    // The cursor counts from 0 and the text from 1, so the -1 that ResetStore leaves shows as item
    // 0.
    line += std::to_string(cursor + 1);
    line += gbk::kItemColon;
    line += text;
    return line;
}

void CCommandList::ResetStore()
{
    g_scriptStore = {};
    // Clearing alone leaves 0, which ListStatus would show as item 1, so both cursors are set
    // after it.
    g_scriptStore.programCursor = -1;
    g_scriptStore.groupCursor = -1;
}

CCommandList::CCommandList()
{
    g_scriptStore.currentCommand.durationMs = 0;
    g_scriptStore.workGroup.header.count = 0;
    g_scriptStore.program.header.count = 0;
}

GbkString CCommandList::AddToProgram()
{
    return {};
}
GbkString CCommandList::Load(GbkString)
{
    return {};
}
void CCommandList::Save(GbkString) {}
GbkString CCommandList::Delete()
{
    return {};
}
GbkString CCommandList::Next()
{
    return {};
}
GbkString CCommandList::Previous()
{
    return {};
}
