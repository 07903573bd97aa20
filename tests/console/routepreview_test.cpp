// The route preview beside the console: opened from the system menu or its shortcut, the
// legend and totals of what the console holds, following every change at once, saving the
// drawing, and a run followed by a fake clock up to where it stops.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include "console/routepreview.h"
#include "console_support.h"
#include "desktop/placement.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "tests/support/fakeclock.h"

namespace {

using State = route::RunProgress::State;

// 左转弯: turn left 1 s, forward 2 s; 直行: forward 1 s; 倒车: back 0.5 s.
const std::vector<PlannedGroup> kDemo = {
    {"左转弯", {{4, 1000}, {1, 2000}}}, {"直行", {{1, 1000}}}, {"倒车", {{2, 500}}}};

// The run's time moves only when the test advances it.
class RoutePreviewTest : public OnFakeClock<ConsoleTest> {
protected:
    CRoutePreview* OpenPreview()
    {
        // The shortcut belongs to the console's window, which must be the active one.
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_R, Qt::ControlModifier);
        return Console().RoutePreview();
    }
    void LoadProgram(const QString& file, const QByteArray& image)
    {
        WriteFile(file, image);
        m_files->Choose(file);
        Press(IDC_LOAD_PROGRAM);
    }
    static void ExpectPose(const route::Pose& got, double x, double y, double heading, const char* when)
    {
        EXPECT_NEAR(got.x, x, 0.5) << when;
        EXPECT_NEAR(got.y, y, 0.5) << when;
        EXPECT_NEAR(std::remainder(got.heading - heading, 360.0), 0.0, 0.1) << when;
    }
};

TEST_F(RoutePreviewTest, ShortcutAndMenuOpenOneWindowBesideTheConsoleNotModal)
{
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    EXPECT_TRUE(preview->isWindow());
    EXPECT_FALSE(preview->isModal());
    EXPECT_EQ(preview->windowTitle(), U("路线预览"));
    // Beside the console, on the screen (the rule itself is tested in desktop_tests).
    EXPECT_FALSE(preview->frameGeometry().intersects(Console().frameGeometry()));
    EXPECT_TRUE(Console().screen()->availableGeometry().contains(preview->frameGeometry()));

    // The console goes on working while it is open.
    Compose(IDC_DIR_FORWARD, "500");
    EXPECT_EQ(Text(IDC_COMMAND), U("向前 500 毫秒"));

    // Closed, the menu item brings the same window back.
    preview->close();
    EXPECT_FALSE(preview->isVisible());
    OnNextPopup([](QWidget* popup) {
        auto* menu = static_cast<QMenu*>(popup);
        for (QAction* a : menu->actions())
            if (a->text().startsWith(U("路线预览…")))
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
    });
    QTest::keyClick(Console().focusWidget(), Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(Console().RoutePreview(), preview);
    EXPECT_EQ(Console().findChildren<CRoutePreview*>().size(), 1);
}

TEST_F(RoutePreviewTest, LoadedProgramWithChineseNamesGivesLegendAndTotals)
{
    LoadProgram(m_folder->Path("demo.rmc"), ProgramFile("演示", kDemo));
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Legend(), (QStringList{U("1 左转弯"), U("2 直行"), U("3 倒车")}));
    EXPECT_EQ(preview->Totals(), U("总时间 4.5 秒，距离 1.75 米"));
    EXPECT_EQ(preview->Caption(), U("控制程序 演示：总时间 4.5 秒，距离 1.75 米"));
    // Left turn to face west, 1 m west, 0.5 m on, 0.25 m back.
    ExpectPose(preview->GetRoute().GetPose(), -1250, 0, 180, "end of the route");
    ExpectPose(preview->EstimatedPose(), 0, 0, 90, "the car at the start before a run");
    EXPECT_EQ(preview->Highlighted(), 0);
    EXPECT_EQ(preview->RunText(), U("未在运行"));
    auto* bar = preview->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), U("0.0 / 4.5 秒"));
}

