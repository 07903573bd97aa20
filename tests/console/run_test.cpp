// Driving the car from the console window: the test plays the car on the other side of a
// pseudo-terminal (or the real virtual car runs there) and checks every byte it receives.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "console_support.h"
#include "link/portlister.h"
#include "link/portmap.h"
#include "link/portsettings.h"
#include "res/resource.h"
#include "script/refusalwords.h"
#include "tests/support/net_support.h"
#include "tests/support/serial_support.h"
#include "tests/support/virtualcar.h"

namespace {

class RunTest : public ConsoleCarTest {
protected:
    // One group per command, straight from the command pane.
    void AddCommandToProgram(int direction, const QString& ms)
    {
        Compose(direction, ms);
        Press(IDC_COMMAND_TO_PROGRAM);
    }
    // A saved two-command group "pair" in the program.
    void AddPairToProgram()
    {
        Compose(IDC_DIR_FORWARD, "500");
        Press(IDC_ADD_TO_GROUP);
        Compose(IDC_DIR_BACK, "300");
        Press(IDC_ADD_TO_GROUP);
        Type(IDC_GROUP_NAME, "pair");
        Press(IDC_SAVE_GROUP);
        Press(IDC_GROUP_TO_PROGRAM);
    }
    bool ExecuteEnabled() const { return Item(IDC_EXECUTE)->isEnabled(); }
    bool PortOpen() { return m_console->m_drive.PortOpen(); }
};

TEST_F(RunTest, ProgramRunsGroupByGroupOnEachAcknowledgement)
{
    ChoosePort1();
    AddPairToProgram();
    AddCommandToProgram(IDC_DIR_LEFT, "200");
    AddCommandToProgram(IDC_DIR_BACK_RIGHT, "65535");
    ASSERT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();

    Press(IDC_EXECUTE);
    EXPECT_EQ(m_car->Take(14), FrameOf({{1, 500}, {2, 300}}));
    EXPECT_FALSE(ExecuteEnabled());
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("正在执行第 1 项：pair"));
    EXPECT_TRUE(m_car->TakeAll().isEmpty()) << "nothing more before the car answers";

    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{4, 200}}));
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("正在执行第 2 项：向左 200 毫秒"));
    EXPECT_FALSE(ExecuteEnabled());

    // An acknowledgement split over three events and noise in front of it still counts.
    m_car->SendAndWaitTaken(QByteArray("\x13\x37\xAA", 3));
    m_car->SendAndWaitTaken(QByteArray("\x55", 1));
    m_car->Send(QByteArray("\x02\x00", 2));
    EXPECT_EQ(m_car->Take(10), FrameOf({{10, 65535}}));
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("正在执行第 3 项：右后 65535 毫秒"));

    m_car->Send(kAck);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ExecuteEnabled(); }));
    EXPECT_FALSE(PortOpen()) << "the port is closed at the end of the run";
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("执行完毕")) << "never claims a run that is over";

    // Another 执行 runs the program again from its first group.
    Press(IDC_EXECUTE);
    EXPECT_EQ(m_car->Take(14), FrameOf({{1, 500}, {2, 300}}));
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

// Frames sent while nothing runs: the car's answer to them must not start the program.
struct IdleSend {
    const char* name;
    int button;
    QByteArray frame;
};

void PrintTo(const IdleSend& r, std::ostream* os)
{
    *os << r.name;
}

class IdleSends : public RunTest, public ::testing::WithParamInterface<IdleSend> {};

TEST_P(IdleSends, TheirAcknowledgementStartsNothing)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    Press(IDC_INTERFACE_TEST);  // leaves the port open, so that even an abort can go out
    ASSERT_EQ(m_car->Take(kInterfaceTest.size()), kInterfaceTest);

    Press(GetParam().button);
    EXPECT_EQ(m_car->Take(GetParam().frame.size()), GetParam().frame);
    m_car->Send(kAck);
    EXPECT_TRUE(m_car->TakeAll().isEmpty()) << "an acknowledgement while idle sends nothing";
    EXPECT_TRUE(ExecuteEnabled());
    EXPECT_TRUE(Text(IDC_RUN_STATUS).isEmpty());
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Frames, IdleSends,
                         ::testing::Values(IdleSend{"InterfaceTest", IDC_INTERFACE_TEST, kInterfaceTest},
                                           IdleSend{"Repeat", IDC_REPEAT, kRepeat},
                                           IdleSend{"Abort", IDC_ABORT, kAbort}),
                         [](const auto& info) { return std::string(info.param.name); });

