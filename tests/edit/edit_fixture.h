// A fresh store with the window's list objects and an editor over them, and programs built
// from one-letter group names whose unused bytes carry a pattern, so that any byte an edit
// or an undo should not touch would show.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "edit/scripteditor.h"
#include "tests/support/script_fixture.h"

inline CommandRecord Command(std::uint16_t code, std::uint16_t ms, unsigned char tail)
{
    CommandRecord c;
    std::memset(&c, tail, sizeof c);
    c.code = code;
    c.durationMs = ms;
    SetFieldText(c.text, CommandText(code, ms));
    return c;
}

// Group `letter`: its name, letter-dependent moves and filler in every unused byte.
inline GroupRecord Group(char letter, int moves = 2)
{
    GroupRecord g;
    std::memset(&g, letter, sizeof g);
    SetFieldText(g.header.name, std::string(1, letter));
    g.header.count = static_cast<std::uint32_t>(moves);
    for (int i = 0; i < moves; ++i)
        g.slots[i] =
            Command(static_cast<std::uint16_t>(1 + i % 2), static_cast<std::uint16_t>(100 * letter + i),
                    static_cast<unsigned char>(letter + i));
    return g;
}

// The groups' names in program order, one letter each.
inline std::string Names(const ProgramRecord& p)
{
    std::string names;
    for (std::uint32_t i = 0; i < p.header.count; ++i)
        names += FieldText(p.slots[i].header.name);
    return names;
}

inline bool SameBytes(const ProgramRecord& a, const ProgramRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class EditTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        editor = std::make_unique<CScriptEditor>(*program, *group);
    }

    // Puts program `letters` in place with the cursor on `cursor`; slots past them carry filler.
    void SetProgram(const std::string& letters, int cursor = 0)
    {
        auto p = std::make_unique<ProgramRecord>();
        for (std::size_t i = 0; i < sizeof *p; ++i)
            reinterpret_cast<unsigned char*>(p.get())[i] = static_cast<unsigned char>(i * 7 % 251);
        SetFieldText(p->header.name, "prog");
        p->header.count = static_cast<std::uint32_t>(letters.size());
        for (std::size_t i = 0; i < letters.size(); ++i)
            p->slots[i] = Group(letters[i]);
        program->Replace(*p, cursor, /*withUnsavedEdits=*/false);
    }

    const ProgramRecord& Program() const { return g_scriptStore.program; }
    const GroupRecord& WorkGroup() const { return g_scriptStore.workGroup; }

    std::unique_ptr<CScriptEditor> editor;
};
