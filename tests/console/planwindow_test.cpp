// 路线规划 beside the console: waypoints clicked on the floor and their legs drawn as the car
// drives them, the edits of the mouse, the keys and the fields each one step of the window's
// undo stack, 生成程序 into the console's program as one step of the console's, the plan
// file, the console's program drawn on the floor and taken back as waypoints.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <string>
#include <variant>

#include "console/planwindow.h"
#include "console_support.h"
#include "plan/plan.h"
#include "profile/carprofile.h"
#include "res/resource.h"
#include "route/groups.h"

namespace {

// A car measured with a tape measure: its figures and their spreads.
profile::CarProfile MeasuredCar()
{
    const auto read = profile::ReadProfile(
        "车型 量过的车\n"
        "前 速度 400 毫米每秒 ±8 延迟 50 毫秒 ±10\n"
        "后 速度 380 毫米每秒 ±8 延迟 60 毫秒 ±10\n"
        "左 转速 100 度每秒 ±2 延迟 40 毫秒 ±5\n"
        "右 转速 95 度每秒 ±2 延迟 40 毫秒 ±5\n"
        "左前 速度 300 毫米每秒 ±6 转速 60 度每秒 ±2 延迟 50 毫秒 ±10\n"
        "右前 速度 300 毫米每秒 ±6 转速 60 度每秒 ±2 延迟 50 毫秒 ±10\n"
        "左后 速度 300 毫米每秒 ±6 转速 60 度每秒 ±2 延迟 50 毫秒 ±10\n"
        "右后 速度 300 毫米每秒 ±6 转速 60 度每秒 ±2 延迟 50 毫秒 ±10\n");
    EXPECT_TRUE(std::holds_alternative<profile::CarProfile>(read));
    return std::holds_alternative<profile::CarProfile>(read) ? std::get<profile::CarProfile>(read)
                                                             : profile::BuiltIn();
}

double DistanceMm(double ax, double ay, double bx, double by)
{
    return std::hypot(ax - bx, ay - by);
}

// How far `p` is from the straight line through a and b.
double OffLine(const route::Pose& p, double ax, double ay, double bx, double by)
{
    const double length = DistanceMm(ax, ay, bx, by);
    return std::abs((bx - ax) * (p.y - ay) - (by - ay) * (p.x - ax)) / length;
}

plan::Plan ThreePoints()
{
    plan::Plan p;  // 4 m × 3 m, the start at (50, 50) cm facing north
    p.waypoints = {{1500, 500, plan::LegMark::Straight, ""},
                   {1500, 1500, plan::LegMark::Straight, ""},
                   {2500, 1500, plan::LegMark::Straight, ""}};
    return p;
}

class PlanWindowTest : public ConsoleTest {
protected:
    CPlanWindow* OpenPlanWindow()
    {
        // The shortcut belongs to the console's window, which must be the active one.
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_P, Qt::ControlModifier);
        CPlanWindow* window = Console().PlanWindow();
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        return window;
    }
    // The window in front, its keys its own.
    static void Activate(CPlanWindow* window)
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    static QPoint At(CPlanWindow* window, double xMm, double yMm)
    {
        return window->OnCanvas(xMm, yMm).toPoint();
    }
    static void ClickFloor(CPlanWindow* window, double xMm, double yMm)
    {
        QTest::mouseClick(window->Canvas(), Qt::LeftButton, Qt::NoModifier, At(window, xMm, yMm));
    }
    static void Drag(CPlanWindow* window, QPoint from, QPoint to)
    {
        QWidget* canvas = window->Canvas();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
    }
    // How far apart on the floor two neighbouring pixels are: what a click can miss by.
    static double PixelMm(CPlanWindow* window)
    {
        const QPointF a = window->OnFloor(QPointF(100, 100)), b = window->OnFloor(QPointF(101, 100));
        return std::abs(b.x() - a.x());
    }
    void LoadProgram(const QByteArray& image)
    {
        const QString file = m_folder->Path(QStringLiteral("loaded.rmc"));
        WriteFile(file, image);
        m_files->Choose(file);
        Press(IDC_LOAD_PROGRAM);
    }
    const ProgramRecord& ConsoleProgram() { return Console().m_programList.Record(); }
};