// A test of the command or the group during a run takes it over: its answer ends the run.
struct TakeOver {
    const char* name;
    int button;
    QByteArray frame;
};

void PrintTo(const TakeOver& r, std::ostream* os)
{
    *os << r.name;
}

class TestsDuringARun : public RunTest, public ::testing::WithParamInterface<TakeOver> {};

TEST_P(TestsDuringARun, TakeTheRunOver)
{
    ChoosePort1();
    AddPairToProgram();  // the working group is the pair; the current command 后 300
    AddCommandToProgram(IDC_DIR_RIGHT, "700");
    AddCommandToProgram(IDC_DIR_LEFT, "800");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(14), FrameOf({{1, 500}, {2, 300}}));

    Press(GetParam().button);
    EXPECT_EQ(m_car->Take(GetParam().frame.size()), GetParam().frame);
    // The run is over at once, and never claims it completed.
    EXPECT_TRUE(ExecuteEnabled());
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("已中止"));
    const CDriveController& drive = Console().m_drive;
    EXPECT_EQ(drive.Snapshot().owed, 2) << "group 1 and the test";
    m_car->Send(kAck);  // group 1's answer
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive.Snapshot().owed == 1; }));
    EXPECT_TRUE(PortOpen()) << "the test still waits for its own answer";
    m_car->Send(kAck);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !PortOpen(); })) << "the test's answer ends it";
    EXPECT_TRUE(m_car->TakeAll().isEmpty()) << "the program's later groups are not sent";
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("已中止"));
}

INSTANTIATE_TEST_SUITE_P(Buttons, TestsDuringARun,
                         ::testing::Values(TakeOver{"Command", IDC_TEST_COMMAND, FrameOf({{4, 800}})},
                                           TakeOver{"Group", IDC_TEST_GROUP, FrameOf({{1, 500}, {2, 300}})}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run's answers refresh the run line and 执行 only: names being typed stay as typed, while a
// button still refreshes every field from its member.
TEST_F(RunTest, TypedNamesSurviveTheRunsAnswers)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    AddCommandToProgram(IDC_DIR_LEFT, "700");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    Type(IDC_GROUP_NAME, QStringLiteral("typed group"));
    Type(IDC_PROGRAM_NAME, QStringLiteral("typed program"));

    for (const auto& [frame, line] :
         {std::pair{FrameOf({{2, 600}}), QStringLiteral("正在执行第 2 项：向后 600 毫秒")},
          {FrameOf({{4, 700}}), QStringLiteral("正在执行第 3 项：向左 700 毫秒")}}) {
        m_car->Send(kAck);
        EXPECT_EQ(m_car->Take(10), frame);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Text(IDC_RUN_STATUS) == line; }))
            << Text(IDC_RUN_STATUS).toStdString();
        EXPECT_EQ(Text(IDC_GROUP_NAME), QStringLiteral("typed group"));
        EXPECT_EQ(Text(IDC_PROGRAM_NAME), QStringLiteral("typed program"));
    }
    m_car->Send(kAck);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ExecuteEnabled(); }));
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QStringLiteral("typed program"));

    Press(IDC_PROGRAM_PREVIOUS);  // a button's full refresh puts the members back
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QString());
    EXPECT_EQ(Text(IDC_GROUP_NAME), QString());
}

TEST_F(RunTest, AbortEndsTheRunWhatEverTheCarDoes)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "500");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));

    Press(IDC_ABORT);
    EXPECT_EQ(m_car->Take(10), kAbort);
    EXPECT_TRUE(ExecuteEnabled());
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("已中止"));
    m_car->Send(kAck);  // the car answers the abort
    EXPECT_TRUE(m_car->TakeAll().isEmpty()) << "the program does not go on";

    // The port closed once nothing was owed: 中止 opens it to reach the car, and says nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PortOpen(); }));
    Press(IDC_ABORT);
    EXPECT_EQ(m_car->Take(10), kAbort);
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

