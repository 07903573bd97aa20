// The class of cars from the console, over the real fleet (each car's controller in a thread of
// its own) with the test playing every car on a pseudo-terminal of its own: the roster opens
// the 车队 window, 全部执行 puts the program's first frame on every chosen car and nothing on
// the others, a car whose device is not there is named before anything moves (both answers),
// and the stop key from inside the duration dialog and from 驾驶, and closing the console,
// put the abort frame on every car's wire.
#include <QApplication>
#include <QTableWidget>
#include <QtTest/QTest>

#include <array>
#include <memory>

#include "console/drivewindow.h"
#include "console/fleetwindow.h"
#include "console/planwindow.h"
#include "console_support.h"
#include "plan/plan.h"
#include "res/resource.h"
#include "tests/plan/plan_fixture.h"
#include "tests/support/serial_support.h"

namespace {

constexpr int kCars = 3;

// The console with three cars on COM2..COM4 (COM1 is left to the console's own car), the
// roster naming them written in the test's folder.
class ConsoleFleetTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kCars; ++i) {
            m_cars[i] = std::make_unique<PtyPeer>(true);
            ::setenv(QStringLiteral("KORVALA_COM%1").arg(i + 2).toLatin1().constData(),
                     m_cars[i]->Path().c_str(), 1);
        }
        // A port whose device is not there, for the car that cannot be opened.
        ::setenv("KORVALA_COM5", "/dev/korvala-no-such-device", 1);
        ConsoleTest::SetUp();
        // A program of one long step: the first frame goes out and is not answered.
        Console().m_singleCommand.Compose(1, 60000);
        Press(IDC_COMMAND_TO_PROGRAM);
    }
    void TearDown() override
    {
        ConsoleTest::TearDown();
        for (int i = 0; i < kCars; ++i) {
            ::unsetenv(QStringLiteral("KORVALA_COM%1").arg(i + 2).toLatin1().constData());
            m_cars[i].reset();
        }
        ::unsetenv("KORVALA_COM5");
    }

    // Opens the 车队 window with a roster of the three cars, and `extra` lines after them.
    CFleetWindow* OpenClass(const QString& extra = {})
    {
        WriteFile(m_folder->Path(QStringLiteral("class.txt")),
                  (U("车队 测试班\n车 红队  端口 COM2\n车 蓝队  端口 COM3\n车 绿队  端口 COM4\n") + extra)
                      .toUtf8());
        EXPECT_TRUE(Console().OpenRoster(m_folder->Path(QStringLiteral("class.txt"))));
        return Console().FleetWindow();
    }
    // 全部执行, and every car's first frame taken from its wire.
    void StartAll(CFleetWindow* window)
    {
        window->StartAll();
        for (int i = 0; i < kCars; ++i)
            ASSERT_EQ(m_cars[i]->Take(FrameOf({{1, 60000}}).size()), FrameOf({{1, 60000}})) << "car " << i;
        // And the window has heard of every run.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (int row = 0; row < kCars; ++row)
                if (window->Cell(row, CFleetWindow::ColPlace) != U("第 1/1 项"))
                    return false;
            return true;
        }));
    }
    void ExpectAbortOnEveryCar()
    {
        for (int i = 0; i < kCars; ++i)
            EXPECT_EQ(m_cars[i]->Take(kAbort.size()), kAbort) << "car " << i;
    }

    std::array<std::unique_ptr<PtyPeer>, kCars> m_cars;
};

TEST_F(ConsoleFleetTest, TheRosterOpensTheWindowAndStartAllReachesEveryChosenCar)
{
    CFleetWindow* window = OpenClass();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Rows(), kCars);
    EXPECT_EQ(window->Cell(1, CFleetWindow::ColName), U("蓝队"));
    // The menu says what the stop key does now.
    EXPECT_EQ(Console().WindowMenuAction("stop")->text(), U("全部中止"));

    window->Choose(1, false);
    window->StartAll();
    const QByteArray first = FrameOf({{1, 60000}});
    EXPECT_EQ(m_cars[0]->Take(first.size()), first);
    EXPECT_EQ(m_cars[2]->Take(first.size()), first);
    // The cars' rows show their runs; the car not chosen got nothing and shows none.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Cell(2, CFleetWindow::ColPlace) == U("第 1/1 项"); }));
    EXPECT_EQ(window->Cell(0, CFleetWindow::ColPlace), U("第 1/1 项"));
    EXPECT_EQ(window->Cell(1, CFleetWindow::ColPlace), QString());
    EXPECT_TRUE(m_cars[1]->TakeAll(0).isEmpty());
    window->StopAll();
    EXPECT_EQ(m_cars[0]->Take(kAbort.size()), kAbort);
    EXPECT_EQ(m_cars[2]->Take(kAbort.size()), kAbort);
}