TEST_F(PlanWindowTest, ShortcutAndMenuOpenOneWindowBesideTheConsoleNotModal)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), U("路线规划"));
    // Beside the console where the screen has room, and never over its 控制程序 pane.
    EXPECT_TRUE(Console().screen()->availableGeometry().contains(window->frameGeometry()));
    QWidget* execute = Item(IDC_EXECUTE);
    EXPECT_FALSE(
        window->frameGeometry().intersects(QRect(execute->mapToGlobal(QPoint(0, 0)), execute->size())));
    // The console goes on working while it is open.
    Compose(IDC_DIR_FORWARD, "500");
    EXPECT_EQ(Text(IDC_COMMAND), U("向前 500 毫秒"));
    window->close();
    EXPECT_EQ(OpenPlanWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Console().findChildren<CPlanWindow*>().size(), 1);
    // The floor a new plan has: 4 m × 3 m.
    EXPECT_EQ(window->findChild<QDoubleSpinBox*>(QStringLiteral("floorWidth"))->value(), 400.0);
    EXPECT_EQ(window->findChild<QDoubleSpinBox*>(QStringLiteral("floorDepth"))->value(), 300.0);
}

TEST_F(PlanWindowTest, ClicksAddWaypointsWhoseLegsAreDrawnWhereTheCarDrives)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    const double pixel = PixelMm(window);
    ClickFloor(window, 1500, 500);
    ClickFloor(window, 1500, 1500);
    const plan::Plan& p = window->Plan();
    ASSERT_EQ(p.waypoints.size(), 2u);
    EXPECT_NEAR(p.waypoints[0].xMm, 1500, pixel);
    EXPECT_NEAR(p.waypoints[0].yMm, 500, pixel);
    EXPECT_NEAR(p.waypoints[1].xMm, 1500, pixel);
    EXPECT_NEAR(p.waypoints[1].yMm, 1500, pixel);
    EXPECT_EQ(window->Stack().count(), 2);

    // Each leg from the end of the one before to its waypoint, on the straight line between
    // them (a turn in place, then straight on).
    ASSERT_EQ(window->Legs().size(), 2u);
    double fromX = p.start.x, fromY = p.start.y;
    for (std::size_t i = 0; i < 2; ++i) {
        const plan::PlannedLeg& leg = window->Legs()[i];
        ASSERT_FALSE(leg.path.empty());
        EXPECT_NEAR(DistanceMm(leg.path.front().x, leg.path.front().y, fromX, fromY), 0, 1.0) << i;
        EXPECT_NEAR(DistanceMm(leg.path.back().x, leg.path.back().y, p.waypoints[i].xMm, p.waypoints[i].yMm),
                    0, 1.0)
            << i;
        for (const route::Pose& at : leg.path)
            EXPECT_LT(OffLine(at, fromX, fromY, p.waypoints[i].xMm, p.waypoints[i].yMm), 1.0) << i;
        fromX = leg.end.x;
        fromY = leg.end.y;
    }
    // The built-in car: a quarter turn right (1 s) and a metre at 500 mm/s (2 s); then a quarter
    // turn left and a metre.
    EXPECT_TRUE(window->LegText(0).startsWith(U("1.0"))) << window->LegText(0).toStdString();
    EXPECT_TRUE(window->LegText(0).endsWith(U("米，3.0 秒"))) << window->LegText(0).toStdString();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("waypoints"));
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 3)->text(), window->LegText(1));
    EXPECT_TRUE(window->Totals().contains(U("总时间 6.0 秒"))) << window->Totals().toStdString();

    // On screen: the second leg's colour halfway along it, between the two waypoints.
    const QImage drawn = window->Canvas()->grab().toImage();
    const QPoint middle = At(window, 1500, 1000);
    const QColor seen = drawn.pixelColor(middle);
    const QColor leg = route::LegColour(2);
    EXPECT_LT(std::abs(seen.red() - leg.red()) + std::abs(seen.green() - leg.green()) +
                  std::abs(seen.blue() - leg.blue()),
              40)
        << seen.name().toStdString() << " at the middle of leg 2, drawn " << leg.name().toStdString();
}