TEST_F(RunTest, RepeatAndInterfaceTestDuringARunLetTheNextAnswerAdvanceIt)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    Press(IDC_REPEAT);
    EXPECT_EQ(m_car->Take(10), kRepeat);
    Press(IDC_INTERFACE_TEST);
    EXPECT_EQ(m_car->Take(kInterfaceTest.size()), kInterfaceTest);
    EXPECT_FALSE(ExecuteEnabled());
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{2, 600}}));
}

TEST_F(RunTest, NothingToSendLeavesTheConsoleIdle)
{
    ChoosePort1();
    // An empty program: nothing goes out, the port is closed, and 执行 stays usable.
    Press(IDC_EXECUTE);
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
    EXPECT_TRUE(ExecuteEnabled());
    EXPECT_FALSE(PortOpen());

    // Testing an empty group or a command of 0 ms: the same, and the latter says why.
    Press(IDC_TEST_GROUP);
    Compose(IDC_DIR_FORWARD, "0");
    Press(IDC_TEST_COMMAND);
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(m_messages->Texts(), QStringList{QString::fromStdString(RefusalWords(Refusal::NoCommand))});
    m_messages->Clear();

    // So the next 执行 starts the program at once.
    AddCommandToProgram(IDC_DIR_FORWARD, "900");
    Press(IDC_EXECUTE);
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 900}}));
    EXPECT_FALSE(ExecuteEnabled());
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

TEST_F(RunTest, EmptyGroupInALoadedProgramEndsTheRunThere)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    AddCommandToProgram(IDC_DIR_LEFT, "700");
    Type(IDC_PROGRAM_NAME, "holes");
    Press(IDC_SAVE_PROGRAM);
    QByteArray image = ReadFile(m_folder->Path("holes.rmc"));
    ASSERT_EQ(image.size(), 46836);
    image[36 + 468 + 32] = 0;  // the second group holds no command
    WriteFile(m_folder->Path("holes.rmc"), image);
    m_files->Choose(m_folder->Path("holes.rmc"));
    Press(IDC_LOAD_PROGRAM);

    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    m_car->Send(kAck);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ExecuteEnabled(); }));
    EXPECT_FALSE(PortOpen());
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
    Press(IDC_EXECUTE);
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 500}})) << "the next 执行 starts afresh";
}

TEST_F(RunTest, NoPortChosenShowsTheControlsRefusalAndSendsNothing)
{
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    int shown = 0;
    for (int button : {IDC_EXECUTE, IDC_TEST_COMMAND, IDC_REPEAT, IDC_INTERFACE_TEST}) {
        Press(button);
        ++shown;
        // A refusal is told after the action returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages->Texts().size() == shown; })) << button;
        const QString text = m_messages->Texts().back();
        EXPECT_TRUE(text.contains(QStringLiteral("端口号 0"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("还没有选择串口"))) << text.toStdString();
    }
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
    EXPECT_TRUE(ExecuteEnabled());
}

TEST_F(RunTest, ChoosingAPortOpensAndClosesIt)
{
    ChoosePort1();
    EXPECT_FALSE(PortOpen());
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();

    // Held by another program: each choice shows the refusal.
    ::setenv("KORVALA_COM2", m_car->Path().c_str(), 1);
    CMSComm other;
    other.SetCommPort(1);
    other.SetPortOpen(true);
    auto* combo = qobject_cast<QComboBox*>(Item(IDC_PORT_LIST));
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Up);  // COM2, then COM1 again
    ::unsetenv("KORVALA_COM2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages->Texts().size() == 2; }))
        << m_messages->Texts().join('\n').toStdString();
    for (const QString& text : m_messages->Texts())
        EXPECT_TRUE(text.contains(QString::fromLocal8Bit(m_car->Path().c_str()))) << text.toStdString();
    EXPECT_FALSE(PortOpen());
    other.SetPortOpen(false);
}

// Another port chosen during a run, by key or by the mouse wheel, is refused: the list shows
// the port in use again, the run goes on over it, and 中止 still reaches the car.
TEST_F(RunTest, ChoosingAnotherPortDuringARunIsRefused)
{
    ::setenv("KORVALA_COM2", m_car->Path().c_str(), 1);
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    AddCommandToProgram(IDC_DIR_LEFT, "700");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));

    auto* combo = qobject_cast<QComboBox*>(Item(IDC_PORT_LIST));
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages->Texts().isEmpty(); }));
    EXPECT_TRUE(m_messages->Texts().front().contains(QStringLiteral("中止")))
        << m_messages->Texts().front().toStdString();
    EXPECT_EQ(combo->currentIndex(), 0) << "the list shows the port in use";
    EXPECT_TRUE(PortOpen());

    QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &wheel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages->Texts().size() == 2; }));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(PortOpen());

    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{2, 600}})) << "the run goes on over its own port";
    Press(IDC_ABORT);
    EXPECT_EQ(m_car->Take(10), kAbort);
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("已中止"));
    ::unsetenv("KORVALA_COM2");
}

