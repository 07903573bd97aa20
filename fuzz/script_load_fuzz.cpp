// Loading .grp and .rmc files: a refused load leaves the whole store byte for byte as it
// was; an accepted one holds exactly the file's bytes.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "script/commandlist.h"
#include "script/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CProgramList programs;
    static CGroupList groups;
    // Flags: which list loads, and whether the file is cut or padded to the exact size
    // (so that the checks behind the size check are reached too).
    const std::uint32_t flags = fuzz::Take(data, size, 1);
    const bool program = flags & 1;
    const std::size_t exact = program ? sizeof(ProgramRecord) : sizeof(GroupRecord);
    std::vector<std::uint8_t> file(data, data + size);
    if (flags & 2)
        file.resize(exact, static_cast<std::uint8_t>(flags >> 2));
    const std::string name = fuzz::Folder() + "/f";
    fuzz::WriteFile(name + (program ? ".rmc" : ".grp"), file.data(), file.size());

    std::vector<std::uint8_t> before(sizeof g_scriptStore);
    std::memcpy(before.data(), &g_scriptStore, sizeof g_scriptStore);
    try {
        (program ? static_cast<CCommandList&>(programs) : groups).Load(name);
    } catch (const ScriptFileError&) {
        FUZZ_CHECK(std::memcmp(before.data(), &g_scriptStore, sizeof g_scriptStore) == 0);
        return 0;
    }
    FUZZ_CHECK(file.size() == exact);
    const void* loaded = program ? static_cast<const void*>(&g_scriptStore.program)
                                 : static_cast<const void*>(&g_scriptStore.workGroup);
    FUZZ_CHECK(std::memcmp(loaded, file.data(), exact) == 0);
    return 0;
}