TEST_F(PlanWindowTest, EachLegIsDrawnAsItsMarkDrivesIt)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        plan::LegMark mark;
        double x, y;
        bool refused;
        bool offTheLine;  // the drawn path leaves the straight line to the waypoint (an arc)
    };
    const Case cases[] = {
        {"straight ahead", plan::LegMark::Straight, 500, 1500, false, false},
        {"reversing to a point behind", plan::LegMark::Reverse, 500, 200, false, false},
        {"a curve that fits the diagonal's circle", plan::LegMark::Curve, 800, 800, false, true},
        {"a curve wider than the car can turn", plan::LegMark::Curve, 2500, 2500, true, false},
    };
    for (const Case& c : cases) {
        plan::Plan p;
        p.waypoints = {{c.x, c.y, c.mark, ""}};
        window->Change(p, QStringLiteral("case"));
        ASSERT_EQ(window->Legs().size(), 1u) << c.what;
        const plan::PlannedLeg& leg = window->Legs()[0];
        const QString text = window->LegText(0);
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("waypoints"));
        EXPECT_EQ(table->item(0, 3)->text(), text) << c.what;
        if (c.refused) {
            EXPECT_FALSE(leg.refusal.empty()) << c.what;
            EXPECT_EQ(text, QString::fromStdString(leg.refusal)) << c.what;
            EXPECT_FALSE(text.contains(U("秒"))) << c.what;
            continue;
        }
        EXPECT_TRUE(leg.refusal.empty()) << c.what << ": " << leg.refusal;
        ASSERT_FALSE(leg.path.empty()) << c.what;
        EXPECT_LT(DistanceMm(leg.path.back().x, leg.path.back().y, c.x, c.y), 1.0) << c.what;
        double most = 0;
        for (const route::Pose& at : leg.path)
            most = std::max(most, OffLine(at, p.start.x, p.start.y, c.x, c.y));
        if (c.offTheLine)
            EXPECT_GT(most, 20.0) << c.what << ": the arc, not the click's line";
        else
            EXPECT_LT(most, 1.0) << c.what;
        EXPECT_TRUE(text.endsWith(U(" 秒"))) << c.what << ": " << text.toStdString();
    }
}

