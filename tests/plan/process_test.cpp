// One plan, two cars, as a teacher with a class of cars would use it: korvala-text compiles it
// for each car's profile, korvala-send drives the program on the virtual car of that profile,
// and the car's ruler (its headless log) says where it got to after each group. With the car's
// own spread, where it ends is held against the end ellipse the profile's spreads give.
#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "plan/plan.h"
#include "profile/carprofile.h"
#include "route/groups.h"
#include "script/records.h"
#include "script/scriptfile.h"
#include "tests/plan/plan_fixture.h"
#include "tests/support/virtualcar.h"

namespace {

// Car B: every figure other than car A's (plantest::kTestCarText), and spreads three times the
// 3 % the virtual car is told to spread by. The end ellipse is one standard deviation along and
// across; a car that spreads by a third of it ends inside it all but about once in a hundred.
constexpr char kCarBText[] = R"(车型 蓝色小车
前 速度 300 毫米每秒 ±27 延迟 80 毫秒 ±0
后 速度 280 毫米每秒 ±25.2 延迟 60 毫秒 ±0
左 转速 120 度每秒 ±10.8 延迟 40 毫秒 ±0
右 转速 110 度每秒 ±9.9 延迟 45 毫秒 ±0
左前 速度 250 毫米每秒 ±22.5 转速 70 度每秒 ±6.3 延迟 50 毫秒 ±0
右前 速度 260 毫米每秒 ±23.4 转速 65 度每秒 ±5.85 延迟 50 毫秒 ±0
左后 速度 240 毫米每秒 ±21.6 转速 60 度每秒 ±5.4 延迟 50 毫秒 ±0
右后 速度 230 毫米每秒 ±20.7 转速 55 度每秒 ±4.95 延迟 50 毫秒 ±0
)";

// Straight legs with turns either way, a reversing leg and two arcs, none much over a metre.
constexpr char kPlanText[] = R"(路线 一课两车
场地 400 × 300 厘米
起点 100 80 厘米 朝向 30 度
路点 180 120 名 出发
路点 230 190
路点 170 230 倒车
路点 150 200 弧线
路点 120 170 弧线 名 回来
路点 90 100
)";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome RunTool(const char* exe, const QStringList& args)
{
    QProcess p;
    p.start(QString::fromUtf8(exe), args);
    EXPECT_TRUE(p.waitForStarted());
    // A bound for a program that hangs, not a timing: these end in well under a second.
    EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

class OnePlanTwoCars : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Write("车A.txt", plantest::kTestCarText);
        Write("车B.txt", kCarBText);
        Write("路线.txt", kPlanText);
        auto read = plan::ReadPlan(kPlanText);
        ASSERT_TRUE(std::holds_alternative<plan::Plan>(read));
        m_plan = std::get<plan::Plan>(read);
        auto car = profile::ReadProfile(kCarBText);
        ASSERT_TRUE(std::holds_alternative<profile::CarProfile>(car));
        m_carB = std::get<profile::CarProfile>(car);
    }

    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    void Write(const char* name, const char* text) { std::ofstream(Path(name).toStdString()) << text; }

    // korvala-text --car CAR -o OUT plan: the program's groups as the .rmc holds them.
    std::vector<route::RouteGroup> CompileFor(const char* car, const char* out)
    {
        const Outcome r = RunTool(KORVALA_TEXT_EXE, {"--car", Path(car), "-o", Path(out), Path("路线.txt")});
        EXPECT_EQ(r.status, 0) << r.err;
        auto program = std::make_unique<ProgramRecord>();
        EXPECT_EQ(ReadFileImage(Path(out).toStdString(), program.get(), sizeof *program), "");
        return route::RouteGroupsOf(*program);
    }

    // The program `rmc` sent by korvala-send to korvala-car with `carArgs`: the ruler's pose
    // after each group, in the plan's frame (the car's ruler counts from where it started,
    // facing north).
    std::vector<route::Pose> Drive(const char* rmc, const std::vector<route::RouteGroup>& groups,
                                   const QStringList& carArgs)
    {
        VirtualCar car(QStringLiteral(KORVALA_CAR_EXE));
        const QString device = car.Start(QStringList{"--instant"} + carArgs);
        EXPECT_FALSE(device.isEmpty()) << "the virtual car did not come up";
        QProcess send;
        send.start(QStringLiteral(KORVALA_SEND_EXE), {"--quiet", "--port", device, Path(rmc)});
        EXPECT_TRUE(send.waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return send.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();

        std::size_t steps = 0;
        for (const route::RouteGroup& g : groups)
            steps += g.steps.size();
        static const QRegularExpression ruler(
            QStringLiteral("位置：x (-?[0-9.]+) 厘米，y (-?[0-9.]+) 厘米，朝向 ([0-9.]+) 度"));
        std::vector<route::Pose> poses;
        const auto read = [&] {
            poses.clear();
            for (const std::string& line : car.Lines()) {
                const auto m = ruler.match(QString::fromStdString(line));
                if (m.hasMatch())
                    poses.push_back({m.captured(1).toDouble() * 10, m.captured(2).toDouble() * 10,
                                     m.captured(3).toDouble()});
            }
            return poses.size() >= steps;
        };
        EXPECT_TRUE(QTest::qWaitFor(read, 30000)) << car.Log();
        EXPECT_EQ(poses.size(), steps) << car.Log();
        std::vector<route::Pose> ends;
        std::size_t done = 0;
        const route::Pose& s = m_plan.start;
        const double turn = (s.heading - 90.0) * plantest::kRad;
        for (const route::RouteGroup& g : groups) {
            done += g.steps.size();
            if (done > poses.size())
                break;
            const route::Pose& p = poses[done - 1];
            ends.push_back({s.x + p.x * std::cos(turn) - p.y * std::sin(turn),
                            s.y + p.x * std::sin(turn) + p.y * std::cos(turn),
                            std::fmod(p.heading + s.heading - 90.0 + 360.0, 360.0)});
        }
        return ends;
    }

    // How far each waypoint is from where the car ended its group; the largest.
    double WorstMissMm(const std::vector<route::Pose>& ends) const
    {
        EXPECT_EQ(ends.size(), m_plan.waypoints.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < ends.size() && i < m_plan.waypoints.size(); ++i)
            worst = std::max(
                worst, std::hypot(ends[i].x - m_plan.waypoints[i].xMm, ends[i].y - m_plan.waypoints[i].yMm));
        return worst;
    }

    QTemporaryDir m_dir;
    plan::Plan m_plan;
    profile::CarProfile m_carB;
};

