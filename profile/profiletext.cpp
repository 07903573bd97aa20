// A car profile as text: the reader (every error with its line and column, in characters) and
// the writer. The conventions are those of programs as text (text/scriptread.cpp): UTF-8, `#`
// comments, blanks free (space, tab, the ideographic space), CRLF and a byte-order mark read as
// well, a text in GBK or UTF-16 told as such before any line is read, full-width digits named.
//
//   车型 红色小车
//   前 速度 412 毫米每秒 ±6  延迟 80 毫秒 ±10
//
// A direction is its pad word (前) or its step's name (向前); then its figures in any order,
// each once: 速度 … 毫米每秒 for the directions that drive (前, 后 and the diagonals), 转速 … 度每秒
// for those that turn (左, 右 and the diagonals), and 延迟 … 毫秒 for all, each optionally
// followed by ± and its spread. A unit may stand right after its number (412毫米每秒).
#include <algorithm>
#include <cstring>

#include "profile/carprofile.h"
#include "script/directions.h"
#include "script/gbk.h"
#include "script/utf8text.h"

namespace profile {

namespace {

constexpr char kCarWord[] = "车型";
constexpr char kPlusMinus[] = "±";
constexpr std::size_t kNameCharacters = 64;
constexpr int kDecimals = 3;  // figures are kept to a thousandth

// The writer's order: the straight directions, then the diagonals, as the program text lists
// directions.
constexpr std::uint16_t kWriteOrder[8] = {1, 2, 4, 8, 5, 9, 6, 10};

bool Drives(std::uint16_t code)
{
    return (code & (direction::kForward | direction::kBackward)) != 0;
}
bool Turns(std::uint16_t code)
{
    return (code & (direction::kLeft | direction::kRight)) != 0;
}

// What a line's figures are, by keyword: the unit after the number and the range it takes.
struct FigureKind {
    const char* keyword;
    const char* unit;
    double least;       // the least value allowed
    bool leastAllowed;  // whether `least` itself is
    double most;
    Figure DirectionFigures::*field;
};
constexpr FigureKind kKinds[] = {
    {"速度", "毫米每秒", 0.0, false, 10000.0, &DirectionFigures::speedMmPerS},
    {"转速", "度每秒", 0.0, false, 3600.0, &DirectionFigures::turnDegPerS},
    {"延迟", "毫秒", 0.0, true, 10000.0, &DirectionFigures::lagMs},
};
constexpr double kMostSpread = 10000.0;

using Failure = LineFailure;
using Cursor = TextLine;

std::string Quote(std::string_view s)
{
    return InQuotes(s);
}

double ReadNumber(Cursor& c, const std::string& what)
{
    return ReadDecimal(c, what, kDecimals);
}

std::string NumberText(double value)
{
    return DecimalText(value, kDecimals);
}

std::string RangeText(const FigureKind& kind)
{
    return std::string(kind.keyword) + "应在 " + NumberText(kind.least) + " 到 " + NumberText(kind.most) +
           " " + kind.unit + " 之间" + (kind.leastAllowed ? "" : "（不含 " + NumberText(kind.least) + "）");
}

// One figure after its keyword: number, unit, optionally ± and its spread.
Figure ReadFigure(Cursor& c, const FigureKind& kind)
{
    c.SkipBlanks();
    const std::size_t at = c.Pos();
    Figure figure;
    figure.value = ReadNumber(c, Quote(kind.keyword) + "后面");
    if (figure.value < kind.least || (figure.value == kind.least && !kind.leastAllowed) ||
        figure.value > kind.most)
        throw Failure{at, RangeText(kind) + "，这里是 " + NumberText(figure.value)};
    c.SkipBlanks();
    if (!c.TakeWhole(kind.unit)) {
        const std::string_view word = c.PeekWord();
        throw Failure{c.Pos(), Quote(kind.keyword) + "的数值后面应为单位" + Quote(kind.unit) +
                                   (word.empty() ? std::string() : "，这里是" + Quote(word))};
    }
    const std::size_t afterUnit = c.Pos();
    c.SkipBlanks();
    if (!(c.Take(kPlusMinus) || c.Take("+-") || c.Take("+/-"))) {
        c.Seek(afterUnit);
        return figure;
    }
    c.SkipBlanks();
    const std::size_t spreadAt = c.Pos();
    const double spread = ReadNumber(c, "“±”后面");
    if (spread > kMostSpread)
        throw Failure{spreadAt,
                      "离散（± 后面）最大 " + NumberText(kMostSpread) + "，这里是 " + NumberText(spread)};
    figure.spread = spread;
    // The spread's unit may be said again (±6 毫米每秒).
    const std::size_t afterSpread = c.Pos();
    c.SkipBlanks();
    if (!c.TakeWhole(kind.unit))
        c.Seek(afterSpread);
    return figure;
}

std::string ReadName(Cursor& c)
{
    const bool blank = c.SkipBlanks();
    const std::size_t at = c.Pos();
    std::string_view name = c.Rest();
    if (const auto hash = name.find('#'); hash != std::string_view::npos)
        name = name.substr(0, hash);
    name = TrimBlanksAtEnd(name);
    if (!blank || name.empty())
        throw Failure{at, Quote(kCarWord) + "后面应有车型的名称"};
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++characters) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (b < 0x20 || b == 0x7F)
            throw Failure{at + i, "名称中不能有控制字符"};
        i += std::max<std::size_t>(1, Utf8SequenceLength(name.substr(i)));
    }
    if (characters > kNameCharacters)
        throw Failure{at, "名称太长：" + std::to_string(characters) + " 个字，最多 " +
                              std::to_string(kNameCharacters) + " 个"};
    return std::string(name);
}