// The run drives the program as it stood at 执行: a group deleted while it runs changes
// nothing on the wire.
TEST_F(RunTest, AnEditDuringARunChangesNothingOnTheWire)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    AddCommandToProgram(IDC_DIR_LEFT, "700");
    AddCommandToProgram(IDC_DIR_BACK_RIGHT, "800");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    m_car->Send(kAck);
    ASSERT_EQ(m_car->Take(10), FrameOf({{2, 600}}));

    m_console->m_programList.Select(1);
    Press(IDC_PROGRAM_DELETE);  // group 2, while it is on the car
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{4, 700}}));
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("正在执行第 3 项：向左 700 毫秒"));
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{10, 800}}));
    m_car->Send(kAck);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ExecuteEnabled(); }));
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("执行完毕"));
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
}

TEST_F(RunTest, PortInUseIsShownAndSendsNothing)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    CMSComm other;  // another program holding COM1
    other.SetCommPort(1);
    other.SetPortOpen(true);
    Press(IDC_EXECUTE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages->Texts().size() == 1; }));
    EXPECT_TRUE(m_messages->Texts().front().contains(QString::fromLocal8Bit(m_car->Path().c_str())))
        << m_messages->Texts().front().toStdString();
    EXPECT_TRUE(ExecuteEnabled());
    other.SetPortOpen(false);
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
}

TEST_F(RunTest, DeviceVanishingMidRunIsShownOnceAndPluggingBackWorks)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));

    m_car->Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_messages->Texts().isEmpty(); }));
    QTest::qWait(300);
    ASSERT_EQ(m_messages->Texts().size(), 1) << m_messages->Texts().join('\n').toStdString();
    EXPECT_TRUE(m_messages->Texts().front().contains(QStringLiteral("COM1")));
    EXPECT_TRUE(ExecuteEnabled());
    // Group 1 may still be on the car: the line says so, and 中止 would open the port for it.
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("已断开，小车可能仍在执行第 1 项"));
    EXPECT_FALSE(PortOpen());

    m_car.PlugIn();  // plugged back in (under a new name)
    m_questions->Answer(QStringLiteral("从头执行"));
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_questions->Asked().size(), 1u);
    EXPECT_EQ(m_questions->Asked()[0].text, QStringLiteral("上次运行在第 1 项中断。从第 1 项继续吗？"));
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{2, 600}}));
}

TEST_F(RunTest, RunAdvancesWhileTheDurationDialogIsOpen)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));

    bool advancedInside = false;
    OnNextModal([&](QWidget* dialog) {
        m_car->Send(kAck);
        advancedInside = m_car->Take(10) == FrameOf({{2, 600}});
        Click(dialog->findChild<QPushButton*>(QString::number(IDCANCEL)));
    });
    Press(IDC_DIR_LEFT);
    EXPECT_TRUE(advancedInside);
    EXPECT_EQ(Text(IDC_COMMAND), QStringLiteral("向左 100 毫秒"));
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("正在执行第 2 项：向后 600 毫秒"));
}

TEST_F(RunTest, RunAdvancesWhileAMessageBoxIsOpen)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));

    m_messages = nullptr;  // the real message box, modal over the console
    bool advancedInside = false;
    OnNextModal([&](QWidget* box) {
        m_car->Send(kAck);
        advancedInside = m_car->Take(10) == FrameOf({{2, 600}});
        QTest::keyClick(box, Qt::Key_Escape);
    });
    Press(IDC_SAVE_PROGRAM);  // no name: refused, with a message
    m_messages = std::make_unique<MessageLog>();
    EXPECT_TRUE(advancedInside);
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("正在执行第 2 项：向后 600 毫秒"));
}

