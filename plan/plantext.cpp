// A plan as text: the reader (every error with its line and column, in characters) and the
// writer. The conventions are those of programs as text and car profiles: UTF-8, `#` comments,
// blanks free (space, tab, the ideographic space), CRLF and a byte-order mark read as well, a
// text in GBK or UTF-16 told as such before any line is read, full-width digits named.
//
//   路线 第一课：门口到桌子
//   场地 400 × 300 厘米
//   起点 50 50 厘米 朝向 90 度
//   底图 "教室.jpg" 点 12 30 到 812 30 相距 350 厘米
//   路点 120 50 名 门口
//   路点 200 150 倒车
//   路点 300 250 弧线 名 桌子
//
// 路线, 场地, 起点 and 底图 at most once each, before the first 路点; the 路点 lines in the order the
// car drives them. Figures on the floor are centimetres with up to two decimals (a tenth of a
// millimetre), 厘米 after them optional on a 路点 line; positions may be negative (off the
// floor's lower left corner), sizes and distances not. A name (路线's, and a 路点's after 名, last
// on its line) runs to the end of the line or a `#`, or stands in double quotes (\" and \\ in
// them); it is what a program's field holds: GBK, at most 30 bytes.
#include <algorithm>
#include <cmath>

#include "plan/plan.h"
#include "script/gbk.h"
#include "script/records.h"
#include "script/utf8text.h"