const PadButton* ReadDirection(Cursor& c)
{
    // 左前 before 左: the longer word first.
    const PadButton* found = nullptr;
    std::size_t longest = 0;
    for (const PadButton& d : kPadDirections)
        for (const char* word : {d.padWord, d.stepWord}) {
            const std::size_t n = std::strlen(word);
            if (n > longest && c.Rest().substr(0, n) == word) {
                Cursor probe = c;
                if (probe.TakeWhole(word)) {
                    found = &d;
                    longest = n;
                }
            }
        }
    if (found)
        c.Take(c.Rest().substr(0, longest));
    return found;
}

std::string ExpectedDirections()
{
    std::string list;
    for (const std::uint16_t code : kWriteOrder)
        list += (list.empty() ? "" : "、") + std::string(FindPadDirection(code)->padWord);
    return "应为" + Quote(kCarWord) + "或方向（" + list + "）";
}

DirectionFigures ReadDirectionLine(Cursor& c, const PadButton& d)
{
    DirectionFigures figures;
    figures.code = d.code;
    bool seen[std::size(kKinds)] = {};
    while (NextItem(c)) {
        const std::size_t at = c.Pos();
        std::size_t k = 0;
        while (k < std::size(kKinds) && !c.TakeWhole(kKinds[k].keyword, true))
            ++k;
        if (k == std::size(kKinds)) {
            const std::string_view word = c.PeekWord();
            throw Failure{at, "应为“速度”、“转速”或“延迟”，这里是" + Quote(word)};
        }
        const FigureKind& kind = kKinds[k];
        if (seen[k])
            throw Failure{at, Quote(d.padWord) + "的" + Quote(kind.keyword) + "已经给出过一次"};
        if (kind.field == &DirectionFigures::speedMmPerS && !Drives(d.code))
            throw Failure{at, Quote(d.padWord) + "是原地转弯，没有速度：只写转速和延迟"};
        if (kind.field == &DirectionFigures::turnDegPerS && !Turns(d.code))
            throw Failure{at, Quote(d.padWord) + "是直行，没有转速：只写速度和延迟"};
        seen[k] = true;
        figures.*kind.field = ReadFigure(c, kind);
    }
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const bool needed = kKinds[k].field == &DirectionFigures::speedMmPerS   ? Drives(d.code)
                            : kKinds[k].field == &DirectionFigures::turnDegPerS ? Turns(d.code)
                                                                                : true;
        if (needed && !seen[k])
            throw Failure{c.Pos(), Quote(d.padWord) + "缺少" + Quote(kKinds[k].keyword) + "（如“" +
                                       kKinds[k].keyword + " " + (k == 2 ? "0" : "100") + " " +
                                       kKinds[k].unit + "”）"};
    }
    return figures;
}

}  // namespace