// The whole road with the virtual car itself on the other end.
TEST_F(RunTest, VirtualCarDrivesAProgramToItsEnd)
{
#ifndef KORVALA_CAR_EXE
    GTEST_SKIP() << "the virtual car is not part of this build";
#else
    VirtualCar car(QStringLiteral(KORVALA_CAR_EXE));
    const QString path = car.Start({"--instant"});
    ASSERT_FALSE(path.isEmpty());
    ::setenv("KORVALA_COM1", path.toLocal8Bit().constData(), 1);

    ChoosePort1();
    AddPairToProgram();
    AddCommandToProgram(IDC_DIR_LEFT, "200");
    AddCommandToProgram(IDC_DIR_FORWARD_RIGHT, "50");
    Press(IDC_EXECUTE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ExecuteEnabled(); }, 10000));
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("执行完毕"));
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();

    car.Stop();
    const QString log = QString::fromStdString(car.Log());
    for (const QByteArray& frame : {FrameOf({{1, 500}, {2, 300}}), FrameOf({{4, 200}}), FrameOf({{9, 50}})})
        EXPECT_TRUE(log.contains(QString::fromLatin1(frame.toHex(' ')), Qt::CaseInsensitive))
            << frame.toHex(' ').toStdString() << "\n"
            << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("帧 ")), 3) << log.toStdString();
#endif
}

// The virtual car's line hangs up while it drives group 2; the adapter comes back under
// another device name, found by its by-id name. 执行 asks where to go on, and 继续 sends group
// 2 to the car on the new name, then the rest: no group twice on either line.
TEST_F(RunTest, ARunCutByALostLineGoesOnFromTheLostGroup)
{
#ifndef KORVALA_CAR_EXE
    GTEST_SKIP() << "the virtual car is not part of this build";
#else
    const QString byId = QStringLiteral("usb-Korvala_Car_Link_42-if00-port0");
    const auto adapterAt = [&](const QString& device) {
        return SerialPortInfo{device, "Car Link", "Korvala", "42", byId, "ftdi_sio"};
    };
    VirtualCar first(QStringLiteral(KORVALA_CAR_EXE));
    const QString before = first.Start({});
    ASSERT_FALSE(before.isEmpty());
    auto ports = std::make_shared<CListedPorts>(std::vector<SerialPortInfo>{adapterAt(before)});
    const std::shared_ptr<CPortLister> previous = SetPortLister(ports);
    ASSERT_TRUE(SavePortAssignments({{1, "/dev/serial/by-id/" + byId}}));
    ::unsetenv("KORVALA_COM1");  // the saved assignment decides

    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "50");
    AddCommandToProgram(IDC_DIR_BACK, "20000");
    AddCommandToProgram(IDC_DIR_LEFT, "50");
    Press(IDC_EXECUTE);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Text(IDC_RUN_STATUS).startsWith(QStringLiteral("正在执行第 2 项")); }));

    // Back under a new name (the new car is up before the old one's terminal is freed).
    VirtualCar second(QStringLiteral(KORVALA_CAR_EXE));
    const QString after = second.Start({"--instant"});
    ASSERT_FALSE(after.isEmpty());
    ASSERT_NE(after, before);
    first.Kill();  // hung up mid-run, as a cable pulled out
    ASSERT_TRUE(QTest::qWaitFor([&] { return ExecuteEnabled(); }));
    EXPECT_TRUE(Text(IDC_RUN_STATUS).startsWith(QStringLiteral("已断开，小车可能仍在执行第 2 项")))
        << Text(IDC_RUN_STATUS).toStdString();
    ports->SetPorts({adapterAt(after)});

    m_questions->Answer(QStringLiteral("继续"));
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_questions->Asked().size(), 1u);
    const QuestionRequest& asked = m_questions->Asked()[0];
    EXPECT_EQ(asked.text, QStringLiteral("上次运行在第 2 项中断。从第 2 项继续吗？"));
    EXPECT_EQ(asked.buttons, (QStringList{"继续", "从头执行", "取消"}));
    EXPECT_EQ(asked.defaultButton, 0);
    EXPECT_EQ(asked.escapeButton, 2) << "Escape sends nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(IDC_RUN_STATUS) == QStringLiteral("执行完毕"); }, 10000));

    EXPECT_EQ(first.Frames(), (QStringList{Hex(FrameOf({{1, 50}})), Hex(FrameOf({{2, 20000}}))}));
    EXPECT_EQ(second.Frames(), (QStringList{Hex(FrameOf({{2, 20000}})), Hex(FrameOf({{4, 50}}))}));
    ASSERT_EQ(m_messages->Texts().size(), 1) << m_messages->Texts().join('\n').toStdString();
    EXPECT_TRUE(m_messages->Texts()[0].contains(before)) << "the loss names the old device";

    second.Stop();
    SetPortLister(previous);
    SavePortAssignments({});
