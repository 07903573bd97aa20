// The text form's reader: a text (UTF-8) into groups and a program, or the line and column
// where it is refused and why; and the records a read script gives.
#include "text/scripttext.h"

#include <algorithm>
#include <cstring>

#include "script/commandlist.h"
#include "script/gbk.h"
#include "script/utf8text.h"
#include "script/words.h"
#include "text/scriptwords.h"

namespace scripttext {

namespace {

using Failure = LineFailure;

// Characters (UTF-8) turned into GBK one by one; those GBK lacks are gathered, each once,
// with the place of the first, and refused together, as the console names them.
class GbkText {
public:
    void Add(std::string_view one, std::size_t at)
    {
        bool exact = false;
        m_bytes += Utf8ToGbk(one, &exact);
        if (exact)
            return;
        if (m_lacking.empty())
            m_firstLacking = at;
        if (std::find(m_lacking.begin(), m_lacking.end(), one) == m_lacking.end())
            m_lacking.emplace_back(one);
    }
    void AddByte(char byte) { m_bytes += byte; }
    // The bytes, unless a character had none.
    GbkString Bytes(const char* what) const
    {
        if (m_lacking.empty())
            return m_bytes;
        std::string list;
        for (const std::string& c : m_lacking)
            list += (list.empty() ? "" : " ") + c;
        throw Failure{m_firstLacking, std::string(what) + "中有无法保存的字符：" + list + "（GBK 中没有）"};
    }

private:
    GbkString m_bytes;
    std::vector<std::string> m_lacking;
    std::size_t m_firstLacking = 0;
};

class LineReader : public TextLine {
public:
    using TextLine::TextLine;

    // A quoted text at the position (its opening quote): its GBK bytes.
    GbkString Quoted(const char* what)
    {
        const std::size_t open = m_pos++;
        GbkText bytes;
        while (true) {
            if (m_pos >= m_line.size())
                throw Failure{open, std::string("引号没有结束：") + what + "应写在一对英文双引号之间"};
            const char c = m_line[m_pos];
            if (c == '"') {
                ++m_pos;
                break;
            }
            if (c == '\\') {
                const char next = m_pos + 1 < m_line.size() ? m_line[m_pos + 1] : '\0';
                if (next == '\\' || next == '"') {
                    bytes.AddByte(next);
                    m_pos += 2;
                    continue;
                }
                const auto hex = [this](std::size_t at) -> int {
                    if (at >= m_line.size())
                        return -1;
                    const char h = m_line[at];
                    if (h >= '0' && h <= '9')
                        return h - '0';
                    if (h >= 'a' && h <= 'f')
                        return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F')
                        return h - 'A' + 10;
                    return -1;
                };
                if (next == 'x' && hex(m_pos + 2) >= 0 && hex(m_pos + 3) >= 0) {
                    const int value = hex(m_pos + 2) * 16 + hex(m_pos + 3);
                    if (value == 0)
                        throw Failure{m_pos, std::string(what) + "中不能有 \\x00"};
                    bytes.AddByte(static_cast<char>(value));
                    m_pos += 4;
                    continue;
                }
                throw Failure{m_pos, "引号中只能用 \\\\、\\\" 和 \\xNN（两位十六进制）这几种写法"};
            }
            if (IsControl(static_cast<unsigned char>(c)))
                throw Failure{m_pos, std::string(what) + "中有控制字符：请写成 \\xNN"};
            const std::size_t n = std::max<std::size_t>(1, Utf8SequenceLength(m_line.substr(m_pos)));
            bytes.Add(m_line.substr(m_pos, n), m_pos);
            m_pos += n;
        }
        return bytes.Bytes(what);
    }