TEST_F(PlanWindowTest, EveryEditIsOneStepThatCtrlZAndCtrlYTakeBackAndRedo)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    const double pixel = PixelMm(window);
    auto* name = window->findChild<QLineEdit*>(QStringLiteral("name"));
    auto* mark = window->findChild<QComboBox*>(QStringLiteral("mark"));
    auto* startX = window->findChild<QDoubleSpinBox*>(QStringLiteral("startX"));
    auto* floorWidth = window->findChild<QDoubleSpinBox*>(QStringLiteral("floorWidth"));
    ASSERT_TRUE(name && mark && startX && floorWidth);
    const auto choose = [&](int index) {
        ClickFloor(window, window->Plan().waypoints[index].xMm, window->Plan().waypoints[index].yMm);
    };
    const auto retype = [](QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        TypeText(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };

    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<bool(const plan::Plan&)> done;
    };
    const Case cases[] = {
        {"a waypoint dragged", [&] { Drag(window, At(window, 1500, 1500), At(window, 2000, 2000)); },
         [&](const plan::Plan& p) {
             return p.waypoints.size() == 3 && std::abs(p.waypoints[1].xMm - 2000) <= pixel &&
                    std::abs(p.waypoints[1].yMm - 2000) <= pixel;
         }},
        {"a waypoint inserted before the chosen one, halfway along its leg",
         [&] {
             choose(1);
             Click(window->findChild<QPushButton*>(QStringLiteral("insert")));
         },
         [](const plan::Plan& p) {
             return p.waypoints.size() == 4 && p.waypoints[1].xMm == 1500 && p.waypoints[1].yMm == 1000 &&
                    p.waypoints[2].yMm == 1500;
         }},
        {"the chosen waypoint deleted with the Delete key",
         [&] {
             choose(1);
             QTest::keyClick(window->Canvas(), Qt::Key_Delete);
         },
         [](const plan::Plan& p) { return p.waypoints.size() == 2 && p.waypoints[1].xMm == 2500; }},
        {"a leg marked as reversing",
         [&] {
             choose(2);
             mark->setFocus();
             QTest::keyClick(mark, Qt::Key_Down);  // 直行 → 倒车
         },
         [](const plan::Plan& p) { return p.waypoints[2].mark == plan::LegMark::Reverse; }},
        {"a waypoint named",
         [&] {
             choose(0);
             retype(name, U("门口"));
         },
         [](const plan::Plan& p) { return p.waypoints[0].name == "门口"; }},
        {"the start typed", [&] { retype(startX, QStringLiteral("80")); },
         [](const plan::Plan& p) { return p.start.x == 800 && p.start.y == 500; }},
        {"the start dragged", [&] { Drag(window, At(window, 500, 500), At(window, 1000, 600)); },
         [&](const plan::Plan& p) {
             return std::abs(p.start.x - 1000) <= pixel && std::abs(p.start.y - 600) <= pixel &&
                    p.start.heading == 90;
         }},
        {"the start turned by its handle to face west",
         [&] {
             const QPoint handle = (window->OnCanvas(500, 500) + QPointF(0, -34)).toPoint();
             Drag(window, handle, At(window, 100, 500));
         },
         // Whole degrees, within what a pixel's miss turns it at 40 cm.
         [](const plan::Plan& p) { return std::abs(p.start.heading - 180) <= 2 && p.start.x == 500; }},
        {"the floor made wider", [&] { retype(floorWidth, QStringLiteral("600")); },
         [](const plan::Plan& p) { return p.floorWidthMm == 6000 && p.floorDepthMm == 3000; }},
    };
    for (const Case& c : cases) {
        window->Change(ThreePoints(), QStringLiteral("three points"));
        window->Select(-1);
        const plan::Plan before = window->Plan();
        const int steps = window->Stack().count();
        c.edit();
        const plan::Plan after = window->Plan();
        EXPECT_TRUE(c.done(after)) << c.what << "\n" << plan::WritePlan(after);
        EXPECT_EQ(window->Stack().count(), steps + 1) << c.what << ": one step";
        // The legs drawn are those of the plan as it is now.
        EXPECT_EQ(window->Legs().size(), after.waypoints.size()) << c.what;

        Activate(window);
        QTest::keyClick(window->Canvas(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(window->Plan() == before) << c.what << ": undone";
        EXPECT_EQ(window->Legs().size(), before.waypoints.size()) << c.what;
        QTest::keyClick(window->Canvas(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(window->Plan() == after) << c.what << ": redone";
    }
}

TEST_F(PlanWindowTest, GeneratedProgramReplacesOrJoinsTheConsolesAsOneStep)
{
    struct Case {
        const char* what;
        std::uint32_t loaded;  // groups in the console's program first
        const char* answer;    // to the question, when one is asked
        std::uint32_t groups;
        bool changed;
    };
    const Case cases[] = {
        {"into an empty program, without asking", 0, nullptr, 3, true},
        {"in place of the console's", 2, "替换", 3, true},
        {"after the console's", 2, "接在后面", 5, true},
        {"not at all", 2, "取消", 2, false},
        {"after a program with no room for it", 98, "接在后面", 98, false},
    };
    for (const Case& c : cases) {
        OpenConsole();
        if (c.loaded) {
            std::vector<PlannedGroup> old;
            for (std::uint32_t i = 0; i < c.loaded; ++i)
                old.push_back({i % 2 ? "乙" : "甲", {{static_cast<std::uint16_t>(i % 2 ? 2 : 1), 500}}});
            LoadProgram(ProgramFile("旧的", old));
        }
        CPlanWindow* window = OpenPlanWindow();
        ASSERT_NE(window, nullptr);
        plan::Plan p = ThreePoints();
        p.waypoints[2].name = "桌子";
        window->Change(p, QStringLiteral("plan"));
        const int steps = Console().m_editor.Stack().count();
        const std::vector<route::RouteGroup> before = route::RouteGroupsOf(ConsoleProgram());
        if (c.answer)
            m_questions->Answer(U(c.answer));
        EXPECT_EQ(window->GenerateProgram(), c.changed) << c.what;
        EXPECT_EQ(m_questions->Asked().size(), c.answer ? 1u : 0u) << c.what;
        m_questions->Clear();
        EXPECT_EQ(ConsoleProgram().header.count, c.groups) << c.what;
        EXPECT_EQ(Console().m_editor.Stack().count(), steps + (c.changed ? 1 : 0)) << c.what;
        // Said in words when the program made cannot join the console's; nothing to say otherwise.
        const bool full = c.loaded + 3 > 100;
        EXPECT_EQ(window->Refusal().isEmpty(), !full) << c.what << ": " << window->Refusal().toStdString();
        // The text of the program made, beside the plan.
        EXPECT_TRUE(window->ProgramTextShown().contains(U("第 1 段"))) << c.what;
        EXPECT_TRUE(window->ProgramTextShown().contains(U("桌子"))) << c.what;
        if (!c.changed)
            continue;
        // The program's route, driven from the plan's start, passes through every waypoint.
        const std::vector<route::RouteGroup> groups = route::RouteGroupsOf(ConsoleProgram());
        const std::size_t first = std::string(c.answer ? c.answer : "") == "接在后面" ? 2 : 0;
        const std::vector<route::RouteGroup> made(groups.begin() + first, groups.end());
        ASSERT_EQ(made.size(), 3u) << c.what;
        EXPECT_EQ(made[0].name, "第 1 段");
        EXPECT_EQ(made[2].name, "桌子");
        const route::Route driven = profile::RouteOf(profile::BuiltIn(), made, p.start);
        ASSERT_EQ(driven.Legs().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const route::RoutePoint& end = driven.Legs()[i].points.back();
            EXPECT_LT(DistanceMm(end.x, end.y, p.waypoints[i].xMm, p.waypoints[i].yMm), 1.0)
                << c.what << " " << i;
        }
        // 撤销 in the console takes the whole program back.
        Console().m_editor.Stack().undo();
        EXPECT_EQ(route::RouteGroupsOf(ConsoleProgram()), before) << c.what;
    }
}

TEST_F(PlanWindowTest, PlansTheProgramCannotHoldAreRefusedInWords)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    plan::Plan tooMany;
    for (int i = 0; i < 101; ++i)
        tooMany.waypoints.push_back({i % 2 ? 1500.0 : 500.0, 500.0 + 20.0 * i, plan::LegMark::Straight, ""});
    plan::Plan tooWide;
    tooWide.waypoints = {{1500, 500, plan::LegMark::Straight, ""}, {3500, 2500, plan::LegMark::Curve, ""}};
    struct Case {
        const char* what;
        plan::Plan plan;
        const char* says;  // a part of the words
    };
    const Case cases[] = {
        {"no waypoint yet", plan::Plan{}, "路点"},
        {"more legs than a program's groups", tooMany, "101"},
        {"a curve wider than the car turns", tooWide, "第 2 段"},
    };
    for (const Case& c : cases) {
        window->Change(c.plan, QStringLiteral("case"));
        const int steps = Console().m_editor.Stack().count();
        EXPECT_FALSE(window->GenerateProgram()) << c.what;
        EXPECT_TRUE(window->Refusal().contains(U(c.says)))
            << c.what << ": " << window->Refusal().toStdString();
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("refusal"))->text(), window->Refusal());
        EXPECT_TRUE(window->ProgramTextShown().isEmpty()) << c.what;
        EXPECT_EQ(ConsoleProgram().header.count, 0u) << c.what;
        EXPECT_EQ(Console().m_editor.Stack().count(), steps) << c.what;
        EXPECT_TRUE(m_questions->Asked().empty()) << c.what;
    }
}

