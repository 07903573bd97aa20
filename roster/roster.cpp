// A roster as text: the reader (every error with its line and column, in characters), the
// writer and the palette. The conventions are those of car profiles (profile/profiletext.cpp):
// UTF-8, `#` comments, blanks free (space, tab, the ideographic space), CRLF and a byte-order
// mark read as well, a text in GBK or UTF-16 told as such before any line is read.
//
//   车队 三年二班
//   同停
//   车 红队  端口 COM1  车型 红色小车.txt  颜色 #d03030
//   车 "蓝 队"  端口 /dev/ttyUSB0
//
// `车队 NAME` comes first, once (the name is the rest of its line); `同停` at most once. A car's
// line is its name, then its fields in any order, each once: 端口 (needed), 车型 and 颜色. A name,
// a port or a profile file with a blank, `#`, `"` or `\` in it stands in double quotes, `\"` and
// `\\` inside. The `#` of a colour is the colour's, not a comment's.
#include "roster/roster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "script/gbk.h"
#include "script/utf8text.h"

namespace roster {

namespace {

using profile::TextError;

constexpr char kRosterWord[] = "车队";
constexpr char kCarWord[] = "车";
constexpr char kStopAllWord[] = "同停";
constexpr char kPortWord[] = "端口";
constexpr char kProfileWord[] = "车型";
constexpr char kColourWord[] = "颜色";
constexpr int kLastComPort = 8;  // the console's COM1 to COM8

// Colours that tell cars apart on one floor, on the light floor and for the common kinds of
// colour blindness in the first eight; beyond the table, hues a golden angle apart.
constexpr std::array<std::uint32_t, 12> kPalette = {
    0xd03030, 0x3050d0, 0x209040, 0xe08a00, 0x8040c0, 0x00a0b0,
    0xd040a0, 0x806020, 0x707070, 0x90b000, 0x2080ff, 0xff6060,
};

// Control characters never stand in a value: a line break would end the line.
void RefuseControlCharacters(std::string_view value, std::size_t at, const std::string& what)
{
    if (const auto i = ControlCharacterAt(value))
        throw LineFailure{at + *i, what + "中不能有控制字符"};
}

// A value after a blank: a word up to a blank, `#` or the end, or a text in double quotes.
// `what` names it in errors ("车名").
// `valueAt`, when given, is where the value starts.
std::string ReadValue(TextLine& c, const std::string& what, const std::string& example,
                      std::size_t* valueAt = nullptr)
{
    const bool blank = c.SkipBlanks();
    const std::size_t at = c.Pos();
    if (valueAt)
        *valueAt = at;
    if (!blank || c.AtEnd())
        throw LineFailure{at, what + "应在这里，如" + InQuotes(example)};
    std::string value;
    if (c.Rest().front() != '"') {
        value = std::string(c.Word());
        RefuseControlCharacters(value, at, what);
        return value;
    }
    const std::string_view rest = c.Rest();
    value = TakeQuoted(c, what + "的引号没有结束：应以 \" 结束");
    // Checked as written, so that the error points at the character itself.
    RefuseControlCharacters(rest.substr(0, c.Pos() - at), at, what);
    if (!c.AtEnd() && c.BlankAt(c.Pos()) == 0)
        throw LineFailure{c.Pos(), what + "的引号后面应有空格"};
    if (value.empty())
        throw LineFailure{at, what + "不能为空"};
    return value;
}

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (a != prefix[i])
            return false;
    }
    return true;
}

// HOST:PORT of a bridge's address, as the console's link takes it: a name or IPv4 address of
// letters, digits, `.`, `_` and `-`, or an IPv6 address in brackets; a port from 1 to 65535.
// Empty when it is well-formed, else what is wrong.
std::string HostPortProblem(std::string_view hostPort)
{
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos)
        return "应为 主机:端口";
    std::string_view host = hostPort.substr(0, colon);
    const std::string_view number = hostPort.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    const auto allowed = [bracketed](char ch) {
        const bool alnum = IsDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        return bracketed ? alnum || ch == ':' || ch == '.' : alnum || ch == '.' || ch == '_' || ch == '-';
    };
    if (host.empty() || !std::all_of(host.begin(), host.end(), allowed))
        return "应为 主机:端口，主机是名称、IPv4 地址或方括号中的 IPv6 地址";
    if (number.empty() || number.size() > 5 || !std::all_of(number.begin(), number.end(), IsDigit) ||
        std::stoi(std::string(number)) < 1 || std::stoi(std::string(number)) > 65535)
        return "端口号应在 1 到 65535 之间";
    return {};
}

