// 路线规划 end to end on a real X server with a window manager (openbox): the plan drawn by mouse
// clicks through XTEST, 生成程序 clicked, the program run by 执行 on the virtual car driving
// as the same car profile, no spread: the car's ruler puts it on each waypoint within 1 cm.
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "console/carchoice.h"
#include "console/planwindow.h"
#include "console_support.h"
#include "onxserver.h"
#include "res/resource.h"
#include "tests/support/virtualcar.h"

namespace {

// A car unlike the built-in one in every figure, its moves getting going late.
constexpr char kCar[] =
    "车型 教室的小车\n"
    "前 速度 420 毫米每秒  延迟 80 毫秒\n"
    "后 速度 360 毫米每秒  延迟 120 毫秒\n"
    "左 转速 100 度每秒  延迟 60 毫秒\n"
    "右 转速 85 度每秒  延迟 50 毫秒\n"
    "左前 速度 300 毫米每秒  转速 45 度每秒  延迟 90 毫秒\n"
    "右前 速度 320 毫米每秒  转速 48 度每秒  延迟 90 毫秒\n"
    "左后 速度 280 毫米每秒  转速 36 度每秒  延迟 120 毫秒\n"
    "右后 速度 270 毫米每秒  转速 38 度每秒  延迟 120 毫秒\n";

// Where the virtual car's ruler says it is after a move (centimetres from its start): "…；位置：x
// 56.0 厘米，y 0.0 厘米，朝向 315.0 度".
std::optional<QPointF> RulerPosition(const std::string& line)
{
    static const QRegularExpression pattern(
        QStringLiteral("^上一步：.*；位置：x (-?[0-9.]+) 厘米，y (-?[0-9.]+) 厘米"));
    const QRegularExpressionMatch m = pattern.match(QString::fromStdString(line));
    if (!m.hasMatch())
        return std::nullopt;
    return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

class PlanOnTheVirtualCar : public OnXServer<ConsoleTest> {
protected:
    void SetUp() override
    {
        OnXServer::SetUp();
        if (!Ready())
            return;
        // The window manager first, so that the windows are framed and placed as on a desktop.
        m_wm.setProgram(QStringLiteral("openbox"));
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.start();
        if (!m_wm.waitForStarted())
            GTEST_SKIP() << "no openbox (package openbox)";
        ASSERT_TRUE(QTest::qWaitFor([] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished();
            return xprop.readAllStandardOutput().contains("window id");
        })) << "openbox did not take the screen";
        ConsoleTest::SetUp();
    }
    void TearDown() override
    {
        ConsoleTest::TearDown();
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            m_wm.waitForFinished();
        }
    }
    static bool Activate(QWidget* w)
    {
        return QTest::qWaitFor([w] {
            if (!w->isActiveWindow())
                w->activateWindow();
            return w->isActiveWindow();
        });
    }
    // A click where `at` (in `widget`) is on the screen, through the X server.
    void ClickOn(QWidget* widget, const QPoint& at)
    {
        const QPoint screen = widget->mapToGlobal(at);
        m_keys.Click(screen.x(), screen.y());
    }

    QProcess m_wm;
};

TEST_F(PlanOnTheVirtualCar, APlanDrawnByClicksDrivesTheCarThroughEachWaypoint)
{
#ifndef KORVALA_CAR_EXE
    GTEST_SKIP() << "the virtual car is not part of this build";
#else
    const QString carFile = m_folder->Path(U("教室的小车.txt"));
    WriteFile(carFile, QByteArray(kCar));
    VirtualCar car(QStringLiteral(KORVALA_CAR_EXE));
    const QString device = car.Start({"--car", carFile, "--instant"});
    ASSERT_FALSE(device.isEmpty());
    ::setenv("KORVALA_COM1", device.toLocal8Bit().constData(), 1);
    // The car was measured on this port before: the console drives as that profile.
    RememberCarFile(device, carFile);
    ChoosePort1();
    ASSERT_EQ(Console().Car().name, "教室的小车");

    // Ctrl+P on the console opens the window.
    ASSERT_TRUE(Activate(&Console()));
    m_keys.Key("Control_L", true);
    m_keys.Key("p", true);
    m_keys.Key("p", false);
    m_keys.Key("Control_L", false);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return Console().PlanWindow() && Console().PlanWindow()->isVisible(); }));
    CPlanWindow* window = Console().PlanWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(Activate(window));

    // Four waypoints clicked on the floor; the third leg reversing, the last one an arc.
    const QPointF points[] = {{1500, 500}, {1500, 1700}, {2400, 2300}, {2800, 2500}};
    std::size_t clicked = 0;
    for (const QPointF& p : points) {
        ClickOn(window->Canvas(), window->OnCanvas(p.x(), p.y()).toPoint());
        ++clicked;
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->Plan().waypoints.size() == clicked; }))
            << "click " << clicked;
    }
    window->SetMark(2, plan::LegMark::Reverse);
    window->SetMark(3, plan::LegMark::Curve);
    for (std::size_t i = 0; i < window->Legs().size(); ++i)
        ASSERT_TRUE(window->Legs()[i].refusal.empty()) << i << ": " << window->Legs()[i].refusal;
    const plan::Plan drawn = window->Plan();

    auto* generate = window->findChild<QPushButton*>(QStringLiteral("generate"));
    ClickOn(generate, generate->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Console().m_programList.Record().header.count == 4; }))
        << window->Refusal().toStdString();

    // Each group's last move ends where its waypoint is.
    std::vector<std::size_t> lastMove;
    std::size_t moves = 0;
    for (const route::RouteGroup& group : route::RouteGroupsOf(Console().m_programList.Record()))
        lastMove.push_back(moves += group.steps.size());
    Press(IDC_EXECUTE);
    const auto positions = [&car] {
        std::vector<QPointF> seen;
        for (const std::string& line : car.Lines())
            if (const std::optional<QPointF> at = RulerPosition(line))
                seen.push_back(*at);
        return seen;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return positions().size() >= moves; }, 20000)) << car.Log();
    EXPECT_TRUE(QTest::qWaitFor([this] { return Text(IDC_RUN_STATUS) == U("执行完毕"); }));
    const std::vector<QPointF> ruler = positions();
    // The car starts at its origin facing north, where the plan's start is (facing north too).
    ASSERT_EQ(drawn.start.heading, 90.0);
    for (std::size_t i = 0; i < drawn.waypoints.size(); ++i) {
        const QPointF at = ruler[lastMove[i] - 1];
        const double wantX = (drawn.waypoints[i].xMm - drawn.start.x) / 10.0;
        const double wantY = (drawn.waypoints[i].yMm - drawn.start.y) / 10.0;
        EXPECT_LE(std::hypot(at.x() - wantX, at.y() - wantY), 1.0)
            << "waypoint " << i + 1 << ": the ruler says (" << at.x() << ", " << at.y() << ") cm, the plan ("
            << wantX << ", " << wantY << ")";
    }
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
#endif
}

}  // namespace