TEST_F(PlanWindowTest, PlanFileRoundTripAndRefusalsByLineAndColumn)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    QImage floor(400, 300, QImage::Format_RGB32);
    floor.fill(Qt::white);
    ASSERT_TRUE(floor.save(m_folder->Path(QStringLiteral("floor.png"))));
    ASSERT_TRUE(window->OpenPicture(m_folder->Path(QStringLiteral("floor.png"))));
    plan::Plan p = window->Plan();
    p.name = "第一课：门口到桌子";
    p.floorWidthMm = 5000;
    p.start = {300, 400, 45};
    p.waypoints = {{1200, 500, plan::LegMark::Straight, "门口"},
                   {2000, 1500, plan::LegMark::Reverse, ""},
                   {2300, 1800, plan::LegMark::Curve, "桌子"}};
    window->Change(p, QStringLiteral("plan"));
    const QString file = m_folder->Path(U("第一课.txt"));
    m_files->Choose(file);
    Click(window->findChild<QPushButton*>(QStringLiteral("save")));
    const QByteArray text = ReadFile(file);
    EXPECT_TRUE(QString::fromUtf8(text).contains(U("路点"))) << text.toStdString();
    // The picture by its name beside the plan file, not where this machine keeps it.
    EXPECT_TRUE(text.contains("\"floor.png\"")) << text.toStdString();
    EXPECT_FALSE(text.contains(m_folder->Path().toUtf8())) << text.toStdString();

    window->Change(plan::Plan{}, QStringLiteral("emptied"));
    m_files->Choose(file);
    Click(window->findChild<QPushButton*>(QStringLiteral("open")));
    EXPECT_TRUE(window->Plan() == p) << plan::WritePlan(window->Plan());
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
    // Opening is a step too: what was drawn before comes back.
    window->Stack().undo();
    EXPECT_TRUE(window->Plan().waypoints.empty());

    // A refused file says where, and the plan stays.
    const QString broken = m_folder->Path(QStringLiteral("broken.txt"));
    WriteFile(broken, U("路线 坏的\n场地 400 × 300 厘米\n路点 12 甲\n").toUtf8());
    window->Change(p, QStringLiteral("plan again"));
    const int steps = window->Stack().count();
    m_files->Choose(broken);
    Click(window->findChild<QPushButton*>(QStringLiteral("open")));
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("第 3 行"))) << m_messages->Texts()[0].toStdString();
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("列"))) << m_messages->Texts()[0].toStdString();
    EXPECT_TRUE(window->Plan() == p);
    EXPECT_EQ(window->Stack().count(), steps);
}