bool IsComPort(std::string_view port)
{
    return StartsWithNoCase(port, "com") && port.find('/') == std::string_view::npos;
}

// What two cars may not share: COMn by its number, an address with its scheme in lower case, a
// device path as written. Only for a port CheckPort took.
std::string PortKey(std::string_view port)
{
    if (IsComPort(port))
        return "COM" + std::to_string(std::stoi(std::string(port.substr(3))));
    if (const auto scheme = port.find("://"); scheme != std::string_view::npos) {
        std::string key(port);
        std::transform(
            key.begin(), key.begin() + static_cast<std::ptrdiff_t>(scheme), key.begin(),
            [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
        return key;
    }
    return std::string(port);
}

// A port as the console's port list and korvala-send's --port take it.
void CheckPort(std::string_view port, std::size_t at)
{
    const std::string expected =
        "端口应为 COM1 到 COM8、设备路径（如 /dev/ttyUSB0）、tcp://主机:端口 或 rfc2217://主机:端口";
    if (IsComPort(port)) {
        const std::string_view number = port.substr(3);
        if (HasFullWidthDigit(number))
            throw LineFailure{at, "端口" + InQuotes(port) + "无效：请用半角数字 0 到 9"};
        if (number.empty() || number.size() > 3 || !std::all_of(number.begin(), number.end(), IsDigit))
            throw LineFailure{at, expected + "，这里是" + InQuotes(port)};
        const int n = std::stoi(std::string(number));
        if (n < 1 || n > kLastComPort)
            throw LineFailure{at, "端口" + InQuotes(port) + "无效：只有 COM1 到 COM8；其他设备请写设备路径"};
        return;
    }
    if (const auto scheme = port.find("://"); scheme != std::string_view::npos) {
        const bool known = StartsWithNoCase(port, "tcp://") || StartsWithNoCase(port, "rfc2217://");
        if (!known)
            throw LineFailure{
                at, "地址" + InQuotes(port) + "无效：只能是 tcp://主机:端口 或 rfc2217://主机:端口"};
        if (const std::string problem = HostPortProblem(port.substr(scheme + 3)); !problem.empty())
            throw LineFailure{at, "地址" + InQuotes(port) + "无效：" + problem};
        return;
    }
    if (port.find('/') == std::string_view::npos)
        throw LineFailure{at, expected + "，这里是" + InQuotes(port)};
}

int HexValue(char ch)
{
    return IsDigit(ch)              ? ch - '0'
           : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
           : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                    : -1;
}

// #rrggbb after a blank; its `#` is no comment.
std::uint32_t ReadColour(TextLine& c)
{
    const bool blank = c.SkipBlanks();
    const std::size_t at = c.Pos();
    const std::string_view rest = c.Rest();
    bool valid = blank && rest.size() >= 7 && rest.front() == '#' &&
                 (rest.size() == 7 || rest[7] == '#' || c.BlankAt(at + 7) > 0);
    std::uint32_t colour = 0;
    for (std::size_t i = 1; valid && i <= 6; ++i) {
        const int digit = HexValue(rest[i]);
        valid = digit >= 0;
        colour = colour << 4 | static_cast<std::uint32_t>(digit & 0xF);
    }
    if (!valid) {
        const std::string_view word = rest.substr(0, std::min(rest.find_first_of(" \t"), rest.size()));
        throw LineFailure{at, InQuotes(kColourWord) + "后面应为 #rrggbb（如 #d03030）" +
                                  (word.empty() ? std::string() : "，这里是" + InQuotes(word))};
    }
    c.Seek(at + 7);
    return colour;
}

struct Seen {
    std::map<std::string, int> names;  // name → the line it was given on
    std::map<std::string, int> ports;  // PortKey → line
};

RosterCar ReadCarLine(TextLine& c, int lineNo, Seen& seen)
{
    RosterCar car;
    std::size_t nameAt = 0;
    car.name = ReadValue(c, "车名", "车 红队  端口 COM1", &nameAt);
    CheckName(car.name, nameAt);
    if (const auto it = seen.names.find(car.name); it != seen.names.end())
        throw LineFailure{nameAt,
                          "车名" + InQuotes(car.name) + "已在第 " + std::to_string(it->second) + " 行用过"};
    bool hasPort = false, hasProfile = false;
    while (true) {
        const bool blank = c.SkipBlanks();
        if (c.AtEnd())
            break;
        const std::size_t fieldAt = c.Pos();
        if (!blank)
            throw LineFailure{fieldAt, "这里应有空格"};
        const auto once = [&](bool& given, const char* word) {
            if (given)
                throw LineFailure{fieldAt, InQuotes(word) + "已经给出过一次"};
            given = true;
        };
        if (c.TakeWhole(kPortWord)) {
            once(hasPort, kPortWord);
            std::size_t portAt = 0;
            car.port = ReadValue(c, "端口", "端口 COM1", &portAt);
            CheckPort(car.port, portAt);
            const std::string key = PortKey(car.port);
            if (const auto it = seen.ports.find(key); it != seen.ports.end())
                throw LineFailure{portAt, "端口" + InQuotes(car.port) + "已在第 " +
                                              std::to_string(it->second) + " 行给了另一辆车"};
        } else if (c.TakeWhole(kProfileWord)) {
            once(hasProfile, kProfileWord);
            car.profileFile = ReadValue(c, "车型文件", "车型 红色小车.txt");
        } else if (c.TakeWhole(kColourWord)) {
            once(car.colourSet, kColourWord);
            car.colour = ReadColour(c);
        } else {
            throw LineFailure{fieldAt, "应为“端口”、“车型”或“颜色”，这里是" + InQuotes(c.PeekWord())};
        }
    }
    if (!hasPort)
        throw LineFailure{c.Pos(), "车" + InQuotes(car.name) + "缺少“端口”（如“端口 COM1”）"};
    seen.names.emplace(car.name, lineNo);
    seen.ports.emplace(PortKey(car.port), lineNo);
    return car;
}

// A value as the reader takes it back: bare when it can be, else in double quotes.
std::string ValueText(std::string_view value)
{
    std::string clean;
    for (const char ch : value) {
        const unsigned char b = static_cast<unsigned char>(ch);
        clean += (b < 0x20 || b == 0x7F) ? ' ' : ch;
    }
    const bool bare = !clean.empty() && clean.find_first_of(" \t#\"\\") == std::string::npos &&
                      clean.find(kIdeographicSpace) == std::string::npos;
    if (bare)
        return clean;
    std::string quoted = "\"";
    for (const char ch : clean) {
        if (ch == '"' || ch == '\\')
            quoted += '\\';
        quoted += ch;
    }
    return quoted + "\"";
}

char HexDigit(std::uint32_t v)
{
    return "0123456789abcdef"[v & 0xF];
}

std::uint32_t FromHsv(double hue, double saturation, double value)
{
    const auto channel = [&](double n) {
        const double k = std::fmod(n + hue / 60.0, 6.0);
        const double v = value - value * saturation * std::max(0.0, std::min({k, 4.0 - k, 1.0}));
        return static_cast<std::uint32_t>(v * 255.0 + 0.5) & 0xFF;
    };
    return channel(5) << 16 | channel(3) << 8 | channel(1);
}

}  // namespace

std::uint32_t ColourOf(const Roster& roster, std::size_t index)
{
    if (index < roster.cars.size() && roster.cars[index].colourSet)
        return roster.cars[index].colour & 0xFFFFFF;
    if (index < kPalette.size())
        return kPalette[index];
    // 137.5° apart, every hue lands between two earlier ones; two shades keep neighbours apart,
    // and starting at 10° keeps the first away from the table's red.
    const std::size_t beyond = index - kPalette.size();
    const double hue = 10.0 + static_cast<double>(beyond) * 137.50776405;
    return FromHsv(std::fmod(hue, 360.0), 0.75, beyond % 2 ? 0.65 : 0.85);
}

std::variant<Roster, TextError> ReadRoster(std::string_view utf8)
{
    Roster roster;
    bool named = false;
    int stopAllLine = 0;
    Seen seen;
    const auto fault = ReadLines(utf8, [&](std::string_view line, int lineNo) {
        TextLine c(line);
        c.SkipBlanks();
        if (c.AtEnd())
            return;
        const std::size_t at = c.Pos();
        const bool isRoster = c.TakeWhole(kRosterWord);
        const bool isStopAll = !isRoster && c.TakeWhole(kStopAllWord);
        const bool isCar = !isRoster && !isStopAll && c.TakeWhole(kCarWord);
        if ((isStopAll || isCar) && !named)
            throw LineFailure{at, "第一行应为" + InQuotes(std::string(kRosterWord) + " 名称")};
        if (isRoster) {
            if (named)
                throw LineFailure{at, "一个文件只能有一个" + InQuotes(kRosterWord) + "行"};
            roster.name = ReadNameToEnd(c, kRosterWord, "车队");
            named = true;
        } else if (isStopAll) {
            if (stopAllLine)
                throw LineFailure{
                    at, InQuotes(kStopAllWord) + "已在第 " + std::to_string(stopAllLine) + " 行给出"};
            c.SkipBlanks();
            if (!c.AtEnd())
                throw LineFailure{c.Pos(),
                                  InQuotes(kStopAllWord) + "独占一行，后面不应有" + InQuotes(c.PeekWord())};
            roster.stopAllOnLoss = true;
            stopAllLine = lineNo;
        } else if (isCar) {
            roster.cars.push_back(ReadCarLine(c, lineNo, seen));
        } else {
            const std::string_view word = c.PeekWord();
            const std::string hint = SavedAsGbkHint(word, [](std::string_view w) {
                return w == kRosterWord || w == kCarWord || w == kStopAllWord;
            });
            throw LineFailure{at, "应为“车队”、“车”或“同停”，这里是" + InQuotes(word) + hint};
        }
    });
    if (fault)
        return TextError{fault->line, fault->column, fault->what};
    if (!named)
        return TextError{1, 1, "文本中没有车队：第一行应为" + InQuotes(std::string(kRosterWord) + " 名称")};
    return roster;
}

std::string WriteRoster(const Roster& roster)
{
    std::string out =
        "# 车队：每辆车一行：车 名称  端口 COMn、设备路径或 tcp://主机:端口  车型 文件（可省）  颜色 "
        "#rrggbb（可省）。\n"
        "# “同停”：一辆车断开时全部停下。\n";
    out += std::string(kRosterWord) + " " + OneLineName(roster.name, "未命名车队") + "\n";
    if (roster.stopAllOnLoss)
        out += std::string(kStopAllWord) + "\n";
    for (const RosterCar& car : roster.cars) {
        out +=
            std::string(kCarWord) + " " + ValueText(car.name) + "  " + kPortWord + " " + ValueText(car.port);
        if (!car.profileFile.empty())
            out += std::string("  ") + kProfileWord + " " + ValueText(car.profileFile);
        if (car.colourSet) {
            out += std::string("  ") + kColourWord + " #";
            for (int shift = 20; shift >= 0; shift -= 4)
                out += HexDigit(car.colour >> shift);
        }
        out += "\n";
    }
    return out;
}

bool ReadRosterFile(const std::string& fsPath, Roster* roster, std::string* error)
{
    return profile::ReadTextFileWith(fsPath, "车队文件", ReadRoster, roster, error);
}

std::string ProfilePathOf(const std::string& rosterFsPath, const RosterCar& car)
{
    if (car.profileFile.empty() || car.profileFile.front() == '/')
        return car.profileFile;
    const std::size_t slash = rosterFsPath.rfind('/');
    return slash == std::string::npos ? car.profileFile : rosterFsPath.substr(0, slash + 1) + car.profileFile;
}

}  // namespace roster