// Each car gets its own durations, and each reaches every waypoint within a centimetre on its
// own virtual car; car A's program on car B does not.
TEST_F(OnePlanTwoCars, EachCarGetsItsOwnProgramAndReachesTheWaypoints)
{
    const auto groupsA = CompileFor("车A.txt", "a.rmc");
    const auto groupsB = CompileFor("车B.txt", "b.rmc");
    ASSERT_EQ(groupsA.size(), m_plan.waypoints.size());
    ASSERT_EQ(groupsB.size(), m_plan.waypoints.size());
    for (std::size_t g = 0; g < groupsA.size(); ++g)
        EXPECT_NE(route::GroupMs(groupsA[g]), route::GroupMs(groupsB[g])) << "group " << g + 1;
    EXPECT_EQ(groupsA[0].name, "出发");
    EXPECT_EQ(groupsA[1].name, "第 2 段");

    EXPECT_LE(WorstMissMm(Drive("a.rmc", groupsA, {"--car", Path("车A.txt")})), 10.0);
    EXPECT_LE(WorstMissMm(Drive("b.rmc", groupsB, {"--car", Path("车B.txt")})), 10.0);
    EXPECT_GT(WorstMissMm(Drive("a.rmc", groupsA, {"--car", Path("车B.txt")})), 100.0);
}

// With the car spreading 3 % a step, the end lies inside the end ellipse (profile::ErrorBandOf
// from the plan's start) for at least nine seeds of ten.
TEST_F(OnePlanTwoCars, WithSpreadTheEndLiesInTheEndEllipse)
{
    const auto groups = CompileFor("车B.txt", "b.rmc");
    const route::ErrorBand band = profile::ErrorBandOf(m_carB, groups, m_plan.start);
    ASSERT_FALSE(band.Empty());
    ASSERT_GT(band.alongMm, 0.0);
    ASSERT_GT(band.acrossMm, 0.0);
    EXPECT_LE(std::hypot(band.end.x - m_plan.waypoints.back().xMm, band.end.y - m_plan.waypoints.back().yMm),
              1.0);
    int inside = 0;
    std::string seen;
    for (int seed = 1; seed <= 10; ++seed) {
        const auto ends = Drive("b.rmc", groups,
                                {"--car", Path("车B.txt"), "--spread", "3", "--seed", QString::number(seed)});
        ASSERT_EQ(ends.size(), groups.size());
        const route::Pose& end = ends.back();
        const double h = band.end.heading * plantest::kRad;
        const double dx = end.x - band.end.x, dy = end.y - band.end.y;
        const double along = dx * std::cos(h) + dy * std::sin(h);
        const double across = -dx * std::sin(h) + dy * std::cos(h);
        const double r = std::hypot(along / band.alongMm, across / band.acrossMm);
        inside += r <= 1.0;
        seen += " seed " + std::to_string(seed) + ": " + std::to_string(r);
        // The car did spread: it did not end where the profile's car does.
        EXPECT_GT(std::hypot(dx, dy), 1.0) << "seed " << seed;
    }
    EXPECT_GE(inside, 9) << "along " << band.alongMm << " mm, across " << band.acrossMm << " mm;" << seen;
}