TEST_F(PlanWindowTest, NamesAProgramCannotHoldAreRefusedBeforeTheyAreSaved)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* field;  // the waypoint's name, or the plan's (the program's)
        const char* typed;
        bool taken;
    };
    const Case cases[] = {
        {"name", "门口", true},
        {"name", "一二三四五六七八九十一二三四五", true},     // 30 GBK bytes: a name field
        {"name", "一二三四五六七八九十一二三四五六", false},  // 32
        {"name", "한국", false},                              // not in GBK
        {"planName", "第一课：门口到桌子", true},
        {"planName", "한국", false},
    };
    for (const Case& c : cases) {
        window->Change(ThreePoints(), QStringLiteral("three points"));
        window->Select(0);
        auto* field = window->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr) << c.field;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        TypeText(field, U(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        const std::string& got =
            std::string(c.field) == "name" ? window->Plan().waypoints[0].name : window->Plan().name;
        EXPECT_EQ(got, c.taken ? std::string(c.typed) : std::string()) << c.typed;
        EXPECT_EQ(window->Refusal().isEmpty(), c.taken) << c.typed << ": " << window->Refusal().toStdString();
        // What the window took, the plan file keeps: it reads back whole.
        const QString file = m_folder->Path(QStringLiteral("named.txt"));
        ASSERT_TRUE(window->SavePlan(file));
        plan::Plan read;
        std::string error;
        ASSERT_TRUE(plan::ReadPlanFile(QFile::encodeName(file).toStdString(), &read, &error))
            << c.typed << ": " << error;
        EXPECT_TRUE(read == window->Plan()) << c.typed;
    }
}

TEST_F(PlanWindowTest, TheWheelOverAFieldWithoutTheKeyboardScrollsAndChangesNothing)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    window->Change(ThreePoints(), QStringLiteral("plan"));
    window->Select(1);
    window->Canvas()->setFocus();
    const plan::Plan before = window->Plan();
    // One notch of the wheel down, over the field, as the mouse sends it.
    const auto wheel = [](QWidget* field) {
        QWheelEvent down(QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(field, &down);
    };
    const QStringList fields = {"floorWidth", "floorDepth",   "startX",
                                "startY",     "startHeading", "pictureDistance"};
    for (const QString& name : fields) {
        auto* field = window->findChild<QDoubleSpinBox*>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        const double value = field->value();
        wheel(field);
        EXPECT_EQ(field->value(), value) << name.toStdString();
    }
    auto* mark = window->findChild<QComboBox*>(QStringLiteral("mark"));
    wheel(mark);
    EXPECT_TRUE(window->Plan() == before) << plan::WritePlan(window->Plan());
    EXPECT_EQ(mark->currentIndex(), 0);
}