std::variant<CarProfile, TextError> ReadProfile(std::string_view utf8)
{
    const std::string_view text = WithoutByteOrderMark(utf8);
    if (auto problem = Utf8TextProblem(text))
        return TextError{problem->line, problem->column, std::move(problem->what)};

    CarProfile car;
    bool named = false;
    int lineOf[8] = {};  // where each direction (pad order) was given, 0 while not yet
    int lineNo = 0;
    std::string_view line;
    const auto failed = ReadLines(text, [&](std::string_view thisLine, int number) {
        line = thisLine;
        lineNo = number;
        Cursor c(line);
        c.SkipBlanks();
        if (!c.AtEnd()) {
            const std::size_t at = c.Pos();
            if (c.TakeWhole(kCarWord)) {
                if (named)
                    throw Failure{at, "一个文件只能有一个" + Quote(kCarWord) + "行"};
                car.name = ReadName(c);
                named = true;
            } else if (const PadButton* d = ReadDirection(c)) {
                if (!named)
                    throw Failure{at, "第一行应为" + Quote(std::string(kCarWord) + " 名称")};
                const std::size_t index = static_cast<std::size_t>(d - kPadDirections);
                if (lineOf[index])
                    throw Failure{at, "方向" + Quote(d->padWord) + "已在第 " + std::to_string(lineOf[index]) +
                                          " 行给出"};
                car.directions[index] = ReadDirectionLine(c, *d);
                lineOf[index] = lineNo;
            } else {
                const std::string_view word = c.PeekWord();
                bool gbk = false;
                const std::string asGbk = GbkToUtf8(word, &gbk);
                const bool saidInGbk =
                    gbk && (asGbk == kCarWord ||
                            std::any_of(std::begin(kPadDirections), std::end(kPadDirections),
                                        [&](const PadButton& p) { return asGbk == p.padWord; }));
                throw Failure{at,
                              ExpectedDirections() + "，这里是" + Quote(word) +
                                  (saidInGbk ? "（这个文件看来以 GBK 保存，请在编辑器中另存为 UTF-8）" : "")};
            }
        }
    });
    if (failed)
        return TextError{failed->line, failed->column, std::move(failed->what)};
    if (!named)
        return TextError{1, 1, "文本中没有车型：第一行应为" + Quote(std::string(kCarWord) + " 名称")};
    std::string missing;
    for (const std::uint16_t code : kWriteOrder) {
        const std::size_t index = static_cast<std::size_t>(FindPadDirection(code) - kPadDirections);
        if (!lineOf[index])
            missing += (missing.empty() ? "" : "、") + std::string(kPadDirections[index].padWord);
    }
    if (!missing.empty())
        return TextError{lineNo, CharacterColumn(line, line.size()),
                         "缺少方向 " + missing + "：每个方向都应有一行"};
    return car;
}

std::string WriteProfile(const CarProfile& car)
{
    // The name as one line the reader gives back: no `#`, no control characters, no blanks at
    // its ends.
    std::string name;
    for (const char ch : car.name) {
        const unsigned char b = static_cast<unsigned char>(ch);
        name += (ch == '#' || b < 0x20 || b == 0x7F) ? ' ' : ch;
    }
    std::string_view trimmed = TrimBlanksAtEnd(name);
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
        trimmed.remove_prefix(1);
    while (trimmed.substr(0, 3) == kIdeographicSpace)
        trimmed.remove_prefix(3);

    std::string out =
        "# 车型：每个方向一行。速度（毫米每秒）、转速（度每秒，原地转弯或沿弧线），\n"
        "# 延迟（毫秒，起步所需的时间：走过的 = 速度 × (时长 − 延迟)）；± "
        "后面是标定时的离散（一个标准差）。\n";
    out += std::string(kCarWord) + " " +
           (trimmed.empty() ? std::string("未命名车型") : std::string(trimmed)) + "\n";
    for (const std::uint16_t code : kWriteOrder) {
        const PadButton* pad = FindPadDirection(code);
        const DirectionFigures* d = car.Find(code);
        DirectionFigures none;
        if (!d)
            d = &none;
        out += pad->padWord;
        for (const FigureKind& kind : kKinds) {
            if ((kind.field == &DirectionFigures::speedMmPerS && !Drives(code)) ||
                (kind.field == &DirectionFigures::turnDegPerS && !Turns(code)))
                continue;
            const Figure& f = d->*kind.field;
            out += std::string("  ") + kind.keyword + " " + NumberText(f.value) + " " + kind.unit;
            if (f.spread)
                out += std::string(" ") + kPlusMinus + NumberText(*f.spread);
        }
        out += "\n";
    }
    return out;
}

std::string ErrorText(std::string_view file, const TextError& error)
{
    return "“" + std::string(file) + "”第 " + std::to_string(error.line) + " 行第 " +
           std::to_string(error.column) + " 列：" + error.message;
}

}  // namespace profile