// A program that 路线规划 made from its plan goes to each car made again for the car's own
// profile (红队's measured car; the others the built-in car, as the console's port): each car's
// first frame is its own car's first leg.
TEST_F(ConsoleFleetTest, AProgramThePlannerMadeIsMadeAgainForEachCarsProfile)
{
    WriteFile(m_folder->Path(U("测试车.txt")), plantest::kTestCarText);
    WriteFile(m_folder->Path(QStringLiteral("class.txt")),
              U("车队 测试班\n车 红队  端口 COM2  车型 测试车.txt\n车 蓝队  端口 COM3\n车 绿队  端口 COM4\n")
                  .toUtf8());
    ASSERT_TRUE(Console().OpenRoster(m_folder->Path(QStringLiteral("class.txt"))));
    CFleetWindow* window = Console().FleetWindow();
    ASSERT_NE(window, nullptr);

    Console().WindowMenuAction("planWindow")->trigger();
    CPlanWindow* planner = Console().PlanWindow();
    ASSERT_NE(planner, nullptr);
    const plan::Plan lesson =
        plantest::PlanOf({500, 500, 90}, {plantest::At(500, 1500), plantest::At(1500, 1500)});
    planner->Change(lesson, U("测试路线"));
    m_questions->Answer(U("替换"));  // the console holds the fixture's program
    ASSERT_TRUE(planner->GenerateProgram()) << planner->Refusal().toStdString();

    const profile::CarProfile cars[kCars] = {plantest::TestCar(), profile::BuiltIn(), profile::BuiltIn()};
    window->StartAll();
    for (int i = 0; i < kCars; ++i) {
        const auto compiled = plan::Compile(lesson, cars[i]);
        ASSERT_TRUE(std::holds_alternative<plan::Compiled>(compiled));
        Steps first;
        for (const route::Step& step : std::get<plan::Compiled>(compiled).groups[0].steps)
            first.push_back({step.code, step.durationMs});
        EXPECT_EQ(m_cars[i]->Take(FrameOf(first).size()), FrameOf(first)) << "car " << i;
    }
    window->StopAll();
    ExpectAbortOnEveryCar();
}

// 全部检查: every car's link check at once, its delay in its row (the lead of the next start).
TEST_F(ConsoleFleetTest, CheckAllShowsEachCarsDelayInItsRow)
{
    CFleetWindow* window = OpenClass();
    window->CheckAll();
    for (int i = 0; i < kCars; ++i) {
        ASSERT_EQ(m_cars[i]->Take(kAbort.size()), kAbort) << "car " << i;
        m_cars[i]->Send(kAck);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (int row = 0; row < kCars; ++row)
            if (!window->Cell(row, CFleetWindow::ColDelay).endsWith(U(" 毫秒")))
                return false;
        return true;
    }));
}

TEST_F(ConsoleFleetTest, ACarThatCannotBeOpenedIsNamedBeforeAnythingMoves)
{
    for (const char* answer : {"全部不启动", "启动其余"}) {
        SCOPED_TRACE(answer);
        CFleetWindow* window = OpenClass(U("车 黄队  端口 COM5\n"));
        ASSERT_EQ(window->Rows(), kCars + 1);
        m_questions->Clear();
        m_questions->Answer(U(answer));
        window->StartAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_questions->Asked().empty(); }));
        ASSERT_EQ(m_questions->Asked().size(), 1u);
        EXPECT_TRUE(m_questions->Asked()[0].text.contains(U("黄队：")))
            << m_questions->Asked()[0].text.toStdString();
        const QByteArray first = FrameOf({{1, 60000}});
        if (QString::fromUtf8(answer) == U("启动其余")) {
            for (int i = 0; i < kCars; ++i)
                EXPECT_EQ(m_cars[i]->Take(first.size()), first) << "car " << i;
            window->StopAll();
            ExpectAbortOnEveryCar();
        } else {
            // None started: what a car got is at most nothing, checked once every link settled.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !Console().Fleet()->StartPending(); }));
            for (int i = 0; i < kCars; ++i)
                EXPECT_FALSE(m_cars[i]->TakeAll(0).contains(first)) << "car " << i;
        }
    }
}

TEST_F(ConsoleFleetTest, TheStopKeyFromInsideTheDurationDialogStopsEveryCar)
{
    StartAll(OpenClass());
    bool asked = false;
    OnNextModal([&](QWidget* dialog) {
        asked = true;
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_F12);
        // The abort frames went out while the dialog is still open.
        ExpectAbortOnEveryCar();
        EXPECT_TRUE(dialog->isVisible());
        static_cast<QDialog*>(dialog)->reject();
    });
    Press(IDC_DIR_FORWARD);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConsoleFleetTest, TheStopKeyFrom驾驶StopsEveryCar)
{
    StartAll(OpenClass());
    Console().activateWindow();
    QApplication::setActiveWindow(&Console());
    QTest::keyClick(Console().focusWidget(), Qt::Key_D, Qt::ControlModifier);
    CDriveWindow* drive = Console().DriveWindow();
    ASSERT_NE(drive, nullptr);
    QApplication::setActiveWindow(drive);
    QTest::keyClick(drive, Qt::Key_F12);
    ExpectAbortOnEveryCar();
    // The console has no port chosen, so no car of its own: nothing refused is said over the
    // class's stop.
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConsoleFleetTest, ClosingTheConsoleStopsEveryCar)
{
    StartAll(OpenClass());
    // A class run on: closing asks first, as a run of the console's own car does.
    m_questions->Answer(U("退出"));
    Console().close();
    ASSERT_EQ(m_questions->Asked().size(), 1u);
    EXPECT_TRUE(m_questions->Asked()[0].text.contains(U("程序正在执行")))
        << m_questions->Asked()[0].text.toStdString();
    ExpectAbortOnEveryCar();
}

}  // namespace