TEST_F(PlanWindowTest, LeavingTheConsoleAsksFirstWhileThePlanIsUnsaved)
{
    struct Case {
        const char* what;
        bool saved;   // the plan saved after it was drawn
        bool undone;  // then changed and the change undone: back to what is on disk
    };
    const Case cases[] = {
        {"drawn, not saved", false, false},
        {"saved", true, false},
        {"saved, changed and the change undone", true, true},
    };
    for (const Case& c : cases) {
        OpenConsole();
        CPlanWindow* window = OpenPlanWindow();
        ASSERT_NE(window, nullptr);
        ClickFloor(window, 1500, 500);
        if (c.saved) {
            ASSERT_TRUE(window->SavePlan(m_folder->Path(QStringLiteral("saved.txt"))));
        }
        if (c.undone) {
            ClickFloor(window, 1500, 1500);
            window->Stack().undo();
        }
        m_questions->Clear();
        if (!c.saved)
            m_questions->Answer(U("取消"));  // a question not answered so fails the test
        QTest::keyClick(&Console(), Qt::Key_Escape);
        const bool asked = !m_questions->Asked().empty();
        EXPECT_EQ(asked, !c.saved) << c.what;
        if (asked) {
            EXPECT_TRUE(m_questions->Asked()[0].text.contains(U("路线规划中的路线尚未保存"))) << c.what;
        }
        EXPECT_EQ(Console().isVisible(), asked) << c.what << ": 取消 keeps the console, no question leaves";
    }
}

TEST_F(PlanWindowTest, PictureIsScaledByTwoClickedPointsAndTheirDistance)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    // Two red marks 200 pixels apart; first the picture is as wide as the floor, 10 mm a pixel.
    QImage floor(400, 300, QImage::Format_RGB32);
    floor.fill(Qt::white);
    {
        QPainter painter(&floor);
        painter.fillRect(QRect(95, 45, 11, 11), Qt::red);
        painter.fillRect(QRect(295, 45, 11, 11), Qt::red);
    }
    const QString file = m_folder->Path(QStringLiteral("marks.png"));
    ASSERT_TRUE(floor.save(file));
    m_files->Choose(file);
    Click(window->findChild<QPushButton*>(QStringLiteral("picture")));
    ASSERT_TRUE(window->Plan().picture.has_value());
    const auto red = [window](double xMm, double yMm) {
        const QColor c = window->Canvas()->grab().toImage().pixelColor(window->OnCanvas(xMm, yMm).toPoint());
        return c.red() > 200 && c.green() < 160 && c.blue() < 160;
    };
    // Picture pixel (100, 50) at 10 mm a pixel from the top left, looked at beside the grid's lines.
    EXPECT_TRUE(red(1025, 2525));
    EXPECT_TRUE(red(3025, 2525));

    // The marks are a metre apart on the real floor: 5 mm a pixel.
    auto* distance = window->findChild<QDoubleSpinBox*>(QStringLiteral("pictureDistance"));
    distance->setValue(100);
    const int steps = window->Stack().count();
    Click(window->findChild<QPushButton*>(QStringLiteral("pictureScale")));
    ClickFloor(window, 1000, 2500);
    ClickFloor(window, 3000, 2500);
    EXPECT_EQ(window->Stack().count(), steps + 1);
    EXPECT_TRUE(window->Plan().waypoints.empty()) << "the clicks measured, they added nothing";
    ASSERT_TRUE(window->Plan().picture.has_value());
    EXPECT_EQ(window->Plan().picture->distanceMm, 1000.0);
    EXPECT_TRUE(red(512, 2762));
    EXPECT_TRUE(red(1512, 2762));
    EXPECT_FALSE(red(3025, 2525));
}

