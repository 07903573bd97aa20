// korvala-text as its users run it: text to files the console loads, files back to text,
// and refusals that write nothing.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/fileimage.h"
#include "tests/support/script_fixture.h"

namespace fs = std::filesystem;

namespace {

// A status of -1 means the shell did not exit normally; the tool's own statuses are not negative,
// so no expectation matches it by chance.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, the same as an empty file; tests that care
// about the difference compare Files() or ask fs::exists.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are in the file before Run starts the tool.
void Put(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// All paths are relative: the shell and the tool inherit this process's current directory, so both
// sides see the same files.
class ToolTest : public ScriptFolderTest {
protected:
    // korvala-text with `args` (quoted for the shell here), standard input from `input`,
    // standard output into `output` (read back when it is the file "stdout").
    static Outcome Run(const std::string& args, const std::string& input = {},
                       const std::string& output = "stdout")
    {
        // Both files are put in place before the shell starts. Emptying "stdout" matters when
        // `output` is another path: the shell then leaves the file alone, and Slurp would
        // otherwise return the text of an earlier run.
        Put("stdin", input);
        Put("stdout", "");
        // Only the program's path is quoted. `args` goes to the shell as it is, so blanks separate
        // the words and a name with a blank needs its own quotes.
        const int raw =
            std::system(("'" KORVALA_TEXT_EXE "' " + args + " <stdin >" + output + " 2>stderr").c_str());
        // std::system gives a wait status, not an exit status: the tool's 3 has to be taken out
        // with WEXITSTATUS, which means something only after WIFEXITED.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp("stdout"), Slurp("stderr")};
    }
    // What is in the folder besides the files Run itself uses.
    static std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator("."))
            if (e.path().filename() != "stdin" && e.path().filename() != "stdout" &&
                e.path().filename() != "stderr")
                names.push_back(e.path().filename().string());
        // A directory iterator has no fixed order; sorted, two listings can be compared as
        // vectors.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Covers what the canonical form changes: comments go, the short 后 becomes 向后, and the quoted text
// stays because it differs from the text a command is given by default.
const char kPatrol[] =
    "# 巡逻：绕桌子一圈\n"
    "程序 巡逻\n"
    "组 出发\n"
    "  向前 1500\n"
    "  右前 800      # 转过桌角\n"
    "组 返回\n"
    "  后 1500 \"倒回去\"\n";
const char kPatrolCanonical[] =
    "程序 巡逻\n组 出发\n  向前 1500\n  右前 800\n组 返回\n  向后 1500 \"倒回去\"\n";

TEST_F(ToolTest, ATextBecomesAProgramTheConsoleLoadsAndPrintsBackCanonically)
{
    Put("巡逻.txt", kPatrol);
    const Outcome w = Run("-o 巡逻.rmc 巡逻.txt");
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(fs::file_size("巡逻.rmc"), fileimage::kProgramBytes);

    // Loaded through the console's own class rather than the tool, so a mistake shared by the
    // tool's writer and reader would still show here.
    program->Load(Gbk("巡逻"));
    const ProgramRecord& p = program->Record();
    EXPECT_EQ(FieldText(p.header.name), Gbk("巡逻"));
    ASSERT_EQ(p.header.count, 2u);
    EXPECT_EQ(FieldText(p.slots[0].header.name), Gbk("出发"));
    ASSERT_EQ(p.slots[0].header.count, 2u);
    EXPECT_EQ(p.slots[0].slots[1].code, 9);
    EXPECT_EQ(p.slots[0].slots[1].durationMs, 800);
    // A command without quoted text gets one composed from its direction and time, while a quoted
    // text replaces it, as 倒回去 does below.
    EXPECT_EQ(FieldText(p.slots[0].slots[1].text), Gbk("右前 800 毫秒"));
    EXPECT_EQ(FieldText(p.slots[1].slots[0].text), Gbk("倒回去"));
    EXPECT_EQ(p.slots[1].slots[0].code, 2);

    const Outcome r = Run("巡逻.rmc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPatrolCanonical);
    EXPECT_EQ(Run("巡逻.txt").out, kPatrolCanonical) << "a text prints in its canonical layout";
}

TEST_F(ToolTest, CommandsFromStandardInputBecomeAGroup)
{
    // Commands with no 组 line make a group with an empty name, and the unit 毫秒 after a number is
    // optional.
    const Outcome w = Run("--output=转弯.grp -", "左前 300\n右后 200 毫秒\n");
    ASSERT_EQ(w.status, 0) << w.err;
    group->Load(Gbk("转弯"));
    ASSERT_EQ(group->Record().header.count, 2u);
    EXPECT_EQ(FieldText(group->Record().header.name), "");
    EXPECT_EQ(group->Record().slots[1].code, 10);
    // The file holds only the empty name, so printing shows a 组 "" line that the input never had,
    // and the unit is dropped.
    EXPECT_EQ(Run("转弯.grp").out, "组 \"\"\n  左前 300\n  右后 200\n");
}

TEST_F(ToolTest, AReplacedFileKeepsItsPermissionsAndNothingElseIsLeft)
{
    Put("p.rmc", std::string(fileimage::kProgramBytes, '\0'));
    // 0640 is neither the 0644 of a file newly made under umask 022 nor the 0600 of a private
    // temporary file, so finding it afterwards shows that the mode was carried over.
    fs::permissions("p.rmc", fs::perms(0640));
    Put("p.txt", kPatrol);
    ASSERT_EQ(Run("-o p.rmc p.txt").status, 0);
    EXPECT_EQ(fs::status("p.rmc").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Files(), (std::vector<std::string>{"p.rmc", "p.txt"}));
    EXPECT_EQ(Run("p.rmc").out, kPatrolCanonical);
}

// `says` needs to be only a part of the message on standard error. `name` becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct Refusal {
    const char* name;
    const char* args;
    int status;
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class Refusals : public ToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, HaveTheirStatusAndWriteNothing)
{
    // Of full size and filled with one letter, so that a partial write or a truncation shows in
    // the comparison at the end.
    const std::string old(fileimage::kProgramBytes, 'o');
    Put("old.rmc", old);
    Put("old.grp", std::string(fileimage::kGroupBytes, 'o'));
    Put("bad.txt", "程序 p\n组 g\n  前 1\n  后 0\n");
    Put("good.txt", kPatrol);
    Put("group.txt", "组 g\n  前 1\n");
    Put("short.rmc", "x");
    // Taken once every input exists, so any name that appears later came from the tool.
    const auto before = Files();
    const Outcome r = Run(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before) << "no file made, no temporary file left";
    EXPECT_EQ(Slurp("old.rmc"), old);
}

// Status 2 is for what the command line alone shows to be wrong, 3 for what comes out on reading
// or writing a file. The folder "." gets 2 because its name lacks a known ending.
INSTANTIATE_TEST_SUITE_P(
    Args, Refusals,
    ::testing::Values(Refusal{"NoFile", "", 2, "没有给出文件"},
                      Refusal{"UnknownOption", "--frob good.txt", 2, "未知选项 --frob"},
                      Refusal{"OutputOfNoKnownKind", "-o out.bin good.txt", 2, "应以 .rmc 或 .grp 结尾"},
                      Refusal{"TwoFiles", "good.txt group.txt", 2, "只能给出一个文件"},
                      Refusal{"OutputMissingItsName", "good.txt -o", 2, "缺少文件名"},
                      Refusal{"CheckWithOutput", "--check -o old.rmc good.txt", 2, "不能与 -o"},
                      Refusal{"AnErrorInTheTextNamesItsLine", "-o old.rmc bad.txt", 3,
                              "“bad.txt”第 4 行第 5 列：毫秒数"},
                      Refusal{"AnErrorIntoANewFile", "-o new.rmc bad.txt", 3, "第 4 行"},
                      Refusal{"AMissingText", "-o old.rmc absent.txt", 3, "无法读入“absent.txt”"},
                      Refusal{"ADamagedProgram", "short.rmc", 3, "文件大小为 1 字节，应为 46836 字节"},
                      Refusal{"AProgramIntoAGroupFile", "-o old.grp good.txt", 3, "应写成 .rmc"},
                      Refusal{"AGroupIntoAProgramFile", "-o old.rmc group.txt", 3, "“程序 名称”"},
                      Refusal{"AFolderInTheWay", "-o . good.txt", 2, ".rmc 或 .grp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, CheckSummarisesEachFileAndFailsForAnyBadOne)
{
    Put("good.txt", kPatrol);
    Put("g.txt", "组 g\n  前 1\n  前 2\n");
    const Outcome ok = Run("--check good.txt g.txt");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "good.txt：控制程序，2 组，3 条命令\ng.txt：高级命令，2 条命令\n");
    Put("bad.txt", "组 g\n  向上 1\n");
    // The bad file stands in the middle on purpose: the one after it must still be summarised, and
    // its success must not turn the status back to 0.
    const Outcome bad = Run("--check good.txt bad.txt g.txt");
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("第 2 行第 3 列：方向应为"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "good.txt：控制程序，2 组，3 条命令\ng.txt：高级命令，2 条命令\n");
}

// --check --car: each line ends with the file's totals on that car; a profile that cannot be
// read is refused (status 3) before any file is checked.
TEST_F(ToolTest, CheckGivesTheTotalsOnAGivenCar)
{
    Put("good.txt", kPatrol);
    Put("g.txt", "组 g\n  前 2600\n");
    // 400 mm/s after 100 ms forward and 200 mm/s along the diagonals, 300 mm/s back.
    Put("car.txt",
        "车型 红色小车\n前 速度 400 毫米每秒 延迟 100 毫秒\n后 速度 300 毫米每秒 延迟 100 毫秒\n"
        "左 转速 120 度每秒 延迟 50 毫秒\n右 转速 60 度每秒 延迟 50 毫秒\n"
        "左前 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n右前 速度 200 毫米每秒 转速 45 度每秒 延迟 0 "
        "毫秒\n"
        "左后 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n右后 速度 200 毫米每秒 转速 45 度每秒 延迟 0 "
        "毫秒\n");
    // 1400 × 0.4 + 800 × 0.2 + 1400 × 0.3 = 560 + 160 + 420 mm; 2600 ms forward is one metre.
    const Outcome ok = Run("--check --car car.txt good.txt g.txt");
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The time is the plain sum of the commands, delays included: 1500 + 800 + 1500 = 3800 ms.
    // Only the distance leaves out the delay: (2600 - 100) × 0.4 = 1000 mm.
    EXPECT_EQ(ok.out,
              "good.txt：控制程序，2 组，3 条命令；按车型“红色小车”：总时间 3.8 秒，距离 1.14 米\n"
              "g.txt：高级命令，1 条命令；按车型“红色小车”：总时间 2.6 秒，距离 1.00 米\n");
    Put("bad.txt", "车型 坏\n前 速度 500 毫米每秒\n");
    const Outcome bad = Run("--check --car bad.txt good.txt");
    EXPECT_EQ(bad.status, 3);
    // Column 14 is one past the line's 13 characters, the place where the missing part would
    // stand.
    EXPECT_NE(bad.err.find("“bad.txt”第 2 行第 14 列：“前”缺少“延迟”"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
    // Both are errors of use: a car for a text that is not a plan, and a --car with no file name
    // after it.
    EXPECT_EQ(Run("--car car.txt good.txt").status, 2);
    EXPECT_EQ(Run("--check good.txt --car").status, 2);
}

// What is printed is the product (git's textconv reads it): an output that takes nothing,
// or an input past the limit, is a failure with its reason, never a short text and status 0.
TEST_F(ToolTest, AnOutputThatCannotBeWrittenOrAnEndlessInputFails)
{
    // Every write to this device fails with "no space left", which gives a full disk without
    // filling one.
    ASSERT_TRUE(fs::exists("/dev/full"));
    Put("good.txt", kPatrol);
    ASSERT_EQ(Run("-o p.rmc good.txt").status, 0);
    // An image shown as text, a text shown canonically and a --check summary each have to report
    // the failed write.
    for (const char* args : {"p.rmc", "good.txt", "--check good.txt"}) {
        const Outcome r = Run(args, {}, "/dev/full");
        EXPECT_EQ(r.status, 3) << args;
        EXPECT_NE(r.err.find("无法写出文本：磁盘空间不足"), std::string::npos) << args << ": " << r.err;
    }

    std::string endless;
    // Each line is 6 bytes, so the loop stops at 699051 lines or 4194306 bytes, just two over the
    // limit of 4194304.
    while (endless.size() <= (4u << 20))
        endless += "前 1\n";
    const Outcome big = Run("-o big.rmc -", endless);
    EXPECT_EQ(big.status, 3);
    EXPECT_NE(big.err.find("无法读入标准输入：文件太大：文本最多 4 MiB"), std::string::npos) << big.err;
    EXPECT_FALSE(fs::exists("big.rmc"));
}

TEST_F(ToolTest, AReadOnlyTargetIsRefusedAndKept)
{
    Put("good.txt", kPatrol);
    Put("ro.rmc", std::string(fileimage::kProgramBytes, 'r'));
    // Replacing a file by rename needs write permission on the folder, not on the file, so the
    // mode 0444 would not stop a rename by itself.
    fs::permissions("ro.rmc", fs::perms(0444));
    const Outcome r = Run("-o ro.rmc good.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("文件为只读"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp("ro.rmc"), std::string(fileimage::kProgramBytes, 'r'));
}

}  // namespace