// How the two programs answer for plans: what they print, what they refuse and with which
// status, as the reference gives them.
TEST_F(OnePlanTwoCars, TheProgramsAnswerForPlans)
{
    Write("弧线.txt", "路线 远\n起点 0 0 厘米 朝向 90 度\n路点 0 100 弧线\n");
    Write("错.txt", "路线 错\n路点 1 x\n");
    Write("程序.txt", "程序 巡逻\n组 出发\n  向前 1500\n");
    const struct {
        const char* name;
        const char* exe;
        QStringList args;
        int status;
        const char* out;  // what standard output holds
        const char* err;  // what standard error holds
    } cases[] = {
        {"CheckListsTheLegs",
         KORVALA_TEXT_EXE,
         {"--check", Path("路线.txt")},
         0,
         "：路线“一课两车”，6 段，",
         ""},
        {"CheckNamesEachLeg",
         KORVALA_TEXT_EXE,
         {"--check", "--car", Path("车B.txt"), Path("路线.txt")},
         0,
         "\n  第 5 段“回来”：2 条命令，距离 ",
         ""},
        {"CheckOnTheCarGiven",
         KORVALA_TEXT_EXE,
         {"--check", "--car", Path("车B.txt"), Path("路线.txt")},
         0,
         "按车型“蓝色小车”：总时间 ",
         ""},
        {"PrintsTheProgram",
         KORVALA_TEXT_EXE,
         {Path("路线.txt")},
         0,
         "程序 一课两车\n组 出发\n  向右 38\n  向前 ",
         ""},
        {"CurveTooWide",
         KORVALA_TEXT_EXE,
         {"--check", Path("弧线.txt")},
         3,
         "",
         "无法按车型“内置车型”生成程序：第 1 段走不成弧线：两点相距 100.0 厘米，比车的转弯直径 63.7 "
         "厘米还远"},
        {"TextError", KORVALA_TEXT_EXE, {Path("错.txt")}, 3, "", "错.txt”第 2 行第 6 列："},
        {"PlanIntoAGroup",
         KORVALA_TEXT_EXE,
         {"-o", Path("g.grp"), Path("路线.txt")},
         3,
         "",
         "应写成 .rmc 文件"},
        {"CarWithAProgram",
         KORVALA_TEXT_EXE,
         {"--car", Path("车B.txt"), Path("程序.txt")},
         2,
         "",
         "--car 只与 --check 或路线文件一起使用"},
        {"SendDryRunTotals",
         KORVALA_SEND_EXE,
         {"--dry-run", "--car", Path("车B.txt"), Path("路线.txt")},
         0,
         "按车型“蓝色小车”：总时间 ",
         ""},
        {"SendDryRunBuiltIn",
         KORVALA_SEND_EXE,
         {"--dry-run", Path("路线.txt")},
         0,
         "按车型“内置车型”：总时间 ",
         ""},
        {"SendCurveTooWide", KORVALA_SEND_EXE, {"--dry-run", Path("弧线.txt")}, 3, "", "第 1 段走不成弧线"},
        {"SendCarWithAProgram",
         KORVALA_SEND_EXE,
         {"--car", Path("车B.txt"), Path("程序.txt")},
         2,
         "",
         "--car 只与 --dry-run 或路线文件一起使用"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = RunTool(c.exe, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // korvala-text's program and korvala-send's dry run are of the same compiled program.
    const Outcome text = RunTool(KORVALA_TEXT_EXE, {"--check", "--car", Path("车B.txt"), Path("路线.txt")});
    const Outcome send = RunTool(KORVALA_SEND_EXE, {"--dry-run", "--car", Path("车B.txt"), Path("路线.txt")});
    const std::size_t at = text.out.find("按车型");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(send.out.find(text.out.substr(at, text.out.find('\n') - at)), std::string::npos) << send.out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