#endif
}

// 取消 sends nothing and keeps the offer; a program changed since asks nothing at all.
TEST_F(RunTest, CancelKeepsTheOfferAndAChangedProgramStartsAfresh)
{
    ChoosePort1();
    AddCommandToProgram(IDC_DIR_FORWARD, "500");
    AddCommandToProgram(IDC_DIR_BACK, "600");
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    m_car->Send(kAck);
    ASSERT_EQ(m_car->Take(10), FrameOf({{2, 600}}));
    m_car->Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ExecuteEnabled(); }));

    m_car.PlugIn();
    m_questions->Answer(QStringLiteral("取消"));
    Press(IDC_EXECUTE);
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
    EXPECT_TRUE(ExecuteEnabled());

    AddCommandToProgram(IDC_DIR_LEFT, "700");  // the program is no longer the one that ran
    Press(IDC_EXECUTE);
    EXPECT_EQ(m_questions->Asked().size(), 1u) << "asked only before the program changed";
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
}

}  // namespace

namespace {

// A network bridge that never answers (its listener's queue full): the window waits for
// nothing. Its timers keep firing, a name typed meanwhile is in its field, the run line says
// it is connecting, and 中止 gives the connection up.
class UnansweredBridge : public ConsoleTest {
protected:
    void SetUp() override
    {
        ::setenv("KORVALA_COM1", m_bridge.Address().toUtf8().constData(), 1);
        ConsoleTest::SetUp();
    }
    void TearDown() override
    {
        ConsoleTest::TearDown();
        ::unsetenv("KORVALA_COM1");
    }
    FullBacklog m_bridge;
};

// Each action that opens the port (choosing it, 测试接口, 执行) waits for nothing: a timer of
// the window's keeps firing throughout, a click and keys in 文件名 meanwhile take effect, the
// run line says the link is coming, and 中止 gives the connection up.
TEST_F(UnansweredBridge, TheWindowNeverWaitsForTheConnection)
{
    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_COMMAND_TO_PROGRAM);

    QElapsedTimer since;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, since.restart());
    });
    since.start();
    tick.start();
    ChoosePort1();  // opened and closed at once: the connection is given up as soon as begun
    EXPECT_FALSE(m_console->m_drive.PortOpen());
    for (const int action : {IDC_INTERFACE_TEST, IDC_EXECUTE}) {
        SCOPED_TRACE(action);
        Press(action);
        EXPECT_TRUE(Text(IDC_RUN_STATUS).startsWith(QStringLiteral("正在连接 %1").arg(m_bridge.Address())))
            << Text(IDC_RUN_STATUS).toStdString();
        const QString typed = QStringLiteral("巡逻%1").arg(action);
        Type(IDC_GROUP_NAME, typed);
        QTest::qWait(1000);
        EXPECT_EQ(Text(IDC_GROUP_NAME), typed);
        EXPECT_TRUE(m_console->m_drive.PortOpen()) << "still connecting";

        Press(IDC_ABORT);
        EXPECT_FALSE(m_console->m_drive.PortOpen()) << "中止 gives the connection up";
        // A run says it was stopped; the interface test had no line of its own.
        EXPECT_EQ(Text(IDC_RUN_STATUS), action == IDC_EXECUTE ? QStringLiteral("已中止") : QString());
        EXPECT_TRUE(Item(IDC_EXECUTE)->isEnabled());
    }
    // A connect made on the window's thread would freeze it for its whole 3 s, a name looked
    // up there for a second or more; here the ticks come every 50 to 60 ms.
    EXPECT_GT(ticks, 20);
    EXPECT_LT(longestGap, 500) << "the window stood still for " << longestGap << " ms";
}

}  // namespace
