// korvala-text FILE.rmc|FILE.grp|FILE.txt|-        the text of a program or a group
// korvala-text -o OUT.rmc|OUT.grp FILE.txt|-       the file of a text
// korvala-text --check [--car PROFILE] FILE...     checks only, with totals on that car
// korvala-text [--car PROFILE] [-o OUT.rmc] PLAN.txt  a plan compiled for a car
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/reader.h"
#include "plan/plan.h"
#include "profile/carprofile.h"
#include "reason/reason.h"
#include "route/groups.h"
#include "script/scriptfile.h"
#include "text/scripttext.h"

namespace {

// The exit statuses of korvala-send where they mean the same.
constexpr int kDone = 0;
// Covers the command line, and also a --car given with a text that proves not to be a plan, which
// is known only once the file has been loaded.
constexpr int kUsage = 2;
constexpr int kFileRefused = 3;

// Printed as it stands. The limits and exit statuses told here repeat values the code enforces, so
// a change to either has to be made in both places.
const char kHelp[] = R"(用法：korvala-text 文件.rmc|文件.grp|文件.txt|-
      korvala-text -o 输出.rmc|输出.grp 文件.txt|-
      korvala-text --check [--car 车型.txt] 文件...
      korvala-text [--car 车型.txt] [-o 输出.rmc] 路线.txt

把控制程序（.rmc）或高级命令（.grp）显示为文本，或把文本写成 .rmc 或 .grp 文件。
文本是 UTF-8（以 GBK 或 UTF-16 保存的文件会被指出并拒绝），每行一项，# 之后是注释：

  程序 巡逻
  组 出发
    向前 1500
    右前 800      # 转过桌角

“程序 名称”给出控制程序（最多 100 组），“组 名称”开始一组（最多 12 条命令），命令是方向
（前、后、左、右、左前、右前、左后、右后，或 向前 等完整写法）和毫秒数（1 到 65535），需要时
在引号中给出命令保存的文字。只有命令或只有一组的文本是高级命令（.grp）。其他文件名（.txt）
和 -（标准输入）按文本读取；显示文本时输出规范写法。

以“路线”“场地”“起点”“底图”或“路点”开头的文本是路线规划（路线文件，见控制台的“路线规划”）：
它按车型（--car，没有时按内置车型）生成控制程序，每段一组，再像控制程序一样显示或写出：

  路线 第一课
  起点 100 100 厘米 朝向 0 度
  路点 200 100 名 第一边
  路点 200 200 倒车
  路点 150 250 弧线

选项：
  -o, --output 文件  把文本写成这个 .rmc 或 .grp 文件：先写入旁边的临时文件再改名，与控制台
                     保存相同；有任何错误时不写文件。
  --check            只检查文件（文本或 .rmc、.grp），每个文件输出一行摘要。
  --car 文件         与 --check 一起：摘要中加上按这个车型（车型文件，见 korvala-car）
                     算出的总时间和距离；路线文件按这个车型生成程序。
  -h, --help         显示本说明。
  -v, --version      显示版本。

让 git diff 以文本显示 .rmc 和 .grp 文件：在 .gitattributes 中写 *.rmc diff=korvala
和 *.grp diff=korvala，再执行 git config diff.korvala.textconv korvala-text。

退出状态：
  0    成功
  2    选项或参数有误
  3    文件不存在、无法读取或有错（文本的错误给出行和列），路线无法按车型生成程序
       （弧线两点相距比转弯直径远、一段要超过 12 条命令、超过 100 段），或无法写入
       输出文件或标准输出；出错时不写任何文件
)";