    // The rest of the line is blank or a comment.
    void End(const char* form)
    {
        SkipBlanks();
        if (!AtEnd()) {
            const std::size_t from = m_pos;
            std::string_view extra = m_line.substr(from);
            if (const auto hash = extra.find('#'); hash != std::string_view::npos)
                extra = extra.substr(0, hash);
            while (!extra.empty() && (extra.back() == ' ' || extra.back() == '\t'))
                extra.remove_suffix(1);
            // Quotes typed with a Chinese input method look like the ones meant.
            const bool curly = extra.substr(0, 3) == "\xE2\x80\x9C" || extra.substr(0, 3) == "\xE2\x80\x9D";
            throw Failure{from, "多余的内容“" + std::string(extra) + "”：" + form +
                                    (curly ? "（引号应为英文双引号 \"）" : "")};
        }
    }
};

// A name or a text (GBK) goes into a 31-byte field: a NUL after it when there is room.
void PutField(char (&field)[kTextField], const GbkString& text)
{
    std::memcpy(field, text.data(), text.size());
    if (text.size() < kTextField)
        field[text.size()] = '\0';
}

void CheckFieldSize(const GbkString& gbk, std::size_t at, const char* what)
{
    if (gbk.size() > kTextField)
        throw Failure{at, std::string(what) + "太长：GBK 编码为 " + std::to_string(gbk.size()) +
                              " 字节，最多 " + std::to_string(kTextField) + " 字节"};
}

// The name after `程序` or `组`: quoted, or bare to a `#` or the end of the line.
GbkString ReadName(LineReader& r, const char* keyword)
{
    if (!r.SkipBlanks() || r.AtEnd()) {
        r.SkipBlanks();
        throw Failure{r.Pos(), std::string("“") + keyword + "”后面应有名称（空名称写作 \"\"）"};
    }
    const std::size_t at = r.Pos();
    GbkString name;
    if (r.Rest().front() == '"') {
        name = r.Quoted("名称");
        r.End("名称后面只能有注释");
    } else {
        std::string_view bare = r.Rest();
        if (const auto hash = bare.find('#'); hash != std::string_view::npos)
            bare = bare.substr(0, hash);
        // Blanks at the end belong to the spacing, not to the name.
        bare = TrimBlanksAtEnd(bare);
        GbkText text;
        for (std::size_t i = 0; i < bare.size();) {
            if (IsControl(static_cast<unsigned char>(bare[i])))
                throw Failure{at + i, "名称中有控制字符：请把名称写在引号中，用 \\xNN 表示"};
            const std::size_t n = std::max<std::size_t>(1, Utf8SequenceLength(bare.substr(i)));
            text.Add(bare.substr(i, n), at + i);
            i += n;
        }
        name = text.Bytes("名称");
    }
    CheckFieldSize(name, at, "名称");
    return name;
}

// A command line: direction, milliseconds, an optional 毫秒 and an optional quoted text.
CommandRecord ReadCommand(LineReader& r)
{
    constexpr char kForm[] = "命令行应为：方向 毫秒数 [\"文字\"]";
    const auto& words = Directions();
    const std::size_t at = r.Pos();
    const std::string first(r.Word());
    auto found = words.find(first);
    if (found == words.end()) {
        // A step's name of two words: "输出 1+3", "代码 0x0003".
        const std::size_t after = r.Pos();
        if (r.SkipBlanks() && !r.AtEnd()) {
            const std::string second(r.Word());
            found = words.find(first + " " + second);
        }
        if (found == words.end()) {
            r.Seek(after);
            // 前 saved as GBK is two bytes that are UTF-8 as well (ǰ).
            bool gbk = false;
            const bool saidInGbk = words.count(GbkToUtf8(first, &gbk)) > 0 && gbk;
            throw Failure{at, ExpectedDirections() + "，这里是“" + first + "”" +
                                  (saidInGbk ? "（这个文件看来以 GBK 保存，请在编辑器中另存为 UTF-8）" : "")};
        }
    }
    const std::uint16_t code = found->second;
    if (!r.SkipBlanks() || r.AtEnd()) {
        r.SkipBlanks();
        throw Failure{r.Pos(), "“" + found->first + "”后面应有毫秒数（1 到 65535）"};
    }
    const std::size_t msAt = r.Pos();
    const std::string_view digits = r.Word();
    std::uint32_t ms = 0;
    bool number = !digits.empty() && digits.size() <= 12;
    for (const char d : digits) {
        if (d < '0' || d > '9')
            number = false;
        else if (number)
            ms = ms * 10 + static_cast<std::uint32_t>(d - '0');
    }
    if (!number || ms < 1 || ms > 0xFFFF) {
        const bool fullWidth = HasFullWidthDigit(digits);
        throw Failure{msAt, "毫秒数应为 1 到 65535 之间的整数，这里是“" + std::string(digits) + "”" +
                                (fullWidth ? "（请用半角数字 0 到 9）" : "")};
    }

    CommandRecord command{};
    ComposeCommand(command, code, static_cast<std::uint16_t>(ms));
    const std::size_t afterMs = r.Pos();
    if (r.SkipBlanks() && !r.AtEnd() &&
        r.Rest().compare(0, std::strlen(kMillisecondsWord), kMillisecondsWord) == 0) {
        const std::size_t unit = r.Pos();
        if (r.Word() != kMillisecondsWord)
            r.Seek(unit);
    } else {
        r.Seek(afterMs);
    }
    if (r.SkipBlanks() && !r.AtEnd() && r.Rest().front() == '"') {
        const std::size_t textAt = r.Pos();
        const GbkString text = r.Quoted("文字");
        CheckFieldSize(text, textAt, "文字");
        std::memset(command.text, 0, sizeof command.text);
        PutField(command.text, text);
    }
    r.End(kForm);
    return command;
}

}  // namespace

std::optional<Error> Read(std::string_view utf8, Script& out)
{
    const std::string_view text = WithoutByteOrderMark(utf8);
    // The whole text is well-formed UTF-8 before any line is read: a file in another encoding
    // is told as such, not as a wrong word on its first line, and every column below counts
    // characters.
    if (auto problem = Utf8TextProblem(text))
        return Error{problem->line, problem->column, std::move(problem->what)};

    Script script;
    bool sawProgram = false;
    bool loose = false;  // commands before any group line
    GroupRecord looseGroup{};
    // ReadLines drops the byte-order mark itself: the text as given, so that a second mark is
    // read as what it is, not dropped as well.
    const auto failed = ReadLines(utf8, [&](std::string_view line, int) {
        LineReader r(line);
        r.SkipBlanks();
        if (!r.AtEnd()) {
            const std::size_t at = r.Pos();
            const std::string_view word = r.Word();
            if (word == kProgramWord) {
                if (sawProgram)
                    throw Failure{at, "一个文件只能有一个“程序”行"};
                if (loose || !script.groups.empty())
                    throw Failure{at, "“程序”行应在所有组和命令之前"};
                script.programName = ReadName(r, kProgramWord);
                sawProgram = true;
            } else if (word == kGroupWord) {
                if (loose)
                    throw Failure{at, "前面的命令不属于任何组：请在它们之前加一行“组 名称”"};
                if (script.groups.size() >= static_cast<std::size_t>(kProgramSlots))
                    throw Failure{at, "控制程序最多 " + std::to_string(kProgramSlots) + " 组，这是第 " +
                                          std::to_string(script.groups.size() + 1) + " 组"};
                GroupRecord g{};
                PutField(g.header.name, ReadName(r, kGroupWord));
                script.groups.push_back(g);
            } else {
                r.Seek(at);
                if (sawProgram && script.groups.empty())
                    throw Failure{at, "命令应在“组 名称”一行之下"};
                GroupRecord& g = script.groups.empty() ? looseGroup : script.groups.back();
                if (g.header.count >= static_cast<std::uint32_t>(kGroupSlots))
                    throw Failure{at, "一个组最多 " + std::to_string(kGroupSlots) + " 条命令，这是第 " +
                                          std::to_string(g.header.count + 1) + " 条"};
                const CommandRecord c = ReadCommand(r);
                g.slots[g.header.count++] = c;
                loose = script.groups.empty();
            }
        }
    });
    if (failed)
        return Error{failed->line, failed->column, std::move(failed->what)};

    if (sawProgram) {
        script.kind = Kind::Program;
    } else if (loose) {
        script.kind = Kind::Commands;
        script.groups.push_back(looseGroup);
    } else if (script.groups.size() == 1) {
        script.kind = Kind::Group;
    } else if (script.groups.size() > 1) {
        script.kind = Kind::Groups;
    } else {
        return Error{1, 1, "文本中没有程序、组或命令"};
    }
    out = std::move(script);
    return std::nullopt;
}

std::string Describe(const Error& error, const std::string& shownFile)
{
    return "“" + shownFile + "”第 " + std::to_string(error.line) + " 行第 " + std::to_string(error.column) +
           " 列：" + error.what;
}

void ToProgram(const Script& script, ProgramRecord& program)
{
    std::memset(&program, 0, sizeof program);
    PutField(program.header.name, script.programName);
    const std::size_t n = std::min<std::size_t>(script.groups.size(), kProgramSlots);
    program.header.count = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < n; ++i)
        program.slots[i] = script.groups[i];
}

Script ScriptOf(const ProgramRecord& program)
{
    Script script;
    script.kind = Kind::Program;
    script.programName = FieldText(program.header.name);
    script.groups.assign(program.slots, program.slots + UsedSlots(program));
    return script;
}

GroupRecord ToGroup(const Script& script)
{
    return script.groups.empty() ? GroupRecord{} : script.groups.front();
}

Pasted ReadPastedText(std::string_view utf8)
{
    Pasted pasted;
    Script script;
    if (const auto error = Read(utf8, script)) {
        pasted.refusal = Describe(*error, "剪贴板中的文本") + "\n未粘贴。";
    } else if (script.kind == Kind::Commands) {
        const GroupRecord& g = script.groups.front();
        pasted.commandsAlone = true;
        pasted.commands.assign(g.slots, g.slots + g.header.count);
    } else if (!script.groups.empty()) {
        pasted.groups = std::move(script.groups);
    } else {
        pasted.refusal = "剪贴板中的文本是没有组的控制程序，没有可粘贴的内容。";
    }
    return pasted;
}

}  // namespace scripttext