TEST_F(RoutePreviewTest, FollowsAddDeleteLoadAndSaveAtOnce)
{
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->Legend().isEmpty());
    EXPECT_EQ(preview->Totals(), U("总时间 0.0 秒，距离 0.00 米"));

    // With the program empty, the working group.
    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_ADD_TO_GROUP);
    EXPECT_EQ(preview->Legend(), QStringList{U("1 ")});
    EXPECT_EQ(preview->Caption(), U("高级命令：总时间 0.5 秒，距离 0.25 米"));
    Type(IDC_GROUP_NAME, U("前进"));
    Press(IDC_SAVE_GROUP);
    EXPECT_EQ(preview->Legend(), QStringList{U("1 前进")});

    // The program, once it holds a group.
    Compose(IDC_DIR_LEFT, "1000");
    Press(IDC_COMMAND_TO_PROGRAM);
    EXPECT_EQ(preview->Legend(), QStringList{U("1 向左 1000 毫秒")});
    EXPECT_EQ(preview->Totals(), U("总时间 1.0 秒，距离 0.00 米"));
    Press(IDC_GROUP_TO_PROGRAM);
    EXPECT_EQ(preview->Legend(), (QStringList{U("1 向左 1000 毫秒"), U("2 前进")}));
    EXPECT_EQ(preview->Totals(), U("总时间 1.5 秒，距离 0.25 米"));
    ExpectPose(preview->GetRoute().GetPose(), -250, 0, 180, "turned, then forward");

    Press(IDC_PROGRAM_DELETE);  // the cursor is on 前进
    EXPECT_EQ(preview->Legend(), QStringList{U("1 向左 1000 毫秒")});

    LoadProgram(m_folder->Path("demo.rmc"), ProgramFile("演示", kDemo));
    EXPECT_EQ(preview->Legend(), (QStringList{U("1 左转弯"), U("2 直行"), U("3 倒车")}));
    EXPECT_TRUE(preview->Caption().startsWith(U("控制程序 演示：")));

    // Saving names the program.
    Type(IDC_PROGRAM_NAME, U("新名"));
    Press(IDC_SAVE_PROGRAM);
    EXPECT_TRUE(preview->Caption().startsWith(U("控制程序 新名：")));

    for (int i = 0; i < 3; ++i)
        Press(IDC_PROGRAM_DELETE);
    EXPECT_EQ(preview->Legend(), QStringList{U("1 前进")}) << "back to the working group";
    EXPECT_TRUE(preview->Caption().startsWith(U("高级命令 前进：")));
}

TEST_F(RoutePreviewTest, SavesPngAndSvgWithoutMovingTheScriptFolder)
{
    LoadProgram(m_folder->Path("demo.rmc"), ProgramFile("演示", kDemo));
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    QTemporaryDir elsewhere;
    const QString here = QDir::currentPath();
    m_files->Choose(elsewhere.filePath(U("路线.png")));
    Click(preview->findChild<QPushButton*>(QStringLiteral("save")));
    m_files->Choose(elsewhere.filePath(U("路线.svg")));
    Click(preview->findChild<QPushButton*>(QStringLiteral("save")));
    EXPECT_EQ(QDir::currentPath(), here);
    ASSERT_EQ(m_files->Requests().size(), 3u);  // the load and the two saves
    EXPECT_FALSE(m_files->Requests()[1].open);
    EXPECT_EQ(m_files->Requests()[1].owner, preview);

    const QImage png(elsewhere.filePath(U("路线.png")));
    ASSERT_FALSE(png.isNull());
    int coloured = 0;
    for (int y = 0; y < png.height(); y += 2)
        for (int x = 0; x < png.width(); x += 2)
            coloured += (png.pixel(x, y) & 0xFFFFFF) == (route::LegColour(1).rgb() & 0xFFFFFF);
    EXPECT_GT(coloured, 20);
    const QString svg = QString::fromUtf8(ReadFile(elsewhere.filePath(U("路线.svg"))));
    EXPECT_TRUE(svg.contains(U(">1 左转弯</text>"))) << svg.toStdString();
    EXPECT_TRUE(svg.contains(U(">3 倒车</text>")));
    EXPECT_TRUE(svg.contains(U("控制程序 演示：总时间 4.5 秒")));
    EXPECT_TRUE(m_messages->Texts().isEmpty());

    // A name that is neither is refused with a message, and nothing is written.
    m_files->Choose(elsewhere.filePath(U("路线.txt")));
    Click(preview->findChild<QPushButton*>(QStringLiteral("save")));
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U(".png 或 .svg")));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(U("路线.txt"))));
}

