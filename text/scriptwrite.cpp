// The text form's writer: groups and programs as their canonical text, which reads back to
// the same fields; and the comparison of those fields.
#include "text/scripttext.h"

#include <algorithm>
#include <memory>

#include "script/commandlist.h"
#include "script/gbk.h"
#include "script/hex.h"
#include "script/utf8text.h"
#include "script/words.h"
#include "text/scriptwords.h"

namespace scripttext {

namespace {

// Tested on the first and last characters only: a blank at either end forces quotes, while one
// inside a bare name does not. A tab needs no case here, since IsControl already sends it to \xNN.
bool IsBlankPiece(std::string_view utf8)
{
    return utf8 == " " || utf8 == kIdeographicSpace;
}

// GBK bytes as text: each character that reads back to the same bytes as itself, every
// other byte as \xNN. Quoted when anything needs it or `quote`.
std::string Spelled(const GbkString& gbk, bool quote)
{
    // Both spellings grow side by side, because the need for quotes may show only at the last
    // byte.
    std::string bare;
    std::string quoted;
    // An empty name is written as "", so its line still carries a name.
    bool needsQuotes = quote || gbk.empty();
    for (std::size_t i = 0; i < gbk.size();) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        // A lead byte in the last position has no partner and is tried alone.
        std::size_t n = b >= 0x81 && b <= 0xFE && i + 1 < gbk.size() ? 2 : 1;
        std::string piece;
        bool exact = false;
        if (!IsControl(b)) {
            piece = GbkToUtf8(gbk.substr(i, n), &exact);
            // Decoding is not enough: the character must also encode to the same bytes, or reading
            // the text back would change the record.
            exact = exact && Utf8ToGbk(piece) == gbk.substr(i, n);
            // When a pair fails, only its first byte is settled here. The second is examined
            // afresh in the next round, so a quote or control byte there still gets its own
            // escape.
            if (!exact && n == 2) {
                n = 1;
                piece = GbkToUtf8(gbk.substr(i, 1), &exact);
                exact = exact && Utf8ToGbk(piece) == gbk.substr(i, 1);
            }
        }
        if (!exact) {
            // Nothing goes into `bare` here, so from now on it is incomplete; needsQuotes must be
            // set so that it is not returned. Bytes 41 07 give "A\x07".
            quoted += "\\x" + HexByte(b);
            needsQuotes = true;
            i += 1;
            continue;
        }
        if (piece == "\"" || piece == "\\")
            quoted += '\\';
        // `#` needs quotes but no backslash, as it starts a comment only outside them.
        if (piece == "\"" || piece == "\\" || piece == "#")
            needsQuotes = true;
        if (i == 0 && IsBlankPiece(piece))
            needsQuotes = true;
        if (i + n == gbk.size() && IsBlankPiece(piece))
            needsQuotes = true;
        quoted += piece;
        bare += piece;
        i += n;
    }
    return needsQuotes ? "\"" + quoted + "\"" : bare;
}

bool CommandLine(const CommandRecord& c, const char* indent, std::string& out, std::string* refusal,
                 const std::string& where)
{
    // `out` is untouched for this command, but may already hold earlier lines; callers discard it
    // on false.
    if (c.durationMs == 0) {
        if (refusal)
            *refusal = where + "的命令为 0 毫秒，文本中只能写 1 到 65535 毫秒";
        return false;
    }
    out += indent + DirectionWords(c.code) + " " + std::to_string(c.durationMs);
    const GbkString text = FieldText(c.text);
    // The stored text is written only where it differs from the composed one: 500 ms with "向前 500
    // 毫秒" gives just 向前 500. An empty stored text differs too and is written as "".
    if (text != CommandText(c.code, c.durationMs))
        out += " " + Spelled(text, true);
    out += "\n";
    return true;
}

bool GroupLines(const GroupRecord& g, std::string& out, std::string* refusal, const std::string& where)
{
    // Checked before the loop, since the count bounds the index into `slots`.
    if (g.header.count > kGroupSlots) {
        if (refusal)
            *refusal =
                where + "的命令数 " + std::to_string(g.header.count) + " 超过 " + std::to_string(kGroupSlots);
        return false;
    }
    out += std::string(kGroupWord) + " " + Spelled(FieldText(g.header.name), false) + "\n";
    for (std::uint32_t i = 0; i < g.header.count; ++i) {
        // `where` grows on the way down: the third command of a program's first group is reported
        // as 第 1 项第 3 条.
        if (!CommandLine(g.slots[i], kIndent, out, refusal, where + "第 " + std::to_string(i + 1) + " 条"))
            return false;
    }
    return true;
}

std::string ItemName(std::size_t index)
{
    return "第 " + std::to_string(index + 1) + " 项";
}

}  // namespace

