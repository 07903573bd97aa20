// The 车队 window over a scripted fleet: the test records what the window asks of the fleet and
// plays back what the fleet publishes. Rows follow the cars' states; cars are added, removed,
// renamed and reordered with the fleet told and the colours kept; 识别 asks for that car alone
// and lights its row for as long as the car's outputs; 全部执行 starts the chosen cars, and a
// car whose link does not open is named before anything moves, the operator choosing to start
// the others or none; 继续 goes on from where the car's run was lost; the roster file reads,
// refuses with its line and column, and writes back what the rows say.
#include <QCoreApplication>
#include <QImage>
#include <QTableWidget>

#include <cstring>
#include <memory>

#include "console/fleetwindow.h"
#include "console_support.h"
#include "tests/support/fakeclock.h"

namespace {

// What the window asked of the fleet, in order, one line a request.
struct ScriptedFleet {
    QStringList asked;
    std::vector<std::vector<fleet::CarStart>> starts;
    fleet::CarId next = 1;

    CFleetWindow::Requests Requests()
    {
        CFleetWindow::Requests r;
        r.addCar = [this](const fleet::CarEntry& entry) {
            asked << QStringLiteral("add %1 %2 %3").arg(next).arg(entry.name, entry.port);
            return next++;
        };
        r.removeCar = [this](fleet::CarId car) { asked << QStringLiteral("remove %1").arg(car); };
        r.rename = [this](fleet::CarId car, const QString& name) {
            asked << QStringLiteral("rename %1 %2").arg(car).arg(name);
        };
        r.setPort = [this](fleet::CarId car, const QString& port) {
            asked << QStringLiteral("port %1 %2").arg(car).arg(port);
        };
        r.stopAllOnLoss = [this](bool on) { asked << QStringLiteral("stopAllOnLoss %1").arg(on); };
        r.identify = [this](fleet::CarId car) { asked << QStringLiteral("identify %1").arg(car); };
        r.prepareStart = [this](const std::vector<fleet::CarStart>& cars) {
            QStringList which;
            for (const fleet::CarStart& car : cars)
                which << QStringLiteral("%1@%2").arg(car.car).arg(car.firstGroup);
            asked << QStringLiteral("prepare ") + which.join(QLatin1Char(' '));
            starts.push_back(cars);
        };
        r.go = [this] { asked << QStringLiteral("go"); };
        r.cancelStart = [this] { asked << QStringLiteral("cancel"); };
        r.stopAll = [this] { asked << QStringLiteral("stopAll"); };
        r.checkAll = [this] { asked << QStringLiteral("checkAll"); };
        return r;
    }
};

std::shared_ptr<const ProgramRecord> TwoGroups()
{
    const QByteArray bytes = ProgramBytes(
        U("课"), {GroupImage(U("一"), {U("前进")}), GroupImage(U("二"), {U("前进"), U("后退")})});
    auto program = std::make_shared<ProgramRecord>();
    std::memcpy(program.get(), bytes.constData(), std::min<std::size_t>(sizeof(ProgramRecord), bytes.size()));
    return program;
}

class FleetWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Make(TwoGroups()); }

    void Make(std::shared_ptr<const ProgramRecord> program)
    {
        auto clock = std::make_unique<FakeClock>();
        m_clock = clock.get();
        m_window = std::make_unique<CFleetWindow>(
            m_fleet.Requests(), [program](const profile::CarProfile&) { return program; }, std::move(clock),
            nullptr);
    }
    // Three cars added by the window, as 添加 adds them; the fleet's record of it cleared.
    void ThreeCars()
    {
        for (int i = 0; i < 3; ++i)
            m_window->AddCar();
        m_fleet.asked.clear();
    }
    QStringList Names() const
    {
        QStringList names;
        for (int row = 0; row < m_window->Rows(); ++row)
            names << m_window->Cell(row, CFleetWindow::ColName);
        return names;
    }

    TemporaryFolder m_folder;
    MessageLog m_messages;
    QuestionScript m_questions;
    FileDialogScript m_files;
    ScriptedFleet m_fleet;
    FakeClock* m_clock = nullptr;
    std::unique_ptr<CFleetWindow> m_window;
};

