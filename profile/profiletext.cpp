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
#include <charconv>
#include <cstring>

#include "profile/carprofile.h"
#include "script/directions.h"
#include "script/gbk.h"
#include "script/utf8text.h"

namespace profile {

namespace {

constexpr char kCarWord[] = "车型";
constexpr char kPlusMinus[] = "±";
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

using Cursor = TextLine;

// A number at the cursor: digits, optionally a point and up to three more. `what` names it in
// errors ("速度").
double ReadNumber(Cursor& c, const std::string& what)
{
    const std::size_t at = c.Pos();
    const std::string_view rest = c.Rest();
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
        ++n;
    const std::size_t whole = n;
    std::size_t decimals = 0;
    if (whole > 0 && n < rest.size() && rest[n] == '.') {
        ++n;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
            ++n, ++decimals;
    }
    if (whole == 0 || (n > whole && decimals == 0)) {
        const std::string_view word = c.PeekWord();
        std::string hint;
        if (HasFullWidthDigit(word))
            hint = "（请用半角数字 0 到 9）";
        else if (!word.empty() && (word.front() == '-' || word.substr(0, 3) == "－"))
            hint = "（不能为负数）";
        else if (!word.empty() && word.front() == '.')
            hint = "（小数点前应有数字，如 0.5）";
        throw LineFault{
            at, what + "应为数字" +
                    (word.empty() ? std::string("，这里什么也没有") : "，这里是" + InQuotes(word)) + hint};
    }
    if (decimals > static_cast<std::size_t>(kDecimals))
        throw LineFault{at, what + "最多三位小数，这里是" + InQuotes(rest.substr(0, n))};
    if (whole > 6)
        throw LineFault{at, what + "太大：" + InQuotes(rest.substr(0, n))};
    // from_chars, not the C library: a Qt program runs in the user's locale, whose decimal
    // point may be a comma.
    double value = 0.0;
    std::from_chars(rest.data(), rest.data() + n, value, std::chars_format::fixed);
    c.Take(rest.substr(0, n));
    return value;
}

std::string NumberText(double value)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, kDecimals);
    std::string s(text, written.ec == std::errc() ? written.ptr : text);
    if (s.empty())
        return "0";
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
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
    figure.value = ReadNumber(c, InQuotes(kind.keyword) + "后面");
    if (figure.value < kind.least || (figure.value == kind.least && !kind.leastAllowed) ||
        figure.value > kind.most)
        throw LineFault{at, RangeText(kind) + "，这里是 " + NumberText(figure.value)};
    c.SkipBlanks();
    if (!c.TakeWhole(kind.unit)) {
        const std::string_view word = c.PeekWord();
        throw LineFault{c.Pos(), InQuotes(kind.keyword) + "的数值后面应为单位" + InQuotes(kind.unit) +
                                     (word.empty() ? std::string() : "，这里是" + InQuotes(word))};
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
        throw LineFault{spreadAt,
                        "离散（± 后面）最大 " + NumberText(kMostSpread) + "，这里是 " + NumberText(spread)};
    figure.spread = spread;
    // The spread's unit may be said again (±6 毫米每秒).
    const std::size_t afterSpread = c.Pos();
    c.SkipBlanks();
    if (!c.TakeWhole(kind.unit))
        c.Seek(afterSpread);
    return figure;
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
    return "应为" + InQuotes(kCarWord) + "或方向（" + list + "）";
}

DirectionFigures ReadDirectionLine(Cursor& c, const PadButton& d)
{
    DirectionFigures figures;
    figures.code = d.code;
    bool seen[std::size(kKinds)] = {};
    while (true) {
        const bool blank = c.SkipBlanks();
        if (c.AtEnd())
            break;
        const std::size_t at = c.Pos();
        if (!blank)
            throw LineFault{at, "这里应有空格"};
        std::size_t k = 0;
        while (k < std::size(kKinds) && !c.TakeWhole(kKinds[k].keyword, true))
            ++k;
        if (k == std::size(kKinds)) {
            const std::string_view word = c.PeekWord();
            throw LineFault{at, "应为“速度”、“转速”或“延迟”，这里是" + InQuotes(word)};
        }
        const FigureKind& kind = kKinds[k];
        if (seen[k])
            throw LineFault{at, InQuotes(d.padWord) + "的" + InQuotes(kind.keyword) + "已经给出过一次"};
        if (kind.field == &DirectionFigures::speedMmPerS && !Drives(d.code))
            throw LineFault{at, InQuotes(d.padWord) + "是原地转弯，没有速度：只写转速和延迟"};
        if (kind.field == &DirectionFigures::turnDegPerS && !Turns(d.code))
            throw LineFault{at, InQuotes(d.padWord) + "是直行，没有转速：只写速度和延迟"};
        seen[k] = true;
        figures.*kind.field = ReadFigure(c, kind);
    }
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const bool needed = kKinds[k].field == &DirectionFigures::speedMmPerS   ? Drives(d.code)
                            : kKinds[k].field == &DirectionFigures::turnDegPerS ? Turns(d.code)
                                                                                : true;
        if (needed && !seen[k])
            throw LineFault{c.Pos(), InQuotes(d.padWord) + "缺少" + InQuotes(kKinds[k].keyword) + "（如“" +
                                         kKinds[k].keyword + " " + (k == 2 ? "0" : "100") + " " +
                                         kKinds[k].unit + "”）"};
    }
    return figures;
}

}  // namespace

