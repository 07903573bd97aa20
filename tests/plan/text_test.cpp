// The plan's text form: the header's example read to the plan it means, round trips, what the
// reader takes besides the canonical form, its refusals by line and column, which texts are
// plans, reading a plan's file, and the example plan that ships.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plan/plan.h"
#include "tests/plan/plan_fixture.h"
#include "tests/support/textrefusals.h"

using namespace std::string_literals;

namespace {

using plan::LegMark;
using plantest::At;

plan::Plan MustRead(std::string_view text)
{
    auto read = plan::ReadPlan(text);
    if (auto* error = std::get_if<profile::TextError>(&read))
        ADD_FAILURE() << profile::ErrorText("text", *error) << "\n" << text;
    return std::holds_alternative<plan::Plan>(read) ? std::get<plan::Plan>(read) : plan::Plan{};
}

constexpr char kLesson[] = R"(路线 第一课：门口到桌子
场地 400 × 300 厘米
起点 50 50 厘米 朝向 90 度
底图 "教室.jpg" 点 12 30 到 812 30 相距 350 厘米
路点 120 50 名 门口
路点 200 150 倒车
路点 300 250 弧线 名 桌子
)";

plan::Plan Lesson()
{
    plan::Plan p;
    p.name = "第一课：门口到桌子";
    p.floorWidthMm = 4000;
    p.floorDepthMm = 3000;
    p.start = {500, 500, 90};
    p.picture = plan::FloorPicture{"教室.jpg", 12, 30, 812, 30, 3500};
    p.waypoints = {At(1200, 500, LegMark::Straight, "门口"), At(2000, 1500, LegMark::Reverse),
                   At(3000, 2500, LegMark::Curve, "桌子")};
    return p;
}

TEST(PlanText, ReadsTheLessonAsItMeans)
{
    EXPECT_EQ(MustRead(kLesson), Lesson());
}

// Every plan the writer is given of figures in tenths of a millimetre reads back equal, and its
// text is the writer's again; names that need quotes get them.
TEST(PlanText, RoundTrips)
{
    plan::Plan odd = Lesson();
    odd.name = "  #3 \"引号\" 与 \\ ";
    odd.start = {-120.3, 77.7, 359.99};
    odd.floorWidthMm = 12345.6;
    odd.picture->file = "图/\"底\".png";
    odd.picture->ax = 0.25;
    odd.waypoints.push_back(At(-0.1, 99999.9, LegMark::Curve, "名 倒车 弧线"));
    odd.waypoints.push_back(At(1, 2, LegMark::Straight, "#"));
    plan::Plan bare;
    bare.start = {500, 500, 0};
    for (const plan::Plan& p : {Lesson(), odd, bare}) {
        const std::string text = plan::WritePlan(p);
        const plan::Plan back = MustRead(text);
        EXPECT_EQ(back, p) << text;
        EXPECT_EQ(plan::WritePlan(back), text);
    }
}

// What the writer makes of figures it cannot keep: rounded to the text's tenth of a
// millimetre and hundredth of a degree, a heading into [0, 360).
TEST(PlanText, WriterRoundsToWhatTheTextKeeps)
{
    plan::Plan p;
    p.start = {1234.5678, -0.0001, -90.004};
    p.waypoints = {At(10.04, 10.06)};
    const plan::Plan back = MustRead(plan::WritePlan(p));
    EXPECT_DOUBLE_EQ(back.start.x, 1234.6);
    EXPECT_DOUBLE_EQ(back.start.y, 0.0);
    EXPECT_DOUBLE_EQ(back.start.heading, 270.0);
    EXPECT_DOUBLE_EQ(back.waypoints[0].xMm, 10.0);
    EXPECT_DOUBLE_EQ(back.waypoints[0].yMm, 10.1);
    p.start.heading = 359.999;
    EXPECT_DOUBLE_EQ(MustRead(plan::WritePlan(p)).start.heading, 0.0);
}

