// Reading programs as text: never a crash; a refused text gives a line and column within it
// and leaves the script as it was; an accepted one gives records whose canonical text reads
// back to the very same records and text, and a file written of them holds exactly those
// records, while a write refused (the wrong kind of file) leaves the file in place untouched.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "script/scriptfile.h"
#include "text/scripttext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    scripttext::Script script;
    const auto error = scripttext::Read(text, script);
    if (error) {
        fuzz::CheckRefusalPlace(text, error->line, error->column, error->what);
        FUZZ_CHECK(script.groups.empty() && script.programName.empty());
        return 0;
    }
    FUZZ_CHECK(!script.groups.empty() || script.kind == scripttext::Kind::Program);
    FUZZ_CHECK(script.groups.size() <= static_cast<std::size_t>(kProgramSlots));

    // Accepted: the records give a text that reads back to the same records and text.
    const std::string canonical = scripttext::ScriptText(script);
    scripttext::Script again;
    FUZZ_CHECK(!scripttext::Read(canonical, again));
    FUZZ_CHECK(again.kind == script.kind);
    FUZZ_CHECK(scripttext::ScriptText(again) == canonical);
    auto before = std::make_unique<ProgramRecord>();
    auto after = std::make_unique<ProgramRecord>();
    scripttext::ToProgram(script, *before);
    scripttext::ToProgram(again, *after);
    FUZZ_CHECK(scripttext::SameFields(*before, *after));
    for (std::uint32_t g = 0; g < before->header.count; ++g) {
        FUZZ_CHECK(before->slots[g].header.count <= static_cast<std::uint32_t>(kGroupSlots));
        for (std::uint32_t i = 0; i < before->slots[g].header.count; ++i)
            FUZZ_CHECK(before->slots[g].slots[i].durationMs >= 1);
    }

    // Written as either kind of file: refused (a program into a .grp, a group into a .rmc),
    // the file in place keeps its bytes; written, it holds exactly the records.
    for (const bool asProgram : {false, true}) {
        const std::string name = fuzz::Folder() + (asProgram ? "/t.rmc" : "/t.grp");
        const std::size_t bytes = asProgram ? sizeof(ProgramRecord) : sizeof(GroupRecord);
        const std::vector<std::uint8_t> old(bytes, 0xA5);
        fuzz::WriteFile(name, old.data(), old.size());
        const std::string refused = scripttext::WriteScriptFile(script, "fuzz", name);
        FUZZ_CHECK(refused.empty() == (asProgram == script.IsProgram()));
        std::vector<std::uint8_t> file(bytes);
        FUZZ_CHECK(ReadFileImage(name, file.data(), bytes).empty());
        if (!refused.empty()) {
            FUZZ_CHECK(file == old);
            continue;
        }
        if (asProgram) {
            FUZZ_CHECK(std::memcmp(file.data(), before.get(), bytes) == 0);
        } else {
            const GroupRecord group = scripttext::ToGroup(script);
            FUZZ_CHECK(std::memcmp(file.data(), &group, bytes) == 0);
        }
    }
    return 0;
}