TEST_F(FleetWindowTest, RowsFollowEachCarsState)
{
    ThreeCars();
    struct Case {
        const char* what;
        std::function<void(fleet::CarState&)> state;
        const char* link;
        const char* delay;
        const char* place;
        const char* end;
    };
    const Case cases[] = {
        {"nothing heard yet", [](fleet::CarState&) {}, "未连接", "—", "", ""},
        {"a bridge connecting", [](fleet::CarState& s) { s.link = fleet::CarLink::Connecting; }, "正在连接",
         "—", "", ""},
        {"checked and waiting in a start",
         [](fleet::CarState& s) {
             s.link = fleet::CarLink::Connected;
             s.checkMs = 18;
             s.held = true;
         },
         "已连接", "18 毫秒", "等待启动", ""},
        {"running its third of twelve",
         [](fleet::CarState& s) {
             s.link = fleet::CarLink::Connected;
             s.drive.phase = DrivePhase::Running;
             s.drive.group = 2;
             s.drive.groups = 12;
         },
         "已连接", "—", "第 3/12 项", ""},
        {"running again, the last run's end not yet forgotten",
         [](fleet::CarState& s) {
             s.link = fleet::CarLink::Connected;
             s.drive.phase = DrivePhase::Running;
             s.drive.group = 0;
             s.drive.groups = 3;
             s.end = RunEnd::Aborted;
         },
         "已连接", "—", "第 1/3 项", ""},
        {"done", [](fleet::CarState& s) { s.end = RunEnd::Completed; }, "未连接", "—", "", "执行完毕"},
        {"stopped", [](fleet::CarState& s) { s.end = RunEnd::Aborted; }, "未连接", "—", "", "已中止"},
        {"lost in its fifth group",
         [](fleet::CarState& s) {
             s.link = fleet::CarLink::Disconnected;
             s.end = RunEnd::DeviceLost;
             s.resumeAt = 4;
         },
         "已断开", "—", "可从第 5 项继续", "已断开"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fleet::CarState state;
        state.entry = {U("小车 2"), QStringLiteral("COM2")};
        c.state(state);
        m_window->OnCarChanged(m_window->CarAt(1), state);
        EXPECT_EQ(m_window->Cell(1, CFleetWindow::ColLink), U(c.link));
        EXPECT_EQ(m_window->Cell(1, CFleetWindow::ColDelay), U(c.delay));
        EXPECT_EQ(m_window->Cell(1, CFleetWindow::ColPlace), U(c.place));
        EXPECT_EQ(m_window->Cell(1, CFleetWindow::ColEnd), U(c.end));
        // The other rows are not moved by this car's state.
        for (int row : {0, 2}) {
            EXPECT_EQ(m_window->Cell(row, CFleetWindow::ColLink), U("未连接"));
            EXPECT_EQ(m_window->Cell(row, CFleetWindow::ColPlace), QString());
        }
    }
    // A car's failure is the row's tooltip, naming its port.
    fleet::CarState failed;
    failed.failure = U("COM2：设备不存在");
    m_window->OnCarChanged(m_window->CarAt(1), failed);
    EXPECT_EQ(m_window->Table()->item(1, CFleetWindow::ColName)->toolTip(), U("COM2：设备不存在"));
    // A state heard for a car the window no longer has changes nothing.
    const fleet::CarId gone = m_window->CarAt(2);
    m_window->RemoveCar(2);
    m_window->OnCarChanged(gone, failed);
    EXPECT_EQ(m_window->Rows(), 2);
}

TEST_F(FleetWindowTest, CarsAreAddedRemovedRenamedAndReorderedWithTheFleetTold)
{
    ThreeCars();
    EXPECT_EQ(Names(), (QStringList{U("小车 1"), U("小车 2"), U("小车 3")}));
    EXPECT_EQ(m_window->Cell(2, CFleetWindow::ColPort), QStringLiteral("COM3"));
    const QColor first = m_window->ColourAt(0), second = m_window->ColourAt(1);
    EXPECT_NE(first, second);

    m_window->RenameCar(1, U("  蓝队 "));
    m_window->SetPort(1, QStringLiteral("tcp://127.0.0.1:2000"));
    // Taken and empty names are refused, and the cell shows the name the car keeps.
    m_window->RenameCar(0, U("蓝队"));
    EXPECT_EQ(m_window->StatusText(), U("已经有一辆小车叫“蓝队”，请换一个名称。"));
    m_window->RenameCar(2, QStringLiteral("  "));
    EXPECT_EQ(m_window->StatusText(), U("小车要有名称。"));
    m_window->MoveCar(1, -1);
    m_window->MoveCar(0, -1);  // already at the top: nothing
    m_window->RemoveCar(2);
    EXPECT_EQ(m_fleet.asked, (QStringList{U("rename 2 蓝队"), QStringLiteral("port 2 tcp://127.0.0.1:2000"),
                                          QStringLiteral("remove 3")}));
    EXPECT_EQ(Names(), (QStringList{U("蓝队"), U("小车 1")}));
    // Each car keeps its colour wherever it moves, and the roster says so.
    EXPECT_EQ(m_window->ColourAt(0), second);
    EXPECT_EQ(m_window->ColourAt(1), first);
    const roster::Roster saved = m_window->Roster();
    ASSERT_EQ(saved.cars.size(), 2u);
    EXPECT_EQ(roster::ColourOf(saved, 0), second.rgb() & 0xFFFFFF);
    EXPECT_EQ(roster::ColourOf(saved, 1), first.rgb() & 0xFFFFFF);
    // A car added after the removal takes a name no car has.
    m_window->AddCar();
    EXPECT_EQ(m_window->Cell(2, CFleetWindow::ColName), U("小车 3"));

    // An edit of the name cell is a rename, as the operator types it.
    m_fleet.asked.clear();
    m_window->Table()->item(0, CFleetWindow::ColName)->setText(U("红队"));
    EXPECT_EQ(m_fleet.asked, QStringList{U("rename 2 红队")});
}

// How many pixels of the floor are exactly `colour`: a route's line drawn in it.
int PixelsOf(CFleetWindow& window, const QColor& colour)
{
    auto* floor = window.findChild<QWidget*>(QStringLiteral("floor"));
    EXPECT_NE(floor, nullptr);
    if (!floor)
        return 0;
    const QImage image = floor->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour.rgb() ? 1 : 0;
    return n;
}

TEST_F(FleetWindowTest, TheFloorDrawsEveryCarsRouteInItsColourAndNoneHidesAnother)
{
    ThreeCars();
    m_window->show();
    QCoreApplication::processEvents();
    // The same program on three built-in cars: three lines, each car's own, side by side.
    std::vector<int> before;
    for (int row = 0; row < 3; ++row) {
        before.push_back(PixelsOf(*m_window, m_window->ColourAt(row)));
        EXPECT_GT(before.back(), 40) << "car " << row;
    }
    // A car removed leaves the floor; the others stay drawn.
    const QColor gone = m_window->ColourAt(1);
    m_window->RemoveCar(1);
    EXPECT_LT(PixelsOf(*m_window, gone), 5);
    EXPECT_GT(PixelsOf(*m_window, m_window->ColourAt(0)), 40);
}

TEST_F(FleetWindowTest, IdentifyAsksForThatCarAloneAndItsRowLightsForTheSecond)
{
    ThreeCars();
    m_window->Identify(1);
    EXPECT_EQ(m_fleet.asked, QStringList{QStringLiteral("identify 2")});
    // The row lights when the frame is on the line, not before.
    EXPECT_FALSE(m_window->Flashing(1));
    m_window->OnIdentified(m_window->CarAt(1));
    EXPECT_TRUE(m_window->Flashing(1));
    EXPECT_FALSE(m_window->Flashing(0));
    EXPECT_FALSE(m_window->Flashing(2));
    const QColor lit = m_window->Table()->item(1, CFleetWindow::ColName)->background().color();
    EXPECT_NE(lit, m_window->Table()->item(0, CFleetWindow::ColName)->background().color());
    // A second car identified half-way through keeps its own second.
    m_clock->Advance(CDriveController::kIdentifyMs / 2);
    m_window->OnIdentified(m_window->CarAt(2));
    m_clock->Advance(CDriveController::kIdentifyMs / 2 - 1);
    EXPECT_TRUE(m_window->Flashing(1));
    m_clock->Advance(1);
    EXPECT_FALSE(m_window->Flashing(1));
    EXPECT_TRUE(m_window->Flashing(2));
    m_clock->Advance(CDriveController::kIdentifyMs / 2);
    EXPECT_FALSE(m_window->Flashing(2));
    EXPECT_EQ(m_window->Table()->item(1, CFleetWindow::ColName)->background().color(),
              m_window->Table()->item(0, CFleetWindow::ColName)->background().color());
}

TEST_F(FleetWindowTest, StartAllStartsTheChosenCarsOnceTheirLinksAreOpen)
{
    ThreeCars();
    m_window->Choose(1, false);
    m_window->StartAll();
    EXPECT_EQ(m_fleet.asked, QStringList{QStringLiteral("prepare 1@0 3@0")});
    // Each car gets the program, and nothing goes until the fleet says every link is open.
    ASSERT_EQ(m_fleet.starts.size(), 1u);
    for (const fleet::CarStart& car : m_fleet.starts[0])
        EXPECT_EQ(car.program->header.count, 2u);
    m_window->OnStartPrepared({});
    EXPECT_EQ(m_fleet.asked.last(), QStringLiteral("go"));
    EXPECT_TRUE(m_questions.Asked().empty());

    // None chosen: nothing is asked of the fleet.
    m_fleet.asked.clear();
    for (int row = 0; row < 3; ++row)
        m_window->Table()->item(row, CFleetWindow::ColChosen)->setCheckState(Qt::Unchecked);
    m_window->StartAll();
    EXPECT_TRUE(m_fleet.asked.empty());
    EXPECT_EQ(m_window->StatusText(), U("没有选中的小车。请在“选”一栏勾选要执行的小车。"));
}

TEST_F(FleetWindowTest, ACarThatCannotBeOpenedIsNamedAndTheOperatorChooses)
{
    struct Case {
        const char* answer;  // empty: not asked (every chosen car refused)
        int refusedCars;
        const char* last;  // what the fleet is asked last
    };
    const Case cases[] = {
        {"启动其余", 1, "go"},
        {"全部不启动", 1, "cancel"},
        {"", 3, "cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Make(TwoGroups());
        ThreeCars();
        m_questions.Clear();
        m_messages.Clear();
        m_window->RenameCar(1, U("蓝队"));
        m_window->StartAll();
        std::vector<fleet::CarRefusal> refused;
        for (const int row : std::vector<int>{1, 0, 2}) {
            if (static_cast<int>(refused.size()) == c.refusedCars)
                break;
            refused.push_back(
                {m_window->CarAt(row), CommError::Reason::NoSuchDevice, U("COM%1：设备不存在").arg(row + 1)});
        }
        if (*c.answer)
            m_questions.Answer(U(c.answer));
        m_window->OnStartPrepared(refused);
        EXPECT_EQ(m_fleet.asked.last(), QString::fromLatin1(c.last));
        EXPECT_EQ(m_fleet.asked.count(QStringLiteral("go")) + m_fleet.asked.count(QStringLiteral("cancel")),
                  1);
        const QString shown =
            *c.answer ? (m_questions.Asked().size() == 1 ? m_questions.Asked()[0].text : QString())
                      : (m_messages.Shown().size() == 1 ? m_messages.Shown()[0].text : QString());
        EXPECT_TRUE(shown.contains(U("蓝队：COM2：设备不存在"))) << shown.toStdString();
        if (*c.answer)
            EXPECT_EQ(m_questions.Asked()[0].buttons, (QStringList{U("启动其余"), U("全部不启动")}));
        else
            EXPECT_TRUE(m_questions.Asked().empty());
    }
}

TEST_F(FleetWindowTest, ResumeGoesOnFromTheFirstUnacknowledgedGroupOfThatCar)
{
    ThreeCars();
    m_window->Resume(2);
    EXPECT_TRUE(m_fleet.asked.empty());
    EXPECT_EQ(m_window->StatusText(), U("小车 3 没有可以继续的运行。"));
    fleet::CarState lost;
    lost.link = fleet::CarLink::Disconnected;
    lost.end = RunEnd::DeviceLost;
    lost.resumeAt = 1;
    m_window->OnCarChanged(m_window->CarAt(2), lost);
    m_window->Resume(2);
    EXPECT_EQ(m_fleet.asked, QStringList{QStringLiteral("prepare 3@1")});
    m_window->OnStartPrepared({});
    EXPECT_EQ(m_fleet.asked.last(), QStringLiteral("go"));
}

TEST_F(FleetWindowTest, StopAllCheckAllAndTheSameStopGoToTheFleet)
{
    ThreeCars();
    m_window->StopAll();
    m_window->SetStopAllOnLoss(true);
    m_window->CheckAll();
    EXPECT_EQ(m_fleet.asked, (QStringList{QStringLiteral("stopAll"), QStringLiteral("stopAllOnLoss 1"),
                                          QStringLiteral("checkAll")}));
    EXPECT_TRUE(m_window->Roster().stopAllOnLoss);
}

TEST_F(FleetWindowTest, TheRosterFileReadsRefusesByLineAndColumnAndWritesWhatTheRowsSay)
{
    ThreeCars();
    WriteFile(m_folder.Path(QStringLiteral("class.txt")),
              U("车队 三年二班\n同停\n车 红队  端口 COM1  颜色 #d03030\n车 \"黄 队\"  端口 /dev/ttyUSB0\n")
                  .toUtf8());
    ASSERT_TRUE(m_window->OpenRoster(m_folder.Path(QStringLiteral("class.txt"))));
    // The cars before leave the fleet, the roster's join it.
    EXPECT_EQ(m_fleet.asked, (QStringList{QStringLiteral("remove 1"), QStringLiteral("remove 2"),
                                          QStringLiteral("remove 3"), U("add 4 红队 COM1"),
                                          U("add 5 黄 队 /dev/ttyUSB0"), QStringLiteral("stopAllOnLoss 1")}));
    EXPECT_EQ(Names(), (QStringList{U("红队"), U("黄 队")}));
    EXPECT_EQ(m_window->ColourAt(0), QColor(0xd0, 0x30, 0x30));
    m_window->MoveCar(1, -1);
    ASSERT_TRUE(m_window->SaveRoster(m_folder.Path(QStringLiteral("out.txt"))));
    roster::Roster back;
    std::string error;
    ASSERT_TRUE(roster::ReadRosterFile(m_folder.Path(QStringLiteral("out.txt")).toStdString(), &back, &error))
        << error;
    EXPECT_EQ(back, m_window->Roster());
    EXPECT_EQ(back.name, U("三年二班").toStdString());
    EXPECT_TRUE(back.stopAllOnLoss);
    ASSERT_EQ(back.cars.size(), 2u);
    EXPECT_EQ(back.cars[0].name, U("黄 队").toStdString());

    // A file the reader refuses is named with its line and column; the rows stay.
    WriteFile(m_folder.Path(QStringLiteral("bad.txt")), U("车队 一班\n车 红队  端口\n").toUtf8());
    m_fleet.asked.clear();
    EXPECT_FALSE(m_window->OpenRoster(m_folder.Path(QStringLiteral("bad.txt"))));
    ASSERT_EQ(m_messages.Shown().size(), 1u);
    EXPECT_TRUE(m_messages.Shown()[0].text.contains(U("第 2 行")))
        << m_messages.Shown()[0].text.toStdString();
    EXPECT_TRUE(m_fleet.asked.empty());
    EXPECT_EQ(Names(), (QStringList{U("黄 队"), U("红队")}));

    // Two cars on one port would not read back: not written, and the file before stays.
    m_messages.Clear();
    m_window->SetPort(0, QStringLiteral("com1"));
    EXPECT_EQ(m_fleet.asked, QStringList{QStringLiteral("port 5 com1")});
    EXPECT_FALSE(m_window->SaveRoster(m_folder.Path(QStringLiteral("out.txt"))));
    ASSERT_EQ(m_messages.Shown().size(), 1u);
    EXPECT_TRUE(m_messages.Shown()[0].text.startsWith(U("车队不能这样保存：")))
        << m_messages.Shown()[0].text.toStdString();
    ASSERT_TRUE(
        roster::ReadRosterFile(m_folder.Path(QStringLiteral("out.txt")).toStdString(), &back, &error));
    EXPECT_EQ(back.cars[0].port, "/dev/ttyUSB0");
    // A port no car can be driven over is refused as typed, and the car keeps its own.
    m_fleet.asked.clear();
    m_window->SetPort(1, QStringLiteral("COM9"));
    EXPECT_TRUE(m_fleet.asked.empty());
    EXPECT_EQ(m_window->Cell(1, CFleetWindow::ColPort), QStringLiteral("COM1"));
    EXPECT_TRUE(m_window->StatusText().startsWith(U("红队："))) << m_window->StatusText().toStdString();
}

}  // namespace