// Other ways of writing the same plan: comments, CRLF and a byte-order mark, the ideographic
// space, x for ×, units right after the numbers, 厘米 on a 路点 line, quoted names.
struct SameCase {
    const char* name;
    std::string text;
};
void PrintTo(const SameCase& c, std::ostream* os)
{
    *os << c.name;
}
const SameCase kSame[] = {
    {"CommentsAndBlankLines",
     "# 第一课\n\n路线 第一课：门口到桌子   # 名称后的注释\n场地 400 × 300 厘米\n起点 50 50 厘米 朝向 90 度\n"
     "底图 \"教室.jpg\" 点 12 30 到 812 30 相距 350 厘米 # 教室\n路点 120 50 名 门口 # 门\n"
     "路点 200 150 倒车\n路点 300 250 弧线 名 桌子\n"},
    {"CrlfAndByteOrderMark",
     "\xEF\xBB\xBF路线 第一课：门口到桌子\r\n场地 400 × 300 厘米\r\n起点 50 50 厘米 朝向 90 度\r\n"
     "底图 \"教室.jpg\" 点 12 30 到 812 30 相距 350 厘米\r\n路点 120 50 名 门口\r\n路点 200 150 倒车\r\n"
     "路点 300 250 弧线 名 桌子\r\n"},
    {"IdeographicSpacesAndTightUnits",
     "路线　第一课：门口到桌子\n场地 400x300厘米\n起点　50 50厘米 朝向 90度\n"
     "底图 \"教室.jpg\" 点 12.00 30 到 812 30.0 相距 350厘米\n路点 120 50 厘米 名 门口\n"
     "\t路点 200.00 150 厘米 倒车\n路点 300 250 弧线 名 \"桌子\"\n"},
    {"ItemsInAnotherOrder",
     "起点 50 50 厘米 朝向 90 度\n底图 \"教室.jpg\" 点 12 30 到 812 30 相距 350 厘米\n场地 400 X 300 厘米\n"
     "路线 第一课：门口到桌子\n路点 120 50 名 门口\n路点 200 150 倒车\n路点 300 250 弧线 名 桌子"},
};

class SamePlan : public ::testing::TestWithParam<SameCase> {};
TEST_P(SamePlan, ReadsAsTheLesson)
{
    EXPECT_EQ(MustRead(GetParam().text), Lesson());
}
INSTANTIATE_TEST_SUITE_P(Forms, SamePlan, ::testing::ValuesIn(kSame),
                         [](const auto& info) { return std::string(info.param.name); });

// Refusals: the line and the column (in characters) where the text goes wrong, and words that
// say what is wrong there.
const Refused kRefusals[] = {
    {"Empty", "", 1, 1, "没有路线"},
    {"OnlyComments", "# 路线\n\n", 1, 1, "没有路线"},
    {"UnknownItem", "路线 甲\n终点 1 2\n", 2, 1, "“终点”"},
    // One byte-order mark is dropped; a second is text, not a blank (what LooksLikePlan says too).
    {"SecondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBF路线 +\n", 1, 1, "应为"},
    {"Gbk", "\xC2\xB7\xB5\xE3 1 2\n", 1, 2, "GBK"},
    {"SecondFloor", "场地 400 × 300 厘米\n场地 400 × 300 厘米\n", 2, 1, "第 1 行"},
    {"HeadAfterWaypoint", "路点 1 2\n起点 50 50 厘米 朝向 90 度\n", 2, 1, "路点之前"},
    {"FloorWithoutCross", "场地 400 300 厘米\n", 1, 8, "×"},
    {"FloorZero", "场地 0 × 300 厘米\n", 1, 4, "大于 0"},
    {"FloorTooLarge", "场地 400 × 100001 厘米\n", 1, 10, "100000"},
    {"FloorNegative", "场地 -400 × 300 厘米\n", 1, 4, "不能为负数"},
    {"FloorNoUnit", "场地 400 × 300\n", 1, 13, "厘米"},
    {"FullWidthDigits", "路点 １２ 5\n", 1, 4, "半角数字"},
    {"ThreeDecimals", "路点 1.234 5\n", 1, 4, "两位小数"},
    {"NoY", "路点 12\n", 1, 6, "应为数字"},
    {"NoBlankBetween", "路点 12.5.3 5\n", 1, 8, "空格"},
    {"UnknownMark", "路点 1 2 掉头\n", 1, 8, "“掉头”"},
    {"TwoMarks", "路点 1 2 倒车 弧线\n", 1, 11, "只能标一次"},
    {"NameMissing", "路点 1 2 名\n", 1, 9, "名称"},
    {"NameNotInGbk", "路点 1 2 名 🚗\n", 1, 10, "GBK"},
    {"NameTooLong", "路点 1 2 名 一二三四五六七八九十一二三四五六\n", 1, 10, "32 字节"},
    {"NameQuoteOpen", "路线 \"甲\n", 1, 4, "引号没有结束"},
    {"NameAfterQuote", "路线 \"甲\" 乙\n", 1, 8, "只能有注释"},
    {"NameControl", "路线 甲\x01乙\n", 1, 4, "控制字符"},
    {"StartNoHeading", "起点 50 50 厘米\n", 1, 12, "朝向"},
    {"StartHeading360", "起点 50 50 厘米 朝向 360 度\n", 1, 16, "不含 360"},
    {"StartNoDegrees", "起点 50 50 厘米 朝向 90\n", 1, 18, "“度”"},
    {"StartExtra", "起点 50 50 厘米 朝向 90 度 向北\n", 1, 21, "多余的内容"},
    {"PictureUnquoted", "底图 教室.jpg 点 1 2 到 3 4 相距 5 厘米\n", 1, 4, "引号"},
    {"PictureSamePoints", "底图 \"a.png\" 点 1 2 到 1 2 相距 5 厘米\n", 1, 14, "两点相同"},
    {"PictureNoDistance", "底图 \"a.png\" 点 1 2 到 3 4 厘米\n", 1, 24, "“相距”"},
    {"PictureBadEscape", "底图 \"a\\b.png\" 点 1 2 到 3 4 相距 5 厘米\n", 1, 6, "\\\\"},
    {"ErrorOnALaterLine", "路线 甲\n场地 400 × 300 厘米\n起点 50 50 厘米 朝向 90 度\n路点 1 2\n路点 3 x\n", 5,
     6, "路点的 y"},
};