// Both kinds replace the file whole: another name of the old file keeps the old picture, and
// a file that cannot be written is reported with its name and the reason, in Chinese.
TEST_F(RoutePreviewTest, SavedPictureReplacesTheFileWhole)
{
    LoadProgram(m_folder->Path("demo.rmc"), ProgramFile("演示", kDemo));
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    QTemporaryDir elsewhere;
    for (const char* name : {"路线.png", "路线.svg"}) {
        const QString path = elsewhere.filePath(U(name));
        const QString other = path + QStringLiteral(".old");
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old picture");
        old.close();
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        m_files->Choose(path);
        Click(preview->findChild<QPushButton*>(QStringLiteral("save")));
        EXPECT_EQ(ReadFile(other), QByteArray("old picture")) << name << " was rewritten in place";
        EXPECT_NE(ReadFile(path), QByteArray("old picture")) << name;
    }
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();

    m_files->Choose(elsewhere.filePath(U("没有/路线.png")));
    Click(preview->findChild<QPushButton*>(QStringLiteral("save")));
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_EQ(m_messages->Texts()[0],
              U("无法写入“%1”：文件不存在").arg(elsewhere.filePath(U("没有/路线.png"))));
}

// A run over a pseudo-terminal, the test playing the car, time from the fake clock.
class RoutePreviewRunTest : public RoutePreviewTest {
protected:
    void SetUp() override
    {
        RoutePreviewTest::SetUp();
        auto* combo = qobject_cast<QComboBox*>(Item(IDC_PORT_LIST));
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(0);
        LoadProgram(m_folder->Path("demo.rmc"), ProgramFile("演示", kDemo));
        m_preview = OpenPreview();
        ASSERT_NE(m_preview, nullptr);
    }
    // The frame of a group of `steps` steps arrives.
    void ExpectFrame(int steps) { ASSERT_EQ(m_car->Take(6 + 4 * steps).size(), 6 + 4 * steps); }
    QString BarText() const { return m_preview->findChild<QProgressBar*>()->text(); }

    CarOnCom1 m_car;
    CRoutePreview* m_preview = nullptr;
};

TEST_F(RoutePreviewRunTest, CarMovesByTheClockRestartedAtEachAcknowledgement)
{
    Press(IDC_EXECUTE);
    ExpectFrame(2);
    EXPECT_EQ(m_preview->RunState(), State::Running);
    EXPECT_EQ(m_preview->Highlighted(), 1);
    EXPECT_EQ(m_preview->RunText(), U("正在执行第 1 项：左转弯"));
    ExpectPose(m_preview->EstimatedPose(), 0, 0, 90, "just sent");
    m_clock->Advance(500);
    ExpectPose(m_preview->EstimatedPose(), 0, 0, 135, "halfway through the turn");
    m_clock->Advance(1500);
    ExpectPose(m_preview->EstimatedPose(), -500, 0, 180, "halfway along");
    m_clock->Advance(4000);  // the car is late: the estimate waits at the group's end
    ExpectPose(m_preview->EstimatedPose(), -1000, 0, 180, "group 1 overdue");
    EXPECT_DOUBLE_EQ(m_preview->ElapsedMs(), 3000);

    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    ExpectFrame(1);
    EXPECT_EQ(m_preview->Highlighted(), 2);
    EXPECT_EQ(m_preview->RunText(), U("正在执行第 2 项：直行"));
    ExpectPose(m_preview->EstimatedPose(), -1000, 0, 180, "group 2 just sent");
    m_clock->Advance(600);
    ExpectPose(m_preview->EstimatedPose(), -1300, 0, 180, "0.6 s into group 2");
    EXPECT_DOUBLE_EQ(m_preview->ElapsedMs(), 3600);
    // The window's own timer shows the clock's time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarText() == U("3.6 / 4.5 秒"); })) << BarText().toStdString();

    // An early answer: group 3 starts from group 2's end, not from where the clock had it.
    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    ExpectFrame(1);
    ExpectPose(m_preview->EstimatedPose(), -1500, 0, 180, "group 3 just sent");
    m_clock->Advance(500);
    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_preview->RunState() == State::Finished; }));
    ExpectPose(m_preview->EstimatedPose(), -1250, 0, 180, "the end of the route");
    EXPECT_EQ(m_preview->Highlighted(), 0);
    EXPECT_EQ(m_preview->RunText(), U("执行完毕，小车估计停在 第 3 项（倒车）的 0.5 秒处"));
    EXPECT_EQ(BarText(), U("4.5 / 4.5 秒"));
}