TEST_F(PlanWindowTest, TheConsolesProgramIsDrawnFromTheStartAndGivesItsWaypoints)
{
    // A quarter turn right and a metre; then a quarter turn left and half a metre.
    LoadProgram(ProgramFile("两段", {{"东", {{8, 1000}, {1, 2000}}}, {"北", {{4, 1000}, {1, 1000}}}}));
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    const auto ends = [window] {
        std::vector<route::RoutePoint> points;
        for (const route::RouteLeg& leg : window->ProgramRoute().Legs())
            points.push_back(leg.points.back());
        return points;
    };
    ASSERT_EQ(ends().size(), 2u);
    EXPECT_NEAR(ends()[0].x, 1500, 0.5);
    EXPECT_NEAR(ends()[0].y, 500, 0.5);
    EXPECT_NEAR(ends()[1].x, 1500, 0.5);
    EXPECT_NEAR(ends()[1].y, 1000, 0.5);

    // From another start the same program lies elsewhere on the floor.
    plan::Plan moved;
    moved.start = {1000, 1000, 0};  // facing east
    window->Change(moved, QStringLiteral("start"));
    ASSERT_EQ(ends().size(), 2u);
    EXPECT_NEAR(ends()[0].x, 1000, 0.5);
    EXPECT_NEAR(ends()[0].y, 0, 0.5);

    // An edit in the console is drawn at once.
    Press(IDC_PROGRAM_DELETE);
    EXPECT_EQ(ends().size(), 1u);

    window->Change(plan::Plan{}, QStringLiteral("start back"));
    LoadProgram(ProgramFile("两段", {{"东", {{8, 1000}, {1, 2000}}}, {"北", {{4, 1000}, {1, 1000}}}}));
    const int steps = window->Stack().count();
    Click(window->findChild<QPushButton*>(QStringLiteral("fromProgram")));
    ASSERT_EQ(window->Plan().waypoints.size(), 2u);
    EXPECT_NEAR(window->Plan().waypoints[0].xMm, 1500, 0.5);
    EXPECT_NEAR(window->Plan().waypoints[0].yMm, 500, 0.5);
    EXPECT_NEAR(window->Plan().waypoints[1].xMm, 1500, 0.5);
    EXPECT_NEAR(window->Plan().waypoints[1].yMm, 1000, 0.5);
    EXPECT_EQ(window->Plan().waypoints[1].name, "北");
    EXPECT_EQ(window->Stack().count(), steps + 1);

    // A group of another shape gives no waypoints, and says so.
    LoadProgram(ProgramFile("绕圈", {{"东", {{8, 1000}, {1, 2000}}}, {"闪灯", {{16, 500}}}}));
    const plan::Plan before = window->Plan();
    Click(window->findChild<QPushButton*>(QStringLiteral("fromProgram")));
    EXPECT_TRUE(window->Plan() == before);
    EXPECT_FALSE(window->Refusal().isEmpty());
}

TEST_F(PlanWindowTest, TheEndsErrorComesFromTheCarsSpreadAtThePlansEnd)
{
    CPlanWindow* window = OpenPlanWindow();
    ASSERT_NE(window, nullptr);
    window->Change(ThreePoints(), QStringLiteral("plan"));
    EXPECT_TRUE(window->ErrorText().contains(U("误差未知"))) << window->ErrorText().toStdString();
    EXPECT_TRUE(window->Band().Empty());

    window->SetCar(MeasuredCar());
    EXPECT_TRUE(window->ErrorText().startsWith(U("终点误差约 ±"))) << window->ErrorText().toStdString();
    ASSERT_FALSE(window->Band().Empty());
    // The ellipse about where the car ends, from the plan's start rather than the origin.
    const route::Pose& end = window->Legs().back().end;
    EXPECT_NEAR(window->Band().end.x, end.x, 1.0);
    EXPECT_NEAR(window->Band().end.y, end.y, 1.0);
    EXPECT_GT(window->Band().alongMm, 0.0);
    // The measured car's legs take their own time: its lags and speeds, not the built-in car's.
    EXPECT_TRUE(window->Totals().contains(U("量过的车"))) << window->Totals().toStdString();

    // A leg the car cannot drive leaves no end to be off from: no band, and no figure for it.
    plan::Plan refused = ThreePoints();
    refused.waypoints.push_back({3900, 2900, plan::LegMark::Curve, ""});
    window->Change(refused, QStringLiteral("too wide"));
    ASSERT_FALSE(window->Legs().back().refusal.empty());
    EXPECT_TRUE(window->Band().Empty());
    EXPECT_FALSE(window->ErrorText().contains(U("±"))) << window->ErrorText().toStdString();
    EXPECT_TRUE(window->ErrorText().contains(U("走不了"))) << window->ErrorText().toStdString();
}

}  // namespace