std::variant<CarProfile, TextError> ReadProfile(std::string_view utf8)
{
    CarProfile car;
    bool named = false;
    int lineOf[8] = {};  // where each direction (pad order) was given, 0 while not yet
    int lastLineNo = 0;
    std::string_view lastLine;
    const auto fault = ReadLines(utf8, [&](std::string_view line, int lineNo) {
        lastLine = line;
        lastLineNo = lineNo;
        Cursor c(line);
        c.SkipBlanks();
        if (c.AtEnd())
            return;
        const std::size_t at = c.Pos();
        if (c.TakeWhole(kCarWord)) {
            if (named)
                throw LineFault{at, "一个文件只能有一个" + InQuotes(kCarWord) + "行"};
            car.name = ReadNameToEnd(c, kCarWord, "车型");
            named = true;
        } else if (const PadButton* d = ReadDirection(c)) {
            if (!named)
                throw LineFault{at, "第一行应为" + InQuotes(std::string(kCarWord) + " 名称")};
            const std::size_t index = static_cast<std::size_t>(d - kPadDirections);
            if (lineOf[index])
                throw LineFault{at, "方向" + InQuotes(d->padWord) + "已在第 " +
                                        std::to_string(lineOf[index]) + " 行给出"};
            car.directions[index] = ReadDirectionLine(c, *d);
            lineOf[index] = lineNo;
        } else {
            const std::string_view word = c.PeekWord();
            const std::string hint = SavedAsGbkHint(word, [](std::string_view w) {
                return w == kCarWord || std::any_of(std::begin(kPadDirections), std::end(kPadDirections),
                                                    [&](const PadButton& p) { return w == p.padWord; });
            });
            throw LineFault{at, ExpectedDirections() + "，这里是" + InQuotes(word) + hint};
        }
    });
    if (fault)
        return TextError{fault->line, fault->column, fault->what};
    if (!named)
        return TextError{1, 1, "文本中没有车型：第一行应为" + InQuotes(std::string(kCarWord) + " 名称")};
    std::string missing;
    for (const std::uint16_t code : kWriteOrder) {
        const std::size_t index = static_cast<std::size_t>(FindPadDirection(code) - kPadDirections);
        if (!lineOf[index])
            missing += (missing.empty() ? "" : "、") + std::string(kPadDirections[index].padWord);
    }
    if (!missing.empty())
        return TextError{lastLineNo, CharacterColumn(lastLine, lastLine.size()),
                         "缺少方向 " + missing + "：每个方向都应有一行"};
    return car;
}

std::string WriteProfile(const CarProfile& car)
{
    std::string out =
        "# 车型：每个方向一行。速度（毫米每秒）、转速（度每秒，原地转弯或沿弧线），\n"
        "# 延迟（毫秒，起步所需的时间：走过的 = 速度 × (时长 − 延迟)）；± "
        "后面是标定时的离散（一个标准差）。\n";
    out += std::string(kCarWord) + " " + OneLineName(car.name, "未命名车型") + "\n";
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