// For help, the version and messages, where the result of the write does not change the exit
// status; text that is the product goes through Output, which checks it.
void Print(std::FILE* to, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// Returns the status so that a caller can report and leave in one statement. The message brings
// its own full stop, as the hint about --help follows on a new line.
int Usage(const std::string& message)
{
    Print(stderr, "korvala-text: " + message + "\n请用 korvala-text --help 查看用法。\n");
    return kUsage;
}

int Refused(const std::string& message)
{
    Print(stderr, "korvala-text: " + message + "\n");
    return kFileRefused;
}

// Case counts, so "A.RMC" does not end with ".rmc". The length is compared first because s.size()
// - n would wrap round for a shorter string.
bool EndsWith(const std::string& s, const char* end)
{
    const std::size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// For messages only: Load must get the name as given, since it recognises standard input by "-".
std::string Shown(const std::string& file)
{
    return file == "-" ? std::string("标准输入") : file;
}

// Reads `file` (a .rmc or .grp image, or text: a program's, a group's or a plan's, compiled for
// `car`) into `script`, and the plan into `plan` when it was one; empty on success, else the
// message.
std::string Load(const std::string& file, scripttext::Script& script, const profile::CarProfile& car,
                 std::optional<plan::Plan>& plan)
{
    // Images and text files meet here: a record is first turned into its text, which then goes
    // through the same scripttext::Read as a typed one. The script that comes out therefore has
    // one form, whatever the source was.
    std::string text;
    // Kept apart from `reason` below because the messages differ: `reason` says that the file
    // could not be read, `refusal` that a readable record has no text form.
    std::string refusal;
    // The name alone decides, never the content; anything without these endings, "-" included, is
    // read as text.
    if (EndsWith(file, ".rmc") || EndsWith(file, ".grp")) {
        // Refused exactly as the console's load refuses it.
        std::string reason;
        if (EndsWith(file, ".rmc")) {
            // On the heap because a program's record takes tens of kilobytes; the much smaller
            // group record below stays on the stack.
            auto program = std::make_unique<ProgramRecord>();
            // Each step runs only if the one before left `reason` empty: first the bytes are read,
            // then ImageReason judges the record, and only an accepted record is turned into text.
            reason = ReadFileImage(file, program.get(), sizeof *program);
            if (reason.empty())
                reason = ImageReason(*program);
            if (reason.empty())
                text = scripttext::ProgramText(*program, &refusal);
        } else {
            GroupRecord group;
            reason = ReadFileImage(file, &group, sizeof group);
            if (reason.empty())
                reason = ImageReason(group);
            if (reason.empty())
                text = scripttext::GroupText(group, &refusal);
        }
        if (!reason.empty())
            return "无法读入“" + file + "”：" + reason;
        if (!refusal.empty())
            return "无法写成文本“" + file + "”：" + refusal;
    } else {
        const std::string reason =
            file == "-" ? scripttext::ReadTextFrom(STDIN_FILENO, text) : scripttext::ReadTextFile(file, text);
        if (!reason.empty())
            return file == "-" ? "无法读入标准输入：" + reason : "无法读入“" + file + "”：" + reason;
        // Asked before scripttext::Read, which knows only program, group and command lines and has
        // no place for a plan's.
        if (plan::LooksLikePlan(text)) {
            auto program = std::make_unique<ProgramRecord>();
            // The plan must exist before its address is passed on. It stays set even when
            // compiling is refused, so a caller may look at it only after an empty message.
            plan.emplace();
            if (std::string refused = plan::CompilePlanText(text, Shown(file), car, *program, &*plan);
                !refused.empty())
                return refused;
            // The compiled program becomes an ordinary script, so showing and writing it need no
            // special case for plans.
            script = scripttext::ScriptOf(*program);
            return {};
        }
    }
    // Read assigns `script` only on success, so after a refusal it is as the caller passed it.
    if (const auto error = scripttext::Read(text, script))
        return scripttext::Describe(*error, Shown(file));
    return {};
}

// One line for --check; with a car, the totals on it.
std::string Summary(const std::string& file, const scripttext::Script& script, const profile::CarProfile* car)
{
    // Commands are added up over all groups: the patrol of 2 and 1 gives 3. The groups are
    // gathered in the same pass, in file order, for the totals.
    std::size_t commands = 0;
    std::vector<route::RouteGroup> groups;
    for (const GroupRecord& g : script.groups) {
        commands += g.header.count;
        groups.push_back(route::RouteGroupOf(g));
    }
    const std::string counts = std::to_string(commands) + " 条命令";
    // A null `car` leaves the totals out altogether. The line has no newline at its end; the
    // caller adds it.
    const std::string totals = car ? "；" + profile::TotalsText(*car, groups) : std::string();
    if (script.IsProgram())
        return Shown(file) + "：控制程序，" + std::to_string(script.groups.size()) + " 组，" + counts +
               totals;
    return Shown(file) + "：高级命令，" + counts + totals;
}

// --check on a plan: the summary, then each leg as the car of `car` drives it.
std::string PlanSummary(const std::string& file, const plan::Plan& p, const scripttext::Script& script,
                        const profile::CarProfile& car)
{
    // Unlike Summary this gives several lines, each with its newline, so the caller must not add
    // another.
    std::size_t commands = 0;
    std::vector<route::RouteGroup> groups;
    for (const GroupRecord& g : script.groups) {
        commands += g.header.count;
        groups.push_back(route::RouteGroupOf(g));
    }
    std::string text = Shown(file) + "：路线" + (p.name.empty() ? "" : "“" + p.name + "”") + "，" +
                       std::to_string(groups.size()) + " 段，" + std::to_string(commands) + " 条命令；" +
                       profile::TotalsText(car, groups) + "\n";
    // Worked out again from the plan, since the script holds only commands. `car` must be the one
    // the plan was compiled for, or the legs would not fit the groups counted above.
    const std::vector<plan::PlannedLeg> legs = plan::PlanLegs(p, car);
    // Leg, group and waypoint share the index i: each leg ends at its waypoint and was compiled
    // into one group. Millimetres become centimetres and milliseconds seconds, so 1140 mm is 114
    // cm and 3800 ms is 3.8 s.
    for (std::size_t i = 0; i < legs.size() && i < groups.size(); ++i)
        text += "  第 " + std::to_string(i + 1) + " 段" +
                (p.waypoints[i].name.empty() ? std::string() : "“" + p.waypoints[i].name + "”") + "：" +
                std::to_string(legs[i].steps.size()) + " 条命令，距离 " +
                route::OneDecimal(legs[i].distanceMm / 10.0) + " 厘米，时间 " +
                route::OneDecimal(legs[i].ms / 1000.0) + " 秒\n";
    return text;
}

// What goes to standard output is the product (a textconv for git reads it): written whole, or
// the failure with its reason.
int Output(const std::string& text)
{
    // The stream's error mark and errno are both cleared first, so that what is found afterwards
    // belongs to this write.
    std::clearerr(stdout);
    errno = 0;
    // fwrite may only fill the buffer: a short text sent to a full device seems to succeed there
    // and fails at fflush. Without the flush the status would be 0 with the text lost.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return kDone;
    // Saved at once, because building the message may itself change errno. If it is still 0, the
    // system gave no reason and a general phrase is used.
    const int err = errno;
    return Refused("无法写出文本：" + (err != 0 ? SystemReason(err) : std::string("写入标准输出失败")));
}

// `in` serves only for messages, which name the source when its kind does not suit the ending of
// `out`.
int WriteOut(const std::string& out, const scripttext::Script& script, const std::string& in)
{
    const std::string refused = scripttext::WriteScriptFile(script, Shown(in), out);
    return refused.empty() ? kDone : Refused(refused);
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string output;
    std::optional<std::string> carFile;
    bool check = false;
    std::vector<std::string> files;
    // The order must be that of `options` below, since the second switch compares a word's option
    // with these values. The `true` there marks the options that take a value.
    enum { kHelpOption, kVersionOption, kCheck, kOutput, kCar };
    static const std::vector<cmdline::Option> options = {
        {{"h", "help"}}, {{"v", "version"}}, {{"check"}}, {{"o", "output"}, true}, {{"car"}, true}};
    for (const cmdline::Word& word :
         cmdline::Read(cmdline::Arguments(argc, argv), options, cmdline::Spelling::Strict)) {
        // This switch deals with the words that are not complete options; `continue` goes on to
        // the next word, and only a recognised option falls out to the second switch.
        switch (word.kind) {
        case cmdline::Word::Unknown:
        case cmdline::Word::UnexpectedValue:
            return Usage("未知选项 " + word.text + "。");
        case cmdline::Word::MissingValue:
            return Usage("选项 " + word.text +
                         (word.text == "--car" ? " 后面缺少车型文件。" : " 后面缺少文件名。"));
        case cmdline::Word::Operand:
            files.push_back(word.text);
            continue;
        case cmdline::Word::Option:
            break;
        }
        switch (word.option) {
        case kHelpOption:
            // Leaves at once, so no file is needed and nothing after it is looked at; a wrong word
            // before it has already ended the run.
            Print(stdout, kHelp);
            return kDone;
        case kVersionOption:
            Print(stdout, std::string("korvala-text ") + KORVALA_VERSION + "\n");
            return kDone;
        case kCheck:
            check = true;
            break;
        case kOutput:
            // A repeated option replaces the earlier value, so the last one counts; the same goes
            // for --car.
            output = word.text;
            break;
        case kCar:
            carFile = word.text;
            break;
        }
    }
    // From here on `files` is not empty, which the use of files.front() below relies on. These
    // checks need only the command line and come before any file is opened.
    if (files.empty())
        return Usage("没有给出文件。");
    if (check && !output.empty())
        return Usage("--check 只检查，不能与 -o 一起使用。");
    if (!check && files.size() > 1)
        return Usage("只能给出一个文件（--check 可以检查多个）。");
    // Only the ending is judged here; whether the text suits it is known after loading, and
    // WriteScriptFile decides that.
    if (!output.empty() && !EndsWith(output, ".rmc") && !EndsWith(output, ".grp"))
        return Usage("输出文件“" + output + "”应以 .rmc 或 .grp 结尾。");
    // A .rmc or .grp can never be a plan, so its name is enough to refuse it now. For a text the
    // same rule waits until Load has read it.
    if (carFile && !check && (EndsWith(files.front(), ".rmc") || EndsWith(files.front(), ".grp")))
        return Usage("--car 只与 --check 或路线文件一起使用。");
    // Stays empty without --car, which is how Summary is told to leave out the totals. With a
    // profile that cannot be read the run ends before the first file.
    std::optional<profile::CarProfile> car;
    if (carFile) {
        std::string error;
        car.emplace();
        if (!profile::ReadProfileFile(*carFile, &*car, &error))
            return Refused(error);
    }
    // A plan is compiled for the car given, else for the built-in car.
    const profile::CarProfile planCar = car ? *car : profile::BuiltIn();

    // Set to a failure by any refused file and never back to kDone, so one bad file decides the
    // status of a whole --check.
    int status = kDone;
    // Without --check there is exactly one file, so the returns for -o and for a misplaced --car
    // cut no others off.
    for (const std::string& file : files) {
        // Made anew for each file, so that a plan from one file is not taken for the next one's.
        scripttext::Script script;
        std::optional<plan::Plan> plan;
        if (const std::string refused = Load(file, script, planCar, plan); !refused.empty()) {
            status = Refused(refused);
            continue;
        }
        if (carFile && !check && !plan)
            return Usage("--car 只与 --check 或路线文件一起使用：“" + Shown(file) + "”不是路线。");
        if (!output.empty())
            return WriteOut(output, script, file);
        // Only the Summary branch gets a newline here: ScriptText and PlanSummary give finished
        // text. A plan under --check has totals even without --car, for it was compiled for the
        // built-in car.
        const std::string text = !check ? scripttext::ScriptText(script)
                                 : plan ? PlanSummary(file, *plan, script, planCar)
                                        : Summary(file, script, car ? &*car : nullptr) + "\n";
        // A failed write ends the run at once, unlike a refused file: the remaining lines would go
        // to the same output.
        if (const int written = Output(text); written != kDone)
            return written;
    }
    return status;
}