std::string ProgramText(const ProgramRecord& program, std::string* refusal)
{
    if (program.header.count > kProgramSlots) {
        if (refusal)
            *refusal =
                "项数 " + std::to_string(program.header.count) + " 超过 " + std::to_string(kProgramSlots);
        return {};
    }
    std::string out = std::string(kProgramWord) + " " + Spelled(FieldText(program.header.name), false) + "\n";
    for (std::uint32_t i = 0; i < program.header.count; ++i) {
        // The partial text is dropped, so a refusal never yields half a program.
        if (!GroupLines(program.slots[i], out, refusal, ItemName(i)))
            return {};
    }
    return out;
}

std::string ScriptText(const Script& script)
{
    switch (script.kind) {
    case Kind::Program: {
        // On the heap, as the record holds kProgramSlots groups of kGroupSlots commands each, a
        // lot for the stack.
        auto program = std::make_unique<ProgramRecord>();
        ToProgram(script, *program);
        // With a null `refusal`, a script that cannot be written gives empty text and no reason.
        return ProgramText(*program, nullptr);
    }
    case Kind::Groups:
        return GroupsText(script.groups, nullptr);
    case Kind::Group:
        return GroupText(ToGroup(script), nullptr);
    case Kind::Commands:
        break;
    }
    const GroupRecord g = ToGroup(script);
    return CommandsText(std::vector<CommandRecord>(g.slots, g.slots + g.header.count), nullptr);
}

std::string GroupText(const GroupRecord& group, std::string* refusal)
{
    std::string out;
    return GroupLines(group, out, refusal, "高级命令") ? out : std::string();
}

// An empty list also gives empty text, with `refusal` untouched, so the message rather than the
// empty result tells a refusal.
std::string GroupsText(const std::vector<GroupRecord>& groups, std::string* refusal)
{
    std::string out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!GroupLines(groups[i], out, refusal, ItemName(i)))
            return {};
    }
    return out;
}

std::string CommandsText(const std::vector<CommandRecord>& commands, std::string* refusal)
{
    std::string out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!CommandLine(commands[i], "", out, refusal, "第 " + std::to_string(i + 1) + " 条"))
            return {};
    }
    return out;
}

bool SameFields(const GroupRecord& a, const GroupRecord& b)
{
    if (FieldText(a.header.name) != FieldText(b.header.name) || a.header.count != b.header.count)
        return false;
    // One bound serves both records because their counts were found equal above.
    for (std::uint32_t i = 0; i < UsedSlots(a); ++i) {
        const CommandRecord& x = a.slots[i];
        const CommandRecord& y = b.slots[i];
        if (FieldText(x.text) != FieldText(y.text) || x.code != y.code || x.durationMs != y.durationMs)
            return false;
    }
    return true;
}

bool SameFields(const ProgramRecord& a, const ProgramRecord& b)
{
    if (FieldText(a.header.name) != FieldText(b.header.name) || a.header.count != b.header.count)
        return false;
    for (std::uint32_t i = 0; i < UsedSlots(a); ++i) {
        if (!SameFields(a.slots[i], b.slots[i]))
            return false;
    }
    return true;
}

std::string ExportText(const ProgramRecord& program, const GroupRecord& group, bool* ofProgram,
                       std::string* refusal)
{
    *ofProgram = program.header.count > 0;
    // The program's count alone decides: one with a name but no groups gives way to the working
    // group.
    if (!*ofProgram && group.header.count == 0) {
        *refusal = "控制程序和高级命令中都没有内容，没有可导出的文本。";
        return {};
    }
    std::string why;
    std::string text = *ofProgram ? ProgramText(program, &why) : GroupText(group, &why);
    // `why` stays empty on success, which leaves the caller's `refusal` as it was.
    if (!why.empty())
        *refusal = "无法导出为文本：" + why;
    return text;
}

}  // namespace scripttext