class Refusing : public ::testing::TestWithParam<Refused> {};
TEST_P(Refusing, SaysWhereAndWhat)
{
    ExpectRefused<profile::TextError>(GetParam(), plan::ReadPlan(GetParam().text));
}
INSTANTIATE_TEST_SUITE_P(Texts, Refusing, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// korvala-text and korvala-send tell a plan from a program by its first item.
TEST(LooksLikePlan, ByTheFirstItem)
{
    const struct {
        const char* text;
        bool plan;
    } cases[] = {
        {kLesson, true},
        {"\xEF\xBB\xBF# 注释\r\n\r\n  路点 1 2\n", true},
        {"场地 400 × 300 厘米\n", true},
        {"起点 1 1 厘米 朝向 0 度\n", true},
        {"底图 \"a.png\" 点 1 2 到 3 4 相距 5 厘米\n", true},
        {"程序 巡逻\n组 出发\n  向前 1500\n", false},
        {"组 路线\n  前 100\n", false},
        {"前 100\n", false},
        {"路线图 1\n", false},
        {"# 路线\n", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF路线 +\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan::LooksLikePlan(c.text), c.plan) << c.text;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PlanFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/plan_file_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string m_dir;
};

TEST_F(PlanFile, ReadsAPlanAndSaysWhereAFileIsWrong)
{
    plan::Plan p;
    std::string error;
    ASSERT_TRUE(plan::ReadPlanFile(Write("课.txt", kLesson), &p, &error)) << error;
    EXPECT_EQ(p, Lesson());

    const plan::Plan before = p;
    const std::string bad = Write("错.txt", "路线 甲\n路点 1 x\n");
    EXPECT_FALSE(plan::ReadPlanFile(bad, &p, &error));
    EXPECT_EQ(error.rfind("“" + bad + "”第 2 行第 6 列：", 0), 0u) << error;
    EXPECT_EQ(p, before);

    EXPECT_FALSE(plan::ReadPlanFile(m_dir + "/没有.txt", &p, &error));
    EXPECT_NE(error.find("无法读取路线文件"), std::string::npos) << error;
    const std::string fifo = m_dir + "/管道";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(plan::ReadPlanFile(fifo, &p, &error));
    EXPECT_NE(error.find("不是普通文件"), std::string::npos) << error;
    EXPECT_EQ(p, before);
}

// The example that ships: a 1 m square, counterclockwise, back where it started.
TEST(ExamplePlan, IsAMetreSquareTheBuiltInCarDrives)
{
    const plan::Plan p = MustRead(FileText(KORVALA_SOURCE_DIR "/dist/plans/示例路线.txt"));
    ASSERT_EQ(p.waypoints.size(), 4u);
    const auto compiled = plan::Compile(p, profile::BuiltIn());
    ASSERT_TRUE(std::holds_alternative<plan::Compiled>(compiled));
    const auto& groups = std::get<plan::Compiled>(compiled).groups;
    const route::Route route = profile::RouteOf(profile::BuiltIn(), groups, p.start);
    EXPECT_NEAR(route.DistanceMm(), 4000.0, 1.0);
    EXPECT_NEAR(route.GetPose().x, p.start.x, 1.0);
    EXPECT_NEAR(route.GetPose().y, p.start.y, 1.0);
    EXPECT_EQ(groups.back().name, "回到起点");
}

}  // namespace