namespace plan {

namespace {

constexpr char kPlanWord[] = "路线";
constexpr char kFloorWord[] = "场地";
constexpr char kStartWord[] = "起点";
constexpr char kPictureWord[] = "底图";
constexpr char kWaypointWord[] = "路点";
constexpr char kCm[] = "厘米";
constexpr char kNameWord[] = "名";
constexpr char kReverseWord[] = "倒车";
constexpr char kCurveWord[] = "弧线";
constexpr int kDecimals = 2;
constexpr double kMostFloorCm = 100000.0;  // a kilometre: no classroom, no sports hall is larger
constexpr std::size_t kMostNameBytes = kTextField - 1;

std::string Words(std::initializer_list<const char*> words)
{
    std::string list;
    for (const char* w : words)
        list += (list.empty() ? "" : "、") + InQuotes(w);
    return list;
}

// Blanks, then the keyword `word` standing whole; else a failure saying what the line's form is.
void Expect(TextLine& c, const char* word, const char* form)
{
    c.SkipBlanks();
    if (!c.TakeWhole(word, true)) {
        const std::string_view found = c.PeekWord();
        throw LineFailure{c.Pos(), std::string("这里应为") + InQuotes(word) + "（" + form + "）" +
                                       (found.empty() ? "，这里什么也没有" : "，这里是" + InQuotes(found))};
    }
}

// Centimetres as millimetres: through the whole hundredths the text gives, so that a figure
// reads as the very number a program would write for it (1234.56 厘米 is 12345.6, not
// 12345.599999999999).
double Millimetres(double cm)
{
    return std::round(cm * 100.0) / 10.0;
}

// A figure in centimetres after blanks, as millimetres.
double Centimetres(TextLine& c, const std::string& what, bool negative)
{
    if (!c.SkipBlanks() && !c.AtEnd())
        throw LineFailure{c.Pos(), "这里应有空格"};
    return Millimetres(ReadDecimal(c, what, kDecimals, negative));
}

double Positive(TextLine& c, const std::string& what, double mostCm)
{
    const std::size_t at = (c.SkipBlanks(), c.Pos());
    const double mm = Millimetres(ReadDecimal(c, what, kDecimals));
    if (mm <= 0.0 || mm > mostCm * 10.0)
        throw LineFailure{at, what + "应大于 0、最大 " + DecimalText(mostCm, 0) + " 厘米，这里是 " +
                                  DecimalText(mm / 10.0, kDecimals)};
    return mm;
}

// A text in double quotes at the position (its opening quote), taken.
std::string Quoted(TextLine& c, const char* what)
{
    return TakeQuoted(c, std::string("引号没有结束：") + what + "应写在一对英文双引号之间");
}

void NoControlCharacters(std::string_view text, std::size_t at, const char* what)
{
    if (ControlCharacterAt(text))
        throw LineFailure{at, std::string(what) + "中不能有控制字符"};
}

// The rest of the line after a blank, as a name: quoted, or bare to a `#` or the end.
std::string ReadName(TextLine& c, const char* after)
{
    const bool blank = c.SkipBlanks();
    const std::size_t at = c.Pos();
    std::string name;
    if (!c.AtEnd() && c.Rest().front() == '"') {
        name = Quoted(c, "名称");
        c.SkipBlanks();
        if (!c.AtEnd())
            throw LineFailure{c.Pos(), "名称后面只能有注释，这里是" + InQuotes(TrimBlanksAtEnd(c.Rest()))};
    } else {
        std::string_view bare = c.Rest();
        if (const auto hash = bare.find('#'); hash != std::string_view::npos)
            bare = bare.substr(0, hash);
        name = TrimBlanksAtEnd(bare);
        c.Seek(at + bare.size());
    }
    if (!blank || name.empty())
        throw LineFailure{at, InQuotes(after) + "后面应有名称"};
    NoControlCharacters(name, at, "名称");
    bool exact = false;
    const std::string gbk = Utf8ToGbk(name, &exact);
    if (!exact)
        throw LineFailure{at, "名称中有 GBK 中没有的字符，程序中存不下：" + InQuotes(name)};
    if (gbk.size() > kMostNameBytes)
        throw LineFailure{at, "名称太长：GBK 编码为 " + std::to_string(gbk.size()) + " 字节，最多 " +
                                  std::to_string(kMostNameBytes) + " 字节"};
    return name;
}

// The end of a line whose form is `form`: blanks or a comment.
void End(TextLine& c, const char* form)
{
    c.SkipBlanks();
    if (!c.AtEnd())
        throw LineFailure{c.Pos(),
                          std::string("多余的内容") + InQuotes(TrimBlanksAtEnd(c.Rest())) + "：" + form};
}

constexpr char kFloorForm[] = "场地 宽 × 深 厘米";
constexpr char kStartForm[] = "起点 x y 厘米 朝向 度数 度";
constexpr char kPictureForm[] = "底图 \"文件\" 点 x y 到 x y 相距 距离 厘米";
constexpr char kWaypointForm[] = "路点 x y [厘米] [倒车|弧线] [名 名称]";

void ReadFloor(TextLine& c, Plan& plan)
{
    plan.floorWidthMm = Positive(c, "场地的宽", kMostFloorCm);
    c.SkipBlanks();
    if (!(c.Take("×") || c.Take("x") || c.Take("X") || c.Take("*"))) {
        const std::string_view found = c.PeekWord();
        throw LineFailure{c.Pos(), std::string("宽和深之间应为“×”（") + kFloorForm + "）" +
                                       (found.empty() ? "" : "，这里是" + InQuotes(found))};
    }
    plan.floorDepthMm = Positive(c, "场地的深", kMostFloorCm);
    Expect(c, kCm, kFloorForm);
    End(c, kFloorForm);
}

void ReadStart(TextLine& c, Plan& plan)
{
    plan.start.x = Centimetres(c, "起点的 x", true);
    plan.start.y = Centimetres(c, "起点的 y", true);
    Expect(c, kCm, kStartForm);
    Expect(c, "朝向", kStartForm);
    c.SkipBlanks();
    const std::size_t at = c.Pos();
    const double heading = ReadDecimal(c, "朝向", kDecimals);
    if (heading >= 360.0)
        throw LineFailure{at,
                          "朝向应在 0 到 360 度之间（不含 360），这里是 " + DecimalText(heading, kDecimals)};
    plan.start.heading = heading;
    Expect(c, "度", kStartForm);
    End(c, kStartForm);
}

void ReadPicture(TextLine& c, Plan& plan)
{
    FloorPicture picture;
    c.SkipBlanks();
    const std::size_t fileAt = c.Pos();
    if (c.AtEnd() || c.Rest().front() != '"')
        throw LineFailure{fileAt, std::string("“底图”后面应为引号中的文件名（") + kPictureForm + "）"};
    picture.file = Quoted(c, "文件名");
    NoControlCharacters(picture.file, fileAt, "文件名");
    if (picture.file.empty())
        throw LineFailure{fileAt, "底图的文件名是空的"};
    Expect(c, "点", kPictureForm);
    const std::size_t pointsAt = (c.SkipBlanks(), c.Pos());
    picture.ax = ReadDecimal(c, "底图第一点的 x", kDecimals);
    c.SkipBlanks();
    picture.ay = ReadDecimal(c, "底图第一点的 y", kDecimals);
    Expect(c, "到", kPictureForm);
    c.SkipBlanks();
    picture.bx = ReadDecimal(c, "底图第二点的 x", kDecimals);
    c.SkipBlanks();
    picture.by = ReadDecimal(c, "底图第二点的 y", kDecimals);
    if (picture.ax == picture.bx && picture.ay == picture.by)
        throw LineFailure{pointsAt, "底图的两点相同，量不出比例：应为图上相隔一段的两点"};
    Expect(c, "相距", kPictureForm);
    picture.distanceMm = Positive(c, "两点的距离", kMostFloorCm);
    Expect(c, kCm, kPictureForm);
    End(c, kPictureForm);
    plan.picture = std::move(picture);
}

Waypoint ReadWaypoint(TextLine& c)
{
    Waypoint w;
    w.xMm = Centimetres(c, "路点的 x", true);
    w.yMm = Centimetres(c, "路点的 y", true);
    const std::size_t afterY = c.Pos();
    c.SkipBlanks();
    if (!c.TakeWhole(kCm))
        c.Seek(afterY);
    bool marked = false;
    while (NextItem(c)) {
        const std::size_t at = c.Pos();
        if (c.TakeWhole(kNameWord)) {
            w.name = ReadName(c, kNameWord);
            break;
        }
        const bool reverse = c.TakeWhole(kReverseWord);
        if (!reverse && !c.TakeWhole(kCurveWord)) {
            throw LineFailure{at, "应为" + Words({kCm, kReverseWord, kCurveWord, kNameWord}) + "（" +
                                      kWaypointForm + "），这里是" + InQuotes(c.PeekWord())};
        }
        if (marked)
            throw LineFailure{at, "一个路点只能标一次：倒车或弧线"};
        marked = true;
        w.mark = reverse ? LegMark::Reverse : LegMark::Curve;
    }
    return w;
}

// The item a line starts with, or null.
const char* ItemAt(TextLine& c)
{
    for (const char* word : {kPlanWord, kFloorWord, kStartWord, kPictureWord, kWaypointWord})
        if (c.TakeWhole(word, true))
            return word;
    return nullptr;
}

// `text` in double quotes, as Quoted reads it back.
std::string QuotedText(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

// A name as the writer writes it: bare where the reader gives it back so, else quoted.
std::string NameText(const std::string& name)
{
    const bool quote = name.find_first_of("#\"\\") != std::string::npos || name.front() == ' ' ||
                       name.front() == '\t' || name.substr(0, 3) == kIdeographicSpace ||
                       TrimBlanksAtEnd(name).size() != name.size();
    return quote ? QuotedText(name) : name;
}

std::string Cm(double mm)
{
    return DecimalText(mm / 10.0, kDecimals);
}

}  // namespace

std::variant<Plan, profile::TextError> ReadPlan(std::string_view utf8)
{
    const std::string_view text = WithoutByteOrderMark(utf8);
    if (auto problem = Utf8TextProblem(text))
        return profile::TextError{problem->line, problem->column, std::move(problem->what)};

    Plan plan;
    int lineOf[4] = {};  // where 路线, 场地, 起点 and 底图 were given
    bool any = false;
    // ReadLines drops the byte-order mark itself: the text as given, so that a second mark is
    // read as what it is, not dropped as well.
    const auto failed = ReadLines(utf8, [&](std::string_view line, int lineNo) {
        TextLine c(line);
        c.SkipBlanks();
        if (!c.AtEnd()) {
            const std::size_t at = c.Pos();
            const char* item = ItemAt(c);
            if (!item) {
                bool gbk = false;
                const std::string asGbk = GbkToUtf8(c.PeekWord(), &gbk);
                const bool saidInGbk = gbk && (asGbk == kPlanWord || asGbk == kWaypointWord ||
                                               asGbk == kFloorWord || asGbk == kStartWord);
                throw LineFailure{
                    at, "应为" + Words({kPlanWord, kFloorWord, kStartWord, kPictureWord, kWaypointWord}) +
                            "，这里是" + InQuotes(c.PeekWord()) +
                            (saidInGbk ? "（这个文件看来以 GBK 保存，请在编辑器中另存为 UTF-8）" : "")};
            }
            if (item == kWaypointWord) {
                plan.waypoints.push_back(ReadWaypoint(c));
            } else {
                const char* const heads[4] = {kPlanWord, kFloorWord, kStartWord, kPictureWord};
                const std::size_t k = static_cast<std::size_t>(std::find(heads, heads + 4, item) - heads);
                if (lineOf[k])
                    throw LineFailure{at, InQuotes(item) + "已在第 " + std::to_string(lineOf[k]) + " 行给出"};
                if (!plan.waypoints.empty())
                    throw LineFailure{at, InQuotes(item) + "应在所有路点之前"};
                lineOf[k] = lineNo;
                if (item == kPlanWord)
                    plan.name = ReadName(c, kPlanWord);
                else if (item == kFloorWord)
                    ReadFloor(c, plan);
                else if (item == kStartWord)
                    ReadStart(c, plan);
                else
                    ReadPicture(c, plan);
            }
            any = true;
        }
    });
    if (failed)
        return profile::TextError{failed->line, failed->column, std::move(failed->what)};
    if (!any)
        return profile::TextError{
            1, 1,
            "文本中没有路线：应有" + Words({kPlanWord, kFloorWord, kStartWord, kWaypointWord}) + "等行"};
    return plan;
}

std::string WritePlan(const Plan& plan)
{
    std::string out =
        "# 路线：场地和位置以厘米计，x 向右（东），y 向上（北），朝向以度计，0 为向右，逆时针为正。\n"
        "# 每个路点一行，按车走的顺序；“倒车”“弧线”标出到这个路点的一段怎样走。\n";
    if (!plan.name.empty())
        out += std::string(kPlanWord) + " " + NameText(plan.name) + "\n";
    out += std::string(kFloorWord) + " " + Cm(plan.floorWidthMm) + " × " + Cm(plan.floorDepthMm) + " " + kCm +
           "\n";
    double heading = std::fmod(plan.start.heading, 360.0);
    if (heading < 0)
        heading += 360.0;
    if (DecimalText(heading, kDecimals) == "360")
        heading = 0.0;
    out += std::string(kStartWord) + " " + Cm(plan.start.x) + " " + Cm(plan.start.y) + " " + kCm + " 朝向 " +
           DecimalText(heading, kDecimals) + " 度\n";
    if (plan.picture) {
        const FloorPicture& p = *plan.picture;
        out += std::string(kPictureWord) + " " + QuotedText(p.file) + " 点 " + DecimalText(p.ax, kDecimals) +
               " " + DecimalText(p.ay, kDecimals) + " 到 " + DecimalText(p.bx, kDecimals) + " " +
               DecimalText(p.by, kDecimals) + " 相距 " + Cm(p.distanceMm) + " " + kCm + "\n";
    }
    for (const Waypoint& w : plan.waypoints) {
        out += std::string(kWaypointWord) + " " + Cm(w.xMm) + " " + Cm(w.yMm);
        if (w.mark == LegMark::Reverse)
            out += std::string(" ") + kReverseWord;
        else if (w.mark == LegMark::Curve)
            out += std::string(" ") + kCurveWord;
        if (!w.name.empty())
            out += std::string(" ") + kNameWord + " " + NameText(w.name);
        out += "\n";
    }
    return out;
}

bool LooksLikePlan(std::string_view utf8)
{
    const std::string_view text = WithoutByteOrderMark(utf8);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        TextLine c(text.substr(start, end - start));
        c.SkipBlanks();
        if (!c.AtEnd() && !(c.Rest().front() == '\r' && c.Rest().size() == 1))
            return ItemAt(c) != nullptr;
        start = end + 1;
    }
    return false;
}

std::string CompilePlanText(std::string_view utf8, const std::string& shown, const profile::CarProfile& car,
                            ProgramRecord& program, Plan* plan)
{
    auto read = ReadPlan(utf8);
    if (const auto* bad = std::get_if<profile::TextError>(&read))
        return profile::ErrorText(shown, *bad);
    auto compiled = Compile(std::get<Plan>(read), car);
    if (const auto* refused = std::get_if<std::string>(&compiled))
        return "“" + shown + "”无法按车型“" + car.name + "”生成程序：" + *refused;
    ToProgram(std::get<Compiled>(compiled), program);
    if (plan)
        *plan = std::get<Plan>(std::move(read));
    return {};
}

bool ReadPlanFile(const std::string& fsPath, Plan* plan, std::string* error)
{
    return profile::ReadTextFileWith(fsPath, "路线文件", ReadPlan, plan, error);
}

}  // namespace plan