TEST_F(RoutePreviewRunTest, AbortStopsTheCarWhereTheClockHadIt)
{
    Press(IDC_EXECUTE);
    ExpectFrame(2);
    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    ExpectFrame(1);
    m_clock->Advance(400);
    Press(IDC_ABORT);
    EXPECT_EQ(m_car->Take(10).size(), 10);
    EXPECT_EQ(m_preview->RunState(), State::Aborted);
    m_clock->Advance(10000);
    ExpectPose(m_preview->EstimatedPose(), -1200, 0, 180, "stopped 0.4 s into group 2");
    EXPECT_EQ(m_preview->Highlighted(), 2);
    EXPECT_EQ(m_preview->RunText(), U("已中止，小车估计停在 第 2 项（直行）的 0.4 秒处"));
    EXPECT_EQ(BarText(), U("3.4 / 4.5 秒"));

    // A late acknowledgement of the aborted group moves nothing (the port closed once the
    // abort frame was written off).
    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    QCoreApplication::processEvents();
    ExpectPose(m_preview->EstimatedPose(), -1200, 0, 180, "still stopped");
}

TEST_F(RoutePreviewRunTest, DeviceLossStopsTheCarAndSaysSo)
{
    Press(IDC_EXECUTE);
    ExpectFrame(2);
    m_clock->Advance(1500);
    m_car->Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_preview->RunState() == State::DeviceLost; }));
    m_clock->Advance(10000);
    ExpectPose(m_preview->EstimatedPose(), -250, 0, 180, "stopped 1.5 s into group 1");
    EXPECT_EQ(m_preview->RunText(), U("已断开，运行已停止，小车估计停在 第 1 项（左转弯）的 1.5 秒处"));
}

TEST_F(RoutePreviewRunTest, OpenedDuringARunItFollowsFromTheGroupInFlight)
{
    m_preview->close();
    delete m_preview;  // as if it had never been opened
    Press(IDC_EXECUTE);
    ExpectFrame(2);
    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    ExpectFrame(1);
    m_preview = OpenPreview();
    ASSERT_NE(m_preview, nullptr);
    EXPECT_EQ(m_preview->Highlighted(), 2);
    m_clock->Advance(200);
    ExpectPose(m_preview->EstimatedPose(), -1100, 0, 180, "0.2 s into group 2");
}

}  // namespace

namespace {

// Another program loaded during a run is for the next run: the car gets the run's own groups,
// and the run line and the preview name them, until the run ends; then the preview shows what
// was loaded.
TEST_F(RoutePreviewRunTest, AProgramLoadedDuringARunChangesNothingOnTheWireNorInTheRunsNames)
{
    Press(IDC_EXECUTE);
    ExpectFrame(2);
    LoadProgram(m_folder->Path("other.rmc"),
                ProgramFile("别的", {{"掉头", {{8, 3000}, {8, 3000}, {8, 3000}}}}));
    EXPECT_TRUE(Text(IDC_PROGRAM_STATUS).contains(U("掉头"))) << Text(IDC_PROGRAM_STATUS).toStdString();

    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 1000}})) << "the run's own group 2";
    EXPECT_EQ(Text(IDC_RUN_STATUS), U("正在执行第 2 项：直行"));
    EXPECT_EQ(m_preview->Highlighted(), 2);
    EXPECT_EQ(m_preview->RunText(), U("正在执行第 2 项：直行"));
    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    EXPECT_EQ(m_car->Take(10), FrameOf({{2, 500}}));
    m_car->Send(QByteArray("\xAA\x55\x02\x00", 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_preview->RunState() == State::Finished; }));
    EXPECT_EQ(Text(IDC_RUN_STATUS), U("执行完毕"));
    EXPECT_TRUE(m_car->TakeAll().isEmpty()) << "nothing of the loaded program went out";

    Press(IDC_EXECUTE);
    EXPECT_EQ(m_car->Take(18), FrameOf({{8, 3000}, {8, 3000}, {8, 3000}}))
        << "the next run is the loaded one";
}

}  // namespace
