// The run side of a command test, a group test and the interface test: what goes into the run
// buffer before the frame. A program run is the drive controller's own (programrun.h).
#include <cstring>

#include "script/commandlist.h"

namespace {

ScriptStore& S()
{
    return g_scriptStore;
}

}  // namespace

void CSingleCommand::PrepareRun()
{
    if (S().currentCommand.durationMs != 0) {
        // The buffer's name takes the command's 31 text bytes; its reserved byte stays.
        std::memcpy(S().runBuffer.header.name, S().currentCommand.text, kTextField);
        S().runBuffer.slots[0] = S().currentCommand;
        S().runBuffer.header.count = 1;
    } else {
        S().runBuffer.header.count = 0;
    }
}

void CGroupList::PrepareRun()
{
    // Whole record, whatever its count: BuildFrame refuses a count beyond 12.
    S().runBuffer = S().workGroup;
}

void CSingleCommand::LoadInterfaceTest()
{
    for (int k = 0; k < 8; ++k) {
        S().runBuffer.slots[k].code = static_cast<std::uint16_t>(1u << k);
        S().runBuffer.slots[k].durationMs = 1000;
    }
    S().runBuffer.header.count = 8;
}
