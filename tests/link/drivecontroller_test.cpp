// The drive controller over a scripted device and a fake clock: what goes on the line, in
// which order, and what it reports to its front ends, for whole runs, the failures that end
// them, and an acknowledgement that is late.
#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/drivecontroller.h"
#include "link/frame.h"
#include "link/stopsignals.h"
#include "script/gbk.h"
#include "script/refusalwords.h"
#include "tests/support/driverig.h"
#include "tests/support/fakeclock.h"
#include "tests/support/script_fixture.h"
#include "tests/support/serial_support.h"

namespace {

const char* EndName(RunEnd why)
{
    switch (why) {
    case RunEnd::Completed:
        return "Completed";
    case RunEnd::Aborted:
        return "Aborted";
    case RunEnd::DeviceLost:
        return "DeviceLost";
    case RunEnd::Failed:
        return "Failed";
    case RunEnd::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

class DriveTest : public ScriptTest {
public:
    void SetUp() override
    {
        ScriptTest::SetUp();
        m_drive = ScriptedController(*program, *group, *single, m_device, m_clock);
        m_drive->SetPort(3);
        Record();
    }

    // Every report, in order, as one line each.
    void Record()
    {
        // The connections name no receiver object, so Qt calls the lambdas directly while the
        // signal is being emitted. An event is therefore in m_events by the time the call that
        // caused it returns.
        auto* d = m_drive.get();
        QObject::connect(d, &CDriveController::ExecuteEnabledChanged,
                         [this](bool on) { m_events.push_back(on ? "enabled" : "disabled"); });
        QObject::connect(d, &CDriveController::RunStatusChanged,
                         [this](const GbkString& line) { m_events.push_back("status " + GbkToUtf8(line)); });
        // The event list gets only the bare word, so the order can be compared without the
        // message. The text goes to m_failures, where a test can count the failures or search
        // them.
        QObject::connect(d, &CDriveController::Failure, [this](CommError::Reason, const QString& message) {
            m_events.push_back("failure");
            m_failures.push_back(message.toStdString());
        });
        QObject::connect(d, &CDriveController::RunStarted, [this](const ProgramRecord& p) {
            m_events.push_back("started " + std::to_string(p.header.count));
        });
        // The second number is the duration of the group in milliseconds: a group of {1, 500} sent
        // first is recorded as "sent 0 500".
        QObject::connect(d, &CDriveController::GroupSent, [this](int index, qint64 ms) {
            m_events.push_back("sent " + std::to_string(index) + " " + std::to_string(ms));
        });
        QObject::connect(d, &CDriveController::Acknowledged,
                         [this](int index) { m_events.push_back("ack " + std::to_string(index)); });
        QObject::connect(d, &CDriveController::AckOverdue, [this](int index, int seconds) {
            m_events.push_back("overdue " + std::to_string(index) + " " + std::to_string(seconds));
        });
        QObject::connect(d, &CDriveController::RunEnded,
                         [this](RunEnd why) { m_events.push_back(std::string("ended ") + EndName(why)); });
    }

    // A one-command group per entry, added to the program from the command pane.
    void Program(const Steps& groups)
    {
        for (auto [code, ms] : groups) {
            single->Compose(code, ms);
            ASSERT_NE(single->AddToProgram(), "");
        }
    }
    // The car's bytes arrive and the serial control's event is delivered, and then what the
    // controller queued while handling it.
    void CarSays(const QByteArray& bytes)
    {
        m_device->Arrive(bytes);
        Deliver();
    }
    void Unplug()
    {
        m_device->Vanish();
        Deliver();
    }
    static void Deliver()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Holds direction `code` in the live drive until it is driven; whether it is.
    bool Hold(std::uint16_t code)
    {
        QString why;
        if (!m_drive->Steer(code, 200, &why))
            return false;
        m_clock->Advance(CDriveController::kSteerSettleMs);
        return m_drive->Snapshot().driving == code;
    }
    // What went on the line since the last call.
    QByteArray Sent() { return std::exchange(m_device->sent, {}); }
    std::vector<std::string> TakeEvents() { return std::exchange(m_events, {}); }
    std::string Status() const { return GbkToUtf8(m_drive->RunStatus()); }

    // The device and the clock belong to the controller side once SetUp has moved them. These
    // pointers must not be deleted, and they are of use only while m_drive exists.
    ScriptedDevice* m_device = nullptr;
    FakeClock* m_clock = nullptr;
    std::unique_ptr<CDriveController> m_drive;
    std::vector<std::string> m_events;
    // TakeEvents does not clear this list, so its size counts the failures of the whole test.
    std::vector<std::string> m_failures;
};

using Events = std::vector<std::string>;

TEST_F(DriveTest, ProgramRunsGroupByGroupAndSaysWhenItIsDone)
{
    Program({{1, 500}, {4, 200}, {10, 65535}});

    EXPECT_EQ(m_drive->Execute(), DriveResult::Sent);
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}));
    EXPECT_EQ(m_device->openedPath, DeviceForPort(3));
    ASSERT_FALSE(m_device->applied.empty());
    EXPECT_EQ(m_device->applied.back(), (LineSettings{19200, SerialParity::None, 8, SerialStopBits::One}));
    ASSERT_FALSE(m_device->rts.empty());
    EXPECT_TRUE(m_device->rts.back());
    EXPECT_EQ(TakeEvents(),
              (Events{"disabled", "status 正在执行第 1 项：向前 500 毫秒", "started 3", "sent 0 500"}));
    EXPECT_FALSE(m_drive->ExecuteEnabled());

    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{4, 200}}));
    EXPECT_EQ(TakeEvents(), (Events{"status 正在执行第 2 项：向左 200 毫秒", "ack 0", "sent 1 200"}));

    // Noise ahead, and the reply split over three events.
    CarSays(QByteArray("\x13\xAA", 2));
    CarSays(QByteArray("\x55", 1));
    EXPECT_TRUE(Sent().isEmpty());
    CarSays(QByteArray("\x02\x00", 2));
    EXPECT_EQ(Sent(), FrameOf({{10, 65535}}));
    EXPECT_EQ(TakeEvents(), (Events{"status 正在执行第 3 项：右后 65535 毫秒", "ack 1", "sent 2 65535"}));

    CarSays(kAck);
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_EQ(TakeEvents(), (Events{"enabled", "status 执行完毕", "ack 2", "ended Completed"}));
    EXPECT_FALSE(m_device->IsOpen()) << "the port is closed at the end of the run";
    EXPECT_FALSE(m_drive->Running());

    CarSays(kAck);  // a stray answer while idle
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(m_failures.empty());
}

// The operator's action that sends nothing leaves everything idle and the port closed.
TEST_F(DriveTest, EmptyProgramSendsNothingEvenWhenSlot0HoldsADeletedGroup)
{
    Program({{1, 500}});
    // The return value shows that the cursor did land on the group. If it had not, Delete might
    // remove nothing and the test would prove little.
    ASSERT_NE(program->Next(), "");  // the cursor on the group, then delete it
    program->Delete();
    ASSERT_EQ(program->Record().header.count, 0u);
    // This is the trap the test sets: the count is 0 while slot 0 still has commands in it.
    // Execute has to go by the count, or it would send a group the operator deleted.
    ASSERT_GT(program->Record().slots[0].header.count, 0u) << "slot 0 still holds the deleted group";

    EXPECT_EQ(m_drive->Execute(), DriveResult::NothingToSend);
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_FALSE(m_drive->Running());
    EXPECT_TRUE(m_drive->ExecuteEnabled());
    EXPECT_FALSE(m_device->IsOpen());
    EXPECT_TRUE(TakeEvents().empty());

    // An empty working group tested, or a command of 0 ms: the same, with no news.
    m_drive->TestGroup();
    // A composed command with a duration of 0 ms counts as nothing to send, although a frame for
    // it could be built, as the OneStepOfZero case further down does.
    single->Compose(1, 0);
    m_drive->TestCommand();
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_FALSE(m_drive->Running());
    EXPECT_TRUE(TakeEvents().empty());
}

// A test of the current command that finds none to send says why in the list's words as the
// call returns (the console shows them and keeps no copy of the rule), also when it ends a
// run; an empty group or program tested or run is told nothing, and a command to send is sent.
TEST_F(DriveTest, ATestOfNoCommandSaysWhyInTheListsWords)
{
    std::vector<std::string> refusals;
    QObject::connect(m_drive.get(), &CDriveController::ActionRefused,
                     [&](const QString& message) { refusals.push_back(message.toStdString()); });
    const std::vector<std::string> once = {RefusalWords(Refusal::NoCommand)};
    EXPECT_EQ(m_drive->TestGroup(), DriveResult::NothingToSend);
    EXPECT_EQ(m_drive->Execute(), DriveResult::NothingToSend);
    EXPECT_EQ(m_drive->TestCommand(), DriveResult::NothingToSend) << "none composed yet";
    EXPECT_EQ(refusals, once);

    Program({{1, 500}});
    ASSERT_EQ(m_drive->Execute(), DriveResult::Sent);
    Sent();
    single->Compose(1, 0);
    EXPECT_EQ(m_drive->TestCommand(), DriveResult::NothingToSend) << "a command of 0 ms, mid-run";
    EXPECT_FALSE(m_drive->Running());
    QCoreApplication::processEvents();
    EXPECT_EQ(refusals, std::vector<std::string>(2, once[0])) << "told once, as the call returned";

    CarSays(kAck);
    single->Compose(1, 300);
    EXPECT_EQ(m_drive->TestCommand(), DriveResult::Sent);
    QCoreApplication::processEvents();
    EXPECT_EQ(refusals.size(), 2u);
}

// Any failure once a run or a test has started ends it: idle, 执行 enabled, the port closed,
// and the next 执行 starts from the first group.
struct FailureCase {
    const char* name;
    int acksBefore;  // acknowledgements before the failure
    // Runs after the acknowledgements and after the recorded bytes and events have been emptied,
    // so what is checked next comes from the failure alone.
    std::function<void(DriveTest&)> fail;
    std::string status;
    std::string ended;
    // Zero-based. With one acknowledgement before the failure, group 0 is done and group 1 is on
    // the car. Losing the device then gives 1. If the answer to group 1 arrives and sending group
    // 2 is what fails, the result is 2.
    int lostGroup;  // the first group not acknowledged
};

// GoogleTest finds this through the namespace of the argument, so it must stay in the same
// namespace as the struct. Without it, a failing case would be shown as a dump of raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunFailures : public DriveTest, public ::testing::WithParamInterface<FailureCase> {};

// Starts a three-group run, brings it to the wanted point, breaks it, and then checks the idle
// state that all the failures have in common. It finishes with a new run, to show that nothing of
// the broken one is carried over.
TEST_P(RunFailures, EndTheRun)
{
    const FailureCase& c = GetParam();
    Program({{1, 500}, {2, 600}, {4, 700}});
    m_drive->Execute();
    for (int i = 0; i < c.acksBefore; ++i)
        CarSays(kAck);
    // Empties the record of the start of the run. The events matter most here, because the
    // searches below must not find lines from before the failure.
    Sent();
    TakeEvents();

    c.fail(*this);
    EXPECT_FALSE(m_drive->Running());
    EXPECT_TRUE(m_drive->ExecuteEnabled());
    EXPECT_FALSE(m_device->IsOpen());
    EXPECT_EQ(Status(), c.status);
    const Events events = TakeEvents();
    // The failure line and the end line are searched for one at a time, since the rest of the list
    // differs from case to case. The refused send, for one, has an acknowledgement ahead of it.
    EXPECT_NE(std::find(events.begin(), events.end(), "failure"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), c.ended), events.end());
    EXPECT_EQ(m_failures.size(), 1u);
    EXPECT_EQ(m_drive->Snapshot().lostGroup, c.lostGroup) << "where a resumed run would start";

    // Undoes the write error that one of the cases leaves set. The case with the refused open
    // restores openResult itself.
    m_device->writeResult = {};
    Sent();
    EXPECT_EQ(m_drive->Execute(), DriveResult::Sent);
    EXPECT_EQ(Sent(), FrameOf({{1, 500}})) << "the next 执行 starts afresh";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunFailures,
    ::testing::Values(FailureCase{"SendRefusedOnAdvance", 1,
                                  [](DriveTest& t) {
                                      t.m_device->writeResult = {SerialFault::Other, "I/O error"};
                                      t.CarSays(kAck);
                                  },
                                  "串口出错，运行已停止", "ended Failed", 2},
                      // Lost with group 2 on the car: it may still be carrying it out.
                      FailureCase{"DeviceLost", 1, [](DriveTest& t) { t.Unplug(); },
                                  "已断开，小车可能仍在执行第 2 项", "ended DeviceLost", 1},
                      // 再次执行 during a run goes out on the port as it is, which refuses it.
                      FailureCase{"SendRefusedOnRepeat", 0,
                                  [](DriveTest& t) {
                                      t.m_device->writeResult = {SerialFault::Other, "I/O error"};
                                      t.m_drive->Repeat();
                                      QCoreApplication::processEvents();
                                  },
                                  "串口出错，小车可能仍在执行第 1 项", "ended Failed", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveTest, SendRefusedRightAfterPrepareRunLeavesTheConsoleIdle)
{
    Program({{1, 500}, {2, 600}});
    m_device->writeResult = {SerialFault::Other, "I/O error"};
    EXPECT_EQ(m_drive->Execute(), DriveResult::SendRefused);
    EXPECT_TRUE(m_failures.empty()) << "told after the call returns, not from inside it";
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_drive->Running()) << "a run left marked running would skip group 1 next time";
    EXPECT_TRUE(m_drive->ExecuteEnabled());
    EXPECT_FALSE(m_device->IsOpen());
    ASSERT_EQ(m_failures.size(), 1u);
    EXPECT_NE(m_failures[0].find("I/O error"), std::string::npos) << m_failures[0];

    m_device->writeResult = {};
    EXPECT_EQ(m_drive->Execute(), DriveResult::Sent);
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}));
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{2, 600}}));
}

TEST_F(DriveTest, AbortEndsTheRunAndTheCarsAnswerSendsNothing)
{
    Program({{1, 500}, {2, 600}});
    m_drive->Execute();
    Sent();
    TakeEvents();

    m_drive->Abort();
    EXPECT_EQ(Sent(), kAbort);
    EXPECT_EQ(TakeEvents(), (Events{"enabled", "status 已中止", "ended Aborted"}));
    // The run is over, so an answer that comes now must neither release group 2 nor add an event.
    CarSays(kAck);
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_TRUE(m_events.empty());

    // Abort while idle: the frame goes out on the port as it is; nothing else changes.
    m_drive->Abort();
    // The frame goes out again, yet no "ended Aborted" follows, because there is no run left to
    // end.
    EXPECT_EQ(Sent(), kAbort);
    EXPECT_EQ(Status(), "已中止");
    EXPECT_TRUE(m_events.empty());
}

// When the acknowledgement is due: the steps' durations plus the wire time of the frame and
// of the four-byte reply at 19200 baud, ten bits a byte, rounded up to the millisecond.
struct DueCase {
    const char* name;
    QByteArray frame;
    // Milliseconds counted from the moment the frame is sent.
    std::int64_t dueMs;
};

void PrintTo(const DueCase& c, std::ostream* os)
{
    *os << c.name;
}

class DueTimes : public ::testing::TestWithParam<DueCase> {};

// Checks the calculation by itself, with no controller or clock. The waiting times in the later
// tests build on these numbers: 508 for a step of 500 ms, 608 for 600 ms and 208 for 200 ms.
TEST_P(DueTimes, AreTheStepsPlusTheWire)
{
    const ByteArray frame = ToByteArray(GetParam().frame);
    EXPECT_EQ(AckDueMs(frame), GetParam().dueMs);
}

// Twelve steps of 1000 ms give 12000 ms of driving. With 30.2 ms on the wire, the sum is rounded
// up to 12031.
Steps FullGroup()
{
    Steps s;
    for (int i = 0; i < 12; ++i)
        s.push_back({1, 1000});
    return s;
}

// For one step, 14 bytes are 140 bits, and 140 / 19200 s is 7.29 ms, so 500 ms becomes 508 and 0
// ms becomes 8. An empty frame still counts the four bytes of the reply: 40 bits take 2.08 ms,
// which rounds up to 3.
INSTANTIATE_TEST_SUITE_P(Frames, DueTimes,
                         ::testing::Values(
                             // 14 bytes on the wire: 7.29 ms
                             DueCase{"OneStep", FrameOf({{1, 500}}), 508},
                             DueCase{"OneStepOfZero", FrameOf({{1, 0}}), 8},
                             DueCase{"Longest", FrameOf({{10, 65535}}), 65543},
                             // 38 + 4 bytes: 21.9 ms
                             DueCase{"InterfaceTest", kInterfaceTest, 8022},
                             // 54 + 4 bytes: 30.2 ms
                             DueCase{"FullGroup", FrameOf(FullGroup()), 12031}, DueCase{"Abort", kAbort, 8},
                             DueCase{"Nothing", QByteArray(), 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// No answer 3 s after it was due: the status line says so and counts, once a second; nothing
// is resent; a late answer still advances the run.
TEST_F(DriveTest, LateAcknowledgementIsShownAndCountedButNothingIsResent)
{
    Program({{1, 500}, {2, 600}});
    m_drive->Execute();
    Sent();
    TakeEvents();

    m_clock->Advance(508 + 2999);  // due after 508 ms
    EXPECT_EQ(TakeEvents(), (Events{"overdue 0 1", "overdue 0 2"}));
    EXPECT_EQ(Status(), "正在执行第 1 项：向前 500 毫秒");
    m_clock->Advance(1);
    EXPECT_EQ(TakeEvents(), (Events{"status 第 1 项：等待小车应答，已超时 3 秒", "overdue 0 3"}));
    m_clock->Advance(999);
    EXPECT_TRUE(m_events.empty()) << "once a second, not more";
    m_clock->Advance(1);
    EXPECT_EQ(TakeEvents(), (Events{"status 第 1 项：等待小车应答，已超时 4 秒", "overdue 0 4"}));
    EXPECT_TRUE(Sent().isEmpty()) << "nothing is resent";
    EXPECT_FALSE(m_drive->ExecuteEnabled());

    CarSays(kAck);  // late, but it counts; the link is named slow
    EXPECT_EQ(Sent(), FrameOf({{2, 600}}));
    EXPECT_EQ(Status(), "第 2 项：连接较慢，应答比预计晚 4.0 秒");
    TakeEvents();
    m_clock->Advance(608 + 999);
    EXPECT_TRUE(m_events.empty());
    m_clock->Advance(1);
    EXPECT_EQ(TakeEvents(), (Events{"overdue 1 1"})) << "the new group is timed from when it went out";

    // 再次执行 is owed an answer of its own: the run still waits for its group, and counts on.
    m_drive->Repeat();
    EXPECT_EQ(Sent(), kRepeat);
    m_clock->Advance(1000);
    EXPECT_EQ(TakeEvents(), (Events{"overdue 1 2"}));

    // 中止 ends the wait with the run.
    m_drive->Abort();
    TakeEvents();
    m_clock->Advance(60'000);
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(Status(), "已中止");
}

// A tested command gets no overdue reports, but it does not wait forever either. It is due after
// 508 ms and is written off 3 s later, at 3508 ms, well within the minute that passes here.
TEST_F(DriveTest, TestsAreNotTimedWhileIdle)
{
    single->Compose(1, 500);
    m_drive->TestCommand();
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}));
    m_clock->Advance(60'000);
    EXPECT_TRUE(TakeEvents().empty()) << "the status line belongs to program runs";
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle) << "an unanswered test is written off";
    // The test was written off already, so this answer belongs to nothing and must change nothing.
    CarSays(kAck);
    EXPECT_FALSE(m_drive->Running());
    EXPECT_FALSE(m_device->IsOpen());
    EXPECT_TRUE(TakeEvents().empty());
}

// Sequences of actions and the car's bytes, over a three-group program and a tested command:
// after each step, what went on the line, the phase and the run line. Every frame is owed one
// answer, paid in order; the run moves on only on the answer to its own group.
// Drive holds 向前 in the live drive: the controller sends its next step on each answer to
// the last; Let lets it go.
enum class Act { Execute, Test, Interface, Repeat, Abort, Car, Wait, Drive, Let, Port };

// One action with the full expectation after it. An empty sent means that nothing at all may go on
// the line. The last two members have defaults, so most steps can leave them out.
struct Step {
    Act act;
    QByteArray sent;
    DrivePhase phase;
    std::string line;
    QByteArray bytes = {};  // Car: what the car sends
    qint64 ms = 0;          // Wait: how long
};

Step Do(Act act, const QByteArray& sent, DrivePhase phase, std::string line)
{
    return {act, sent, phase, std::move(line)};
}
Step Car(const QByteArray& bytes, const QByteArray& sent, DrivePhase phase, std::string line)
{
    return {Act::Car, sent, phase, std::move(line), bytes};
}
// Always expects silence on the line. A wait that should make the controller send something has to
// be written as a plain Step, as AStepTheCarIgnoredIsWrittenOff does.
Step Wait(qint64 ms, DrivePhase phase, std::string line)
{
    return {Act::Wait, {}, phase, std::move(line), {}, ms};
}

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Scenario& c, std::ostream* os)
{
    *os << c.name;
}

class Scenarios : public DriveTest, public ::testing::WithParamInterface<Scenario> {};

const QByteArray kG1 = FrameOf({{1, 500}});
const QByteArray kG2 = FrameOf({{2, 600}});
const QByteArray kG3 = FrameOf({{4, 700}});
const QByteArray kTest = FrameOf({{8, 800}});
const std::string kL1 = "正在执行第 1 项：向前 500 毫秒";
const std::string kL2 = "正在执行第 2 项：向后 600 毫秒";
const std::string kL3 = "正在执行第 3 项：向左 700 毫秒";
const std::string kAwaitingRepeat = "再次执行：等待小车做完上一个动作（时长未知）";
const std::string kBehindRepeat = "（小车先做完再次执行的动作）";
constexpr auto kIdle = DrivePhase::Idle;
constexpr auto kSettling = DrivePhase::Settling;
constexpr auto kTesting = DrivePhase::Testing;
constexpr auto kRunning = DrivePhase::Running;
constexpr auto kDriving = DrivePhase::Driving;
const QByteArray kStep = FrameOf({{1, 200}});

TEST_P(Scenarios, SendWhatTheAnswersEarn)
{
    Program({{1, 500}, {2, 600}, {4, 700}});
    single->Compose(8, 800);
    QString why;
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        switch (step.act) {
        case Act::Execute:
            m_drive->Execute();
            break;
        case Act::Test:
            m_drive->TestCommand();
            break;
        case Act::Interface:
            m_drive->InterfaceTest();
            break;
        case Act::Repeat:
            m_drive->Repeat();
            break;
        case Act::Abort:
            m_drive->Abort();
            break;
        case Act::Car:
            CarSays(step.bytes);
            break;
        case Act::Wait:
            m_clock->Advance(step.ms);
            break;
        case Act::Drive:
            m_drive->Steer(1, 200, &why);
            m_clock->Advance(CDriveController::kSteerSettleMs);
            break;
        case Act::Let:
            m_drive->Steer(0, 200, &why);
            break;
        case Act::Port:
            m_drive->SelectPort(5);
            break;
        }
        const DriveSnapshot& run = m_drive->Snapshot();
        EXPECT_EQ(Sent().toHex(' '), step.sent.toHex(' ')) << "step " << i + 1;
        EXPECT_EQ(run.phase, step.phase) << "step " << i + 1;
        EXPECT_EQ(Status(), step.line) << "step " << i + 1;
        EXPECT_EQ(run.executeEnabled, step.phase != kRunning) << "step " << i + 1;
    }
    EXPECT_TRUE(m_failures.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Scenarios,
    ::testing::Values(
        Scenario{"WholeProgram",
                 {Do(Act::Execute, kG1, kRunning, kL1), Car(kAck, kG2, kRunning, kL2),
                  Car(kAck, kG3, kRunning, kL3), Car(kAck, {}, kIdle, "执行完毕"),
                  Car(kAck, {}, kIdle, "执行完毕")}},
        Scenario{"ExecuteRightAfterAnUnansweredTest",
                 {Do(Act::Test, kTest, kTesting, ""), Do(Act::Execute, kG1, kRunning, kL1),
                  Car(kAck, {}, kRunning, kL1),  // the test's answer
                  Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"TwoTestsInARowThenExecute",
                 {Do(Act::Test, kTest, kTesting, ""), Do(Act::Test, kTest, kTesting, ""),
                  Do(Act::Execute, kG1, kRunning, kL1), Car(kAck, {}, kRunning, kL1),
                  Car(kAck, {}, kRunning, kL1), Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"TestAnsweredEndsTheTest",
                 {Do(Act::Test, kTest, kTesting, ""), Car(kAck, {}, kIdle, ""), Car(kAck, {}, kIdle, "")}},
        // A repeat of a movement this console never sent: owed, however long, and said so;
        // the run's first group is paid by the next answer.
        Scenario{
            "RepeatOfUnknownLengthOwedBeforeExecute",
            {Do(Act::Repeat, kRepeat, kSettling, kAwaitingRepeat), Wait(600'000, kSettling, kAwaitingRepeat),
             Do(Act::Execute, kG1, kRunning, kL1 + kBehindRepeat),
             Wait(60'000, kRunning, kL1 + kBehindRepeat), Car(kAck, {}, kRunning, kL1),
             Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"RepeatOfAKnownMovementOwedBeforeExecute",
                 {Do(Act::Test, kTest, kTesting, ""), Car(kAck, {}, kIdle, ""),
                  Do(Act::Repeat, kRepeat, kSettling, ""), Do(Act::Execute, kG1, kRunning, kL1),
                  Car(kAck, {}, kRunning, kL1), Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"InterfaceTestOwedBeforeExecute",
                 {Do(Act::Interface, kInterfaceTest, kSettling, ""), Do(Act::Execute, kG1, kRunning, kL1),
                  Car(kAck, {}, kRunning, kL1), Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"AbortWritesOffWhatCameBeforeIt",
                 {Do(Act::Repeat, kRepeat, kSettling, kAwaitingRepeat),
                  Do(Act::Interface, kInterfaceTest, kSettling, kAwaitingRepeat),
                  Do(Act::Abort, kAbort, kSettling, ""), Do(Act::Execute, kG1, kRunning, kL1),
                  Car(kAck, {}, kRunning, kL1),  // the abort's one answer
                  Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"AbortMidRunThenExecuteThenTheLateAnswer",
                 {Do(Act::Execute, kG1, kRunning, kL1), Car(kAck, kG2, kRunning, kL2),
                  Do(Act::Abort, kAbort, kSettling, "已中止"), Do(Act::Execute, kG1, kRunning, kL1),
                  Car(kAck, {}, kRunning, kL1), Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"TestDuringARunTakesItOver",
                 {Do(Act::Execute, kG1, kRunning, kL1), Do(Act::Test, kTest, kTesting, "已中止"),
                  Car(kAck, {}, kTesting, "已中止"),  // group 1's answer
                  Car(kAck, {}, kIdle, "已中止"), Car(kAck, {}, kIdle, "已中止")}},
        Scenario{
            "RepeatDuringARunIsOwedItsOwnAnswer",
            {Do(Act::Execute, kG1, kRunning, kL1), Do(Act::Repeat, kRepeat, kRunning, kL1),
             Car(kAck, kG2, kRunning, kL2), Car(kAck, {}, kRunning, kL2), Car(kAck, kG3, kRunning, kL3)}},
        Scenario{"AFrameNotTheRunsOwnIsWrittenOff",
                 {Do(Act::Interface, kInterfaceTest, kSettling, ""),
                  // due at 8022 ms, and group 1 behind it at 8530: the car carries them out in turn
                  Do(Act::Execute, kG1, kRunning, kL1), Wait(11'021, kRunning, kL1),
                  Wait(1, kRunning, kL1),  // the interface test written off, 3 s after it was due
                  Wait(1000, kRunning, "第 1 项：等待小车应答，已超时 3 秒"),
                  // 3.5 s after it was due: the link is named slow while group 2 is on the car
                  Car(kAck, kG2, kRunning, "第 2 项：连接较慢，应答比预计晚 3.5 秒")}},
        Scenario{"TheRunsOwnGroupIsNeverWrittenOff",
                 {Do(Act::Execute, kG1, kRunning, kL1),
                  Wait(600'508, kRunning, "第 1 项：等待小车应答，已超时 600 秒"),
                  Car(kAck, kG2, kRunning, "第 2 项：连接较慢，应答比预计晚 600.0 秒")}},
        Scenario{"AnUnansweredTestIsWrittenOff",
                 {Do(Act::Test, kTest, kTesting, ""), Wait(808 + 2999, kTesting, ""), Wait(1, kIdle, ""),
                  Do(Act::Execute, kG1, kRunning, kL1), Car(kAck, kG2, kRunning, kL2)}},
        // Nothing reopens the port while answers are owed: half an answer stays half received.
        Scenario{"AnAnswerSplitAcrossARepeat",
                 {Do(Act::Execute, kG1, kRunning, kL1), Car(QByteArray("\xAA\x55", 2), {}, kRunning, kL1),
                  Do(Act::Repeat, kRepeat, kRunning, kL1), Car(QByteArray("\x02\x00", 2), kG2, kRunning, kL2),
                  Car(kAck, {}, kRunning, kL2), Car(kAck, kG3, kRunning, kL3)}},
        Scenario{"AnAnswerSplitAcrossAnInterfaceTest",
                 {Do(Act::Test, kTest, kTesting, ""), Car(QByteArray("\xAA", 1), {}, kTesting, ""),
                  Do(Act::Interface, kInterfaceTest, kTesting, ""),
                  Car(QByteArray("\x55\x02\x00", 3), {}, kSettling, ""), Car(kAck, {}, kIdle, "")}},
        // The test's answer leaves the repeat owed: the port stays open and 中止 reaches the car.
        Scenario{
            "TestThenRepeatThenTheTestsAnswer",
            {Do(Act::Test, kTest, kTesting, ""), Do(Act::Repeat, kRepeat, kTesting, ""),
             Car(kAck, {}, kSettling, ""), Do(Act::Abort, kAbort, kSettling, ""), Car(kAck, {}, kIdle, "")}},
        Scenario{"AbortAfterAFinishedTest",
                 {Do(Act::Test, kTest, kTesting, ""), Car(kAck, {}, kIdle, ""),
                  Do(Act::Abort, kAbort, kSettling, ""), Car(kAck, {}, kIdle, "")}},
        // Another port chosen while anything is owed is refused; the run goes on on its own port.
        Scenario{"PortChoiceRefusedWhileOwed",
                 {Do(Act::Execute, kG1, kRunning, kL1), Do(Act::Port, {}, kRunning, kL1),
                  Car(kAck, kG2, kRunning, kL2), Do(Act::Abort, kAbort, kSettling, "已中止"),
                  Do(Act::Port, {}, kSettling, "已中止"), Car(kAck, {}, kIdle, "已中止"),
                  Do(Act::Port, {}, kIdle, "已中止"), Do(Act::Abort, kAbort, kSettling, "已中止")}},
        Scenario{"DriveStepsOnEachAnswerAndAbortsWhenLetGo",
                 {Do(Act::Drive, kStep, kDriving, ""), Car(kAck, kStep, kDriving, ""),
                  Car(kAck, kStep, kDriving, ""), Do(Act::Let, kAbort, kSettling, ""),
                  Car(kAck, {}, kIdle, ""),  // the abort's one answer
                  Car(kAck, {}, kIdle, "")}},
        Scenario{"RunAndTestsRefusedWhileDriving",
                 {Do(Act::Drive, kStep, kDriving, ""), Do(Act::Execute, {}, kDriving, ""),
                  Do(Act::Test, {}, kDriving, ""), Do(Act::Interface, {}, kDriving, ""),
                  Do(Act::Repeat, {}, kDriving, ""), Do(Act::Port, {}, kDriving, ""),
                  Do(Act::Let, kAbort, kSettling, ""), Do(Act::Execute, kG1, kRunning, kL1),
                  Car(kAck, {}, kRunning, kL1),  // the abort's answer
                  Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"DriveRefusedDuringARun",
                 {Do(Act::Execute, kG1, kRunning, kL1), Do(Act::Drive, {}, kRunning, kL1),
                  Car(kAck, kG2, kRunning, kL2)}},
        Scenario{"DriveAfterAnUnansweredTest",
                 {Do(Act::Test, kTest, kTesting, ""), Do(Act::Drive, kStep, kDriving, ""),
                  Car(kAck, {}, kDriving, ""),  // the test's answer
                  Car(kAck, kStep, kDriving, ""), Do(Act::Let, kAbort, kSettling, "")}},
        Scenario{"AStepTheCarIgnoredIsWrittenOff",
                 {Do(Act::Drive, kStep, kDriving, ""),
                  // due 208 ms after it went out: written off 3 s later, and the next goes
                  Wait(3207, kDriving, ""), Step{Act::Wait, kStep, kDriving, "", {}, 1},
                  Do(Act::Let, kAbort, kSettling, "")}},
        Scenario{"TwoAnswersInOneReadPayTwoFrames",
                 {Do(Act::Execute, kG1, kRunning, kL1), Do(Act::Repeat, kRepeat, kRunning, kL1),
                  Car(kAck + kAck, kG2, kRunning, kL2),  // group 1's and the repeat's, read at once
                  Car(kAck, kG3, kRunning, kL3)}},
        Scenario{"AnAnswerBeyondWhatWasOwedIsNotTheNextGroups",
                 {Do(Act::Execute, kG1, kRunning, kL1), Car(kAck + kAck, kG2, kRunning, kL2),
                  Car(kAck, kG3, kRunning, kL3)}},
        Scenario{"AStaleTailWaitingBeforeTheOpen",
                 {Car(QByteArray("\xAA\x55\x02", 3), {}, kIdle, ""), Do(Act::Execute, kG1, kRunning, kL1),
                  Car(QByteArray("\x00", 1), {}, kRunning, kL1), Car(kAck, kG2, kRunning, kL2)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every event has a row in every phase: what it does there may be nothing, but the table
// says so.
TEST(DriveTable, ListsEveryEventInEveryPhase)
{
    const DrivePhase phases[] = {DrivePhase::Idle,    DrivePhase::Settling, DrivePhase::Testing,
                                 DrivePhase::Running, DrivePhase::Driving,  DrivePhase::Adrift};
    for (DrivePhase phase : phases) {
        for (int e = 0; e <= static_cast<int>(DriveEvent::Identify); ++e)
            EXPECT_TRUE(CDriveController::Lists(phase, static_cast<DriveEvent>(e)))
                << "phase " << static_cast<int>(phase) << ", event " << e;
    }
}

// The car finishes what it is doing before it takes the next frame: 测试接口 pressed 5 s into a
// 20 s group is due 8 s after the group, and its answer never pays for the run's next group.
TEST_F(DriveTest, AFrameSentMidGroupIsDueAfterTheGroup)
{
    Program({{1, 20000}, {2, 600}, {4, 700}});
    m_drive->Execute();
    EXPECT_EQ(Sent(), FrameOf({{1, 20000}}));
    m_clock->Advance(5000);
    m_drive->InterfaceTest();
    EXPECT_EQ(Sent(), kInterfaceTest);

    m_clock->Advance(15'008);  // group 1 done at 20 008 ms
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{2, 600}}));
    m_clock->Advance(8022 + 2999);  // the interface test's 8 s, then nearly 3 s more
    EXPECT_EQ(m_drive->Snapshot().owed, 2) << "the interface test is still waited for";
    CarSays(kAck);  // its answer, late
    EXPECT_TRUE(Sent().isEmpty()) << "group 3 waits for group 2's own answer";
    EXPECT_EQ(Status(), "正在执行第 2 项：向后 600 毫秒");
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{4, 700}}));
    CarSays(kAck);
    EXPECT_EQ(Status(), "执行完毕");
}

// What is edited or loaded during a run is for the next one: the car gets the groups as
// they stood at 执行, and every front end names them from the run's copy.
TEST_F(DriveTest, ARunSendsTheProgramAsItStoodAtExecute)
{
    Program({{1, 500}, {2, 600}, {4, 700}, {8, 800}});
    m_drive->Execute();
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}) + FrameOf({{2, 600}}));

    ASSERT_NE(program->Select(1), "");
    ASSERT_NE(program->Delete(), "");  // group 2, while it runs
    single->Compose(10, 100);
    ASSERT_NE(single->AddToProgram(), "");
    CarSays(kAck);
    EXPECT_EQ(Status(), "正在执行第 3 项：向左 700 毫秒") << "named from the run's copy";
    CarSays(kAck);
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{4, 700}}) + FrameOf({{8, 800}}));
    EXPECT_EQ(Status(), "执行完毕");
    Events sent;
    for (const std::string& e : TakeEvents())
        if (e.rfind("sent ", 0) == 0 || e.rfind("started ", 0) == 0)
            sent.push_back(e);
    EXPECT_EQ(sent, (Events{"started 4", "sent 0 500", "sent 1 600", "sent 2 700", "sent 3 800"}));
    EXPECT_EQ(m_drive->RunProgram().header.count, 4u);
    EXPECT_EQ(program->Record().header.count, 4u) << "3 left and one added, for the next run";
}

// Another port chosen while the car may still carry out what was sent is refused after the
// call returns, and the port in use stays open for 中止.
TEST_F(DriveTest, ChoosingAnotherPortWhileOwedIsRefused)
{
    std::vector<std::string> refusals;
    QObject::connect(m_drive.get(), &CDriveController::ActionRefused,
                     [&](const QString& message) { refusals.push_back(message.toStdString()); });
    Program({{1, 500}});
    m_drive->Execute();
    Sent();
    EXPECT_FALSE(m_drive->SelectPort(4));
    EXPECT_TRUE(refusals.empty()) << "told after the call returns";
    QCoreApplication::processEvents();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("中止"), std::string::npos) << refusals[0];
    EXPECT_EQ(m_drive->Port(), 3);
    EXPECT_TRUE(m_device->IsOpen());
    EXPECT_TRUE(m_drive->SelectPort(3)) << "the port in use chosen again changes nothing";
    EXPECT_TRUE(m_device->IsOpen());

    m_drive->Abort();
    EXPECT_EQ(Sent(), kAbort);
    CarSays(kAck);
    EXPECT_TRUE(m_drive->SelectPort(4));
    EXPECT_EQ(m_drive->Port(), 4);
    EXPECT_FALSE(m_device->IsOpen());
}

// A drive ended by anything but its own letting go is told so, once the call that ended it
// is done; what is still held drives nothing until it is let go.
TEST_F(DriveTest, ADriveEndedFromOutsideIsTold)
{
    struct Listener : CDriveListener {
        void DriveChanged(std::uint16_t code) override { changes.push_back(code); }
        void DriveStepSent(std::uint16_t, std::uint16_t) override {}
        void DriveEnded() override { ++ended; }
        std::vector<int> changes;
        int ended = 0;
    } listener;
    m_drive->SetDriveListener(&listener);
    QString why;
    ASSERT_TRUE(Hold(1));
    m_drive->Abort();
    EXPECT_EQ(listener.ended, 1);
    EXPECT_FALSE(m_drive->Steer(1, 200, &why)) << "still held: waits to be let go";
    EXPECT_TRUE(why.isEmpty());
    EXPECT_EQ(Sent(), kStep + kAbort);
    m_drive->Steer(0, 200, &why);

    ASSERT_TRUE(Hold(1));
    Unplug();
    EXPECT_EQ(listener.ended, 2);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Adrift) << "the step may still be on the car";
    m_clock->Advance(208 + 2999);  // the step went out behind the abort, then 3 s for a late car
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Adrift);
    m_clock->Advance(1);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    m_drive->Steer(0, 200, &why);

    ASSERT_TRUE(Hold(1));
    m_drive->Steer(0, 200, &why);  // its own letting go
    EXPECT_EQ(listener.ended, 2);
    EXPECT_EQ(listener.changes, (std::vector<int>{1, 0, 1, 0, 1, 0}));
    m_drive->SetDriveListener(nullptr);
}

// A bridge that connects in the background: the window waits for nothing, the run line says
// it is connecting, 中止 gives the connection up (nothing reached the car), and what was sent
// is due only from when the link came up.
TEST_F(DriveTest, ALinkStillConnectingIsShownAndCanBeGivenUp)
{
    m_device->connectsLater = true;
    Program({{1, 500}, {2, 600}});
    EXPECT_EQ(m_drive->Execute(), DriveResult::Sent);
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_EQ(Status().rfind("正在连接 ", 0), 0u) << Status();
    EXPECT_TRUE(m_drive->Running());

    m_clock->Advance(2000);  // the connect takes 2 s
    m_device->Connect();
    Deliver();
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}));
    EXPECT_EQ(Status(), "正在执行第 1 项：向前 500 毫秒");
    m_clock->Advance(508 + 2999);
    EXPECT_EQ(Status(), "正在执行第 1 项：向前 500 毫秒") << "due 508 ms after the link came up";
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{2, 600}}));
    m_drive->Abort();
    EXPECT_EQ(Sent(), kAbort) << "on a link that is up, 中止 reaches the car";
    CarSays(kAck);

    // Given up while connecting: the port closes and nothing is sent, ever.
    m_drive->Execute();
    EXPECT_TRUE(m_device->IsOpen() && m_device->Connecting());
    m_drive->Abort();
    EXPECT_FALSE(m_device->IsOpen());
    EXPECT_EQ(Status(), "已中止");
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_TRUE(m_device->held.isEmpty());

    // A connection that never comes up: the run ends as a failure of the line, not a loss,
    // and nothing of it reached the car.
    m_drive->Execute();
    Unplug();
    EXPECT_EQ(Status(), "串口出错，运行已停止");
    EXPECT_FALSE(m_drive->Running());
    EXPECT_TRUE(Sent().isEmpty());
}

// Ctrl+C (or Ctrl+\\) in the terminal that started the console, mid-run: the signal reaches
// the loop, and the abort frame is the last thing on the line.
TEST_F(DriveTest, CtrlCMidRunSendsTheAbortFrameLast)
{
    for (int signal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        Program({{1, 500}, {2, 600}});
        CStopSignals stop({SIGINT, SIGQUIT});
        ASSERT_TRUE(stop.IsValid());
        int caught = 0;
        QObject::connect(&stop, &CStopSignals::Caught, [&](int s) {
            caught = s;
            m_drive->StopForExit(200);
        });
        m_drive->Execute();
        CarSays(kAck);
        ASSERT_EQ(Sent(), FrameOf({{1, 500}}) + FrameOf({{2, 600}}));
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return caught != 0; }));
        EXPECT_EQ(caught, signal);
        EXPECT_EQ(Sent(), kAbort);
        EXPECT_FALSE(m_drive->Running());
        CarSays(kAck);
        EXPECT_TRUE(Sent().isEmpty()) << "nothing after the abort frame";
        ASSERT_NE(program->Select(0), "");
        program->Delete();
        program->Delete();
    }
}

// A front end that acts as soon as it is told (中止 on the first acknowledgement) is told
// the rest of what happened before its action first: the run's end comes last.
TEST_F(DriveTest, AnActionTakenWhileBeingToldIsToldAfterWhatCameBefore)
{
    Program({{1, 500}, {2, 600}, {4, 700}});
    QObject::connect(m_drive.get(), &CDriveController::Acknowledged, [this](int index) {
        if (index == 0)
            m_drive->Abort();
    });
    m_drive->Execute();
    TakeEvents();
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}) + FrameOf({{2, 600}}) + kAbort);
    EXPECT_EQ(TakeEvents(), (Events{"status 正在执行第 2 项：向后 600 毫秒", "ack 0", "enabled",
                                    "status 已中止", "sent 1 600", "ended Aborted"}));
}

TEST_F(DriveTest, ARunCanStartAtAnyGroup)
{
    Program({{1, 500}, {2, 600}, {4, 700}});
    // The argument is zero-based while the status line counts from 1, so Execute(1) shows item 2.
    EXPECT_EQ(m_drive->Execute(1), DriveResult::Sent);
    EXPECT_EQ(Sent(), FrameOf({{2, 600}}));
    EXPECT_EQ(Status(), "正在执行第 2 项：向后 600 毫秒");
    EXPECT_EQ(m_drive->Snapshot().group, 1);
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{4, 700}}));
    CarSays(kAck);
    EXPECT_EQ(Status(), "执行完毕");

    // With three groups the valid starts are 0 to 2. An index equal to the count is answered with
    // NothingToSend.
    EXPECT_EQ(m_drive->Execute(3), DriveResult::NothingToSend) << "past the last group";
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(DriveTest, StopForExitSendsTheAbortFrameOnlyWhenTheCarIsDriving)
{
    Program({{1, 500}});
    EXPECT_EQ(m_drive->StopForExit(200), DriveResult::NothingToSend);
    EXPECT_TRUE(Sent().isEmpty());

    m_drive->Execute();
    Sent();
    m_device->Close();  // a port closed under the run is opened again to stop the car
    EXPECT_EQ(m_drive->StopForExit(200), DriveResult::Sent);
    EXPECT_EQ(Sent(), kAbort);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Settling) << "the abort frame is owed its answer";
    EXPECT_EQ(Status(), "已中止");
    EXPECT_TRUE(m_failures.empty()) << "nobody is left to tell";
}

// What the console did last before it goes away, whether the car answered it, and whether the
// car may still be driving.
struct ExitCase {
    const char* name;
    // Brings the controller to the state in which the console goes away. It receives the fixture,
    // so it can send frames and play answers.
    std::function<void(DriveTest&)> before;
    // True means that exactly one answer arrives after the action, however many frames it sent.
    bool answered;
    // Expected both as the return value and as the abort frame on the line.
    bool stops;
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopForExit : public DriveTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(StopForExit, StopsTheCarWhileAnyFrameIsOwed)
{
    single->Compose(1, 500);
    GetParam().before(*this);
    if (GetParam().answered)
        CarSays(kAck);
    Sent();
    EXPECT_EQ(m_drive->StopForExit(200) == DriveResult::Sent, GetParam().stops);
    EXPECT_EQ(Sent(), GetParam().stops ? kAbort : QByteArray());
    EXPECT_EQ(m_drive->Snapshot().phase, GetParam().stops ? DrivePhase::Settling : DrivePhase::Idle);
}

void SendNothing(DriveTest&) {}
void SendTest(DriveTest& t)
{
    t.m_drive->TestCommand();
}
void SendInterfaceTest(DriveTest& t)
{
    t.m_drive->InterfaceTest();
}
void RepeatAfterAnsweredTest(DriveTest& t)
{
    t.m_drive->TestCommand();
    t.CarSays(kAck);
    t.m_drive->Repeat();
}
void AbortAfterInterfaceTest(DriveTest& t)
{
    t.m_drive->InterfaceTest();
    t.m_drive->Abort();
}
void HoldADirection(DriveTest& t)
{
    t.Hold(1);
}
void DriveLetGo(DriveTest& t)
{
    HoldADirection(t);
    t.CarSays(kAck);
    QString why;
    t.m_drive->Steer(0, 200, &why);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopForExit,
                         ::testing::Values(ExitCase{"NothingSent", SendNothing, false, false},
                                           ExitCase{"TestUnanswered", SendTest, false, true},
                                           ExitCase{"TestAnswered", SendTest, true, false},
                                           ExitCase{"InterfaceTestUnanswered", SendInterfaceTest, false,
                                                    true},
                                           ExitCase{"InterfaceTestAnswered", SendInterfaceTest, true, false},
                                           ExitCase{"RepeatUnanswered", RepeatAfterAnsweredTest, false, true},
                                           ExitCase{"AbortAnswered", AbortAfterInterfaceTest, true, false},
                                           // The drive is on even with its last step answered.
                                           ExitCase{"DrivingStepUnanswered", HoldADirection, false, true},
                                           ExitCase{"DrivingStepAnswered", HoldADirection, true, true},
                                           ExitCase{"DriveLetGoAndAnswered", DriveLetGo, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A run of three groups that the line loses while group `lost` (0-based) is on the car, then
// what the operator does with the program before pressing 执行 again.
enum class Meanwhile { Nothing, AddGroup, DeleteGroup, TestCommand };

// One loss and what follows it. The program is changed in some cases, and then no resume point may
// be offered, since the lost index might no longer mean the same group.
struct ResumeCase {
    const char* name;
    // Also the number of answers given before the line goes: with 1, group 0 is acknowledged and
    // group 1 is on the car.
    int lost;
    Meanwhile meanwhile;
    std::optional<int> resumeAt;  // what 执行 would offer to go on from
};

void PrintTo(const ResumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Resume : public DriveTest, public ::testing::WithParamInterface<ResumeCase> {};

const Steps kThreeGroups = {{1, 500}, {2, 600}, {4, 700}};

TEST_P(Resume, GoesOnFromTheFirstGroupNotAcknowledgedOfAnUnchangedProgram)
{
    const ResumeCase& c = GetParam();
    Program(kThreeGroups);
    EXPECT_FALSE(m_drive->ResumePoint()) << "nothing lost yet";
    m_drive->Execute();
    for (int i = 0; i < c.lost; ++i)
        CarSays(kAck);
    Unplug();
    ASSERT_EQ(Status(), "已断开，小车可能仍在执行第 " + std::to_string(c.lost + 1) + " 项");
    Sent();
    switch (c.meanwhile) {
    case Meanwhile::Nothing:
        break;
    case Meanwhile::AddGroup:
        single->Compose(8, 100);
        ASSERT_NE(single->AddToProgram(), "");
        break;
    case Meanwhile::DeleteGroup:
        ASSERT_NE(program->Next(), "");
        program->Delete();
        break;
    case Meanwhile::TestCommand:
        single->Compose(8, 100);
        EXPECT_EQ(m_drive->TestCommand(), DriveResult::Sent);
        CarSays(kAck);
        Sent();
        break;
    }
    EXPECT_EQ(m_drive->ResumePoint(), c.resumeAt);
    if (!c.resumeAt)
        return;

    // 继续: that group first, then the rest on their answers.
    EXPECT_EQ(m_drive->Execute(*c.resumeAt), DriveResult::Sent);
    EXPECT_FALSE(m_drive->ResumePoint()) << "a new run: the old loss is settled";
    QByteArray expected;
    for (int g = *c.resumeAt; g < 3; ++g) {
        expected += FrameOf({kThreeGroups[static_cast<std::size_t>(g)]});
        EXPECT_EQ(Status().substr(0, std::string("正在执行第 1 项").size()),
                  "正在执行第 " + std::to_string(g + 1) + " 项");
        CarSays(kAck);
    }
    EXPECT_EQ(Sent(), expected) << "each group once, from the lost one";
    EXPECT_EQ(Status(), "执行完毕");

    // 从头执行 instead, after the same loss again: group 1.
    m_drive->Execute();
    for (int i = 0; i < c.lost; ++i)
        CarSays(kAck);
    Unplug();
    Sent();
    ASSERT_EQ(m_drive->ResumePoint(), c.lost);
    EXPECT_EQ(m_drive->Execute(0), DriveResult::Sent);
    EXPECT_EQ(Sent(), FrameOf({kThreeGroups[0]}));
}

// A group added at the end withdraws the offer just as a deleted one does, even though the groups
// before it are unchanged. Testing a command leaves the program alone, so the offer stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resume,
    ::testing::Values(ResumeCase{"LostOnGroup1", 0, Meanwhile::Nothing, 0},
                      ResumeCase{"LostOnGroup2", 1, Meanwhile::Nothing, 1},
                      ResumeCase{"LostOnTheLastGroup", 2, Meanwhile::Nothing, 2},
                      ResumeCase{"AGroupAddedAsksNothing", 1, Meanwhile::AddGroup, std::nullopt},
                      ResumeCase{"AGroupDeletedAsksNothing", 1, Meanwhile::DeleteGroup, std::nullopt},
                      ResumeCase{"ATestMeanwhileChangesNothing", 1, Meanwhile::TestCommand, 1}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// Only a run the line cut short is offered again: not one that completed, was stopped by
// 中止, or failed before it started.
TEST_F(DriveTest, OnlyALostRunIsOfferedToGoOn)
{
    Program(kThreeGroups);
    m_drive->Execute();
    CarSays(kAck);
    m_drive->Abort();
    EXPECT_FALSE(m_drive->ResumePoint()) << "中止";

    m_drive->Execute();
    // Four answers: the abort sent above is still owed one, and each of the three groups needs its
    // own. With only three, the run would still be waiting for its last group.
    for (int i = 0; i < 4; ++i)  // the abort's answer first
        CarSays(kAck);
    EXPECT_EQ(Status(), "执行完毕");
    EXPECT_FALSE(m_drive->ResumePoint()) << "completed";

    // The run before this one completed, so if a resume point appeared after the loss, it could
    // only come from the test.
    m_drive->TestCommand();
    Unplug();
    EXPECT_FALSE(m_drive->ResumePoint()) << "a test is no run";
}

// A start held back (several cars started together): the port is opened first and held,
// the first frame goes out when it is due and not before, on the port as it was opened (a
// bridge is not connected afresh), from the copy taken when the start was held.
TEST_F(DriveTest, AHeldStartSendsItsFirstFrameWhenDueOnThePortOpenedForIt)
{
    Program({{1, 500}, {4, 200}});
    ASSERT_EQ(m_drive->OpenForStart(), DriveResult::Sent);
    EXPECT_TRUE(m_device->IsOpen());
    EXPECT_TRUE(m_drive->Snapshot().openForStart);
    const int opens = m_device->opens;
    ASSERT_EQ(m_drive->HoldStart(0, 40), DriveResult::Sent);
    single->Compose(8, 800);
    ASSERT_NE(single->AddToProgram(), "") << "an edit while the start is held";
    m_clock->Advance(39);
    EXPECT_EQ(Sent(), QByteArray()) << "held back";
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    m_clock->Advance(1);
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}));
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Running);
    EXPECT_EQ(m_device->opens, opens) << "the port held for the start is not opened again";
    EXPECT_FALSE(m_drive->Snapshot().startAt);
    EXPECT_FALSE(m_drive->Snapshot().openForStart);
    CarSays(kAck);
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{4, 200}}));
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle) << "two groups: the edit came after the copy";
    EXPECT_FALSE(m_device->IsOpen());
}

TEST_F(DriveTest, AStartHeldForNothingGoesAtOnce)
{
    Program({{1, 500}});
    ASSERT_EQ(m_drive->HoldStart(0, 0), DriveResult::Sent);
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}));
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Running);
}

struct GiveUpCase {
    const char* name;
    std::function<void(DriveTest&)> act;
    QByteArray sent;  // on the line by the time the start was due
    bool open;        // the port afterwards
    bool held;        // and still held for a start to come
};

void PrintTo(const GiveUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldStartGivenUp : public DriveTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(HeldStartGivenUp, ByWhatElseHappensBeforeItIsDue)
{
    Program({{1, 500}});
    ASSERT_EQ(m_drive->OpenForStart(), DriveResult::Sent);
    ASSERT_EQ(m_drive->HoldStart(0, 100), DriveResult::Sent);
    GetParam().act(*this);
    Deliver();
    m_clock->Advance(100);
    EXPECT_EQ(Hex(Sent()), Hex(GetParam().sent));
    EXPECT_FALSE(m_drive->Snapshot().startAt);
    EXPECT_EQ(m_drive->Snapshot().openForStart, GetParam().held);
    EXPECT_NE(m_drive->Snapshot().phase, DrivePhase::Running);
    EXPECT_EQ(m_device->IsOpen(), GetParam().open);
    EXPECT_EQ(m_device->opens, 1) << "opened once, for the start";
    // What was owed answered, the port stays as it was held.
    CarSays(kAck);
    EXPECT_EQ(m_device->IsOpen(), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldStartGivenUp,
    ::testing::Values(
        GiveUpCase{"Abort", [](DriveTest& t) { t.m_drive->Abort(); }, kAbort, true, true},
        GiveUpCase{"Released", [](DriveTest& t) { t.m_drive->ReleaseStart(); }, {}, false, false},
        GiveUpCase{"LineLost", [](DriveTest& t) { t.Unplug(); }, {}, false, false},
        GiveUpCase{"Check", [](DriveTest& t) { t.m_drive->Check(); }, kAbort, true, true},
        GiveUpCase{"Identify", [](DriveTest& t) { t.m_drive->Identify(); },
                   FrameOf({{CDriveController::kIdentifyCode, CDriveController::kIdentifyMs}}), true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Another port chosen, or a bridge still connecting given up: the port held for the start
// closes, and nothing it held goes out on any port.
TEST_F(DriveTest, APortClosedHoldsNoStart)
{
    Program({{1, 500}});
    ASSERT_EQ(m_drive->HoldStart(0, 100), DriveResult::Sent);
    EXPECT_TRUE(m_drive->SelectPort(5));
    m_clock->Advance(100);
    EXPECT_EQ(Sent(), QByteArray());
    EXPECT_FALSE(m_drive->Snapshot().openForStart);
    EXPECT_FALSE(m_device->IsOpen());

    m_device->connectsLater = true;
    ASSERT_EQ(m_drive->OpenForStart(), DriveResult::Sent);
    ASSERT_TRUE(m_drive->Snapshot().connecting);
    m_drive->Identify();  // waits on the connection with the start's port
    m_drive->Abort();     // nothing reached the car: the connection is given up
    m_device->Connect();
    Deliver();
    EXPECT_EQ(Sent(), QByteArray());
    EXPECT_FALSE(m_drive->Snapshot().openForStart);
    EXPECT_FALSE(m_device->IsOpen());
}

struct StartRefusalCase {
    const char* name;
    std::function<void(DriveTest&)> before;
};

class StartRefused : public DriveTest, public ::testing::WithParamInterface<StartRefusalCase> {};

TEST_P(StartRefused, WhileTheCarIsBusyOrMayStillBe)
{
    Program({{1, 60000}});
    GetParam().before(*this);
    Deliver();
    const DriveSnapshot before = m_drive->Snapshot();
    Sent();
    QString refused;
    QObject::connect(m_drive.get(), &CDriveController::ActionRefused,
                     [&](const QString& message) { refused = message; });
    EXPECT_EQ(m_drive->OpenForStart(), DriveResult::Refused);
    EXPECT_EQ(m_drive->HoldStart(0, 10), DriveResult::Refused);
    Deliver();
    m_clock->Advance(10);
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(Sent(), QByteArray());
    EXPECT_EQ(m_drive->Snapshot().phase, before.phase);
    EXPECT_FALSE(m_drive->Snapshot().startAt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefused,
    ::testing::Values(StartRefusalCase{"Running", [](DriveTest& t) { t.m_drive->Execute(); }},
                      StartRefusalCase{"Testing", [](DriveTest& t) { t.m_drive->Identify(); }},
                      StartRefusalCase{"Adrift",
                                       [](DriveTest& t) {
                                           t.m_drive->Execute();
                                           t.Unplug();
                                       }},
                      StartRefusalCase{"Driving", [](DriveTest& t) { t.Hold(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// 识别 lights the outputs for a second and moves nothing; answered as a test, it never ends
// a run (refused during one).
TEST_F(DriveTest, IdentifyLightsTheOutputsAndLeavesARunAlone)
{
    ASSERT_EQ(m_drive->Identify(), DriveResult::Sent);
    EXPECT_EQ(Hex(Sent()), Hex(FrameOf({{0x00F0, 1000}})));
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Testing);
    CarSays(kAck);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    EXPECT_FALSE(m_device->IsOpen());

    Program({{1, 500}, {2, 500}});
    m_drive->Execute();
    Sent();
    EXPECT_EQ(m_drive->Identify(), DriveResult::Refused);
    EXPECT_EQ(Sent(), QByteArray());
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{2, 500}})) << "the run goes on";
}

// A car of a fleet: no list objects, its own copy of the program; the console's tests have
// nothing to send on it, and the console's program is not what it runs.
TEST_F(DriveTest, ACarWithoutListsRunsItsOwnCopy)
{
    Program({{1, 500}});
    auto ownDevice = std::make_unique<ScriptedDevice>();
    ScriptedDevice* device = ownDevice.get();
    CDriveController car(std::move(ownDevice), std::make_unique<FakeClock>());
    car.SetPort(2);
    EXPECT_EQ(car.Execute(), DriveResult::NothingToSend) << "no program of its own yet";
    auto own = std::make_shared<ProgramRecord>();
    *own = program->Record();  // the console's program, then changed: the car's own copy
    own->slots[0].slots[0].code = 4;
    car.SetOwnProgram(own);
    EXPECT_EQ(car.TestCommand(), DriveResult::NothingToSend);
    EXPECT_EQ(car.TestGroup(), DriveResult::NothingToSend);
    EXPECT_EQ(car.InterfaceTest(), DriveResult::NothingToSend);
    device->sent.clear();
    EXPECT_EQ(car.Execute(), DriveResult::Sent);
    EXPECT_EQ(Hex(device->sent), Hex(FrameOf({{4, 500}})));
    EXPECT_EQ(m_device->sent, QByteArray()) << "the console's car got nothing";
}

}  // namespace

namespace {

// Every (phase, event) pair, reached through the public calls, the car and the device: each
// meets a row, no action moves the phase itself, and the phase it leads to keeps what the
// phase promises (nothing owed at rest, the port open while anything is).
enum class Reach { Idle, Settling, Testing, Running, Driving, Adrift };

void Enter(DriveTest& t, Reach phase)
{
    QString why;
    switch (phase) {
    case Reach::Idle:
        break;
    case Reach::Settling:
        t.m_drive->InterfaceTest();
        break;
    case Reach::Testing:
        t.m_drive->TestCommand();
        break;
    case Reach::Running:
        t.m_drive->Execute();
        break;
    case Reach::Driving:
        t.Hold(1);
        break;
    case Reach::Adrift:
        t.m_drive->Execute();
        t.Unplug();
        break;
    }
}

void Fire(DriveTest& t, DriveEvent event)
{
    QString why;
    switch (event) {
    case DriveEvent::TestCommand:
        t.m_drive->TestCommand();
        break;
    case DriveEvent::TestGroup:
        t.m_drive->TestGroup();
        break;
    case DriveEvent::Execute:
        t.m_drive->Execute();
        break;
    case DriveEvent::InterfaceTest:
        t.m_drive->InterfaceTest();
        break;
    case DriveEvent::Repeat:
        t.m_drive->Repeat();
        break;
    case DriveEvent::Abort:
        t.m_drive->Abort();
        break;
    case DriveEvent::Check:
        t.m_drive->Check();
        break;
    case DriveEvent::ChoosePort:
        t.m_drive->SelectPort(5);
        break;
    case DriveEvent::Steer:
        t.m_drive->Steer(2, 200, &why);
        break;
    case DriveEvent::Exit:
        t.m_drive->StopForExit(0);
        break;
    case DriveEvent::Answer:
        t.CarSays(kAck);
        break;
    case DriveEvent::Wake:
        t.m_clock->Advance(70'000);
        break;
    case DriveEvent::DeviceLost:
        t.Unplug();
        break;
    case DriveEvent::Connected:
        t.m_device->Connect();
        t.Deliver();
        break;
    case DriveEvent::Failed:
        t.m_device->writeResult = {SerialFault::Other, "I/O error"};
        t.m_drive->Repeat();
        t.Deliver();
        break;
    case DriveEvent::Prepare:
        t.m_drive->OpenForStart();
        break;
    case DriveEvent::HoldStart:
        t.m_drive->HoldStart(0, 500);
        break;
    case DriveEvent::Release:
        t.m_drive->ReleaseStart();
        break;
    case DriveEvent::Identify:
        t.m_drive->Identify();
        break;
    }
}

struct WalkCase {
    Reach phase;
    DriveEvent event;
};

class TableWalk : public DriveTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(TableWalk, EveryPairMeetsARowAndOnlyTheTableMovesThePhase)
{
    Program({{1, 60000}, {2, 600}});
    single->Compose(8, 800);
    Enter(*this, GetParam().phase);
    Deliver();
    const DrivePhase entered = m_drive->Snapshot().phase;
    ASSERT_EQ(static_cast<int>(entered), static_cast<int>(GetParam().phase));
    Fire(*this, GetParam().event);
    Deliver();
    EXPECT_EQ(m_drive->UnlistedEvents(), 0);
    EXPECT_EQ(m_drive->PhaseWrites(), 0);
    const DriveSnapshot& s = m_drive->Snapshot();
    EXPECT_EQ(s.phase, m_drive->LastFired().to) << "the phase is the last row's";
    EXPECT_TRUE(s.phase != DrivePhase::Idle || (s.owed == 0 && !s.carBusyUntil));
    EXPECT_TRUE(s.phase != DrivePhase::Settling || s.owed > 0);
    EXPECT_TRUE(s.phase != DrivePhase::Adrift || (s.owed == 0 && s.carBusyUntil));
    EXPECT_TRUE(s.owed == 0 || m_device->IsOpen()) << "what is owed can still be answered";
    EXPECT_EQ(s.executeEnabled, s.phase != DrivePhase::Running);
}

std::vector<WalkCase> AllPairs()
{
    std::vector<WalkCase> pairs;
    for (int p = 0; p <= static_cast<int>(Reach::Adrift); ++p)
        for (int e = 0; e <= static_cast<int>(DriveEvent::Identify); ++e)
            pairs.push_back({static_cast<Reach>(p), static_cast<DriveEvent>(e)});
    return pairs;
}

std::string PairName(const ::testing::TestParamInfo<WalkCase>& info)
{
    static const char* const kPhases[] = {"Idle", "Settling", "Testing", "Running", "Driving", "Adrift"};
    static const char* const kEvents[] = {"TestCommand", "TestGroup", "Execute",    "InterfaceTest", "Repeat",
                                          "Abort",       "Check",     "ChoosePort", "Steer",         "Exit",
                                          "Answer",      "Wake",      "DeviceLost", "Connected",     "Failed",
                                          "Prepare",     "HoldStart", "Release",    "Identify"};
    return std::string(kPhases[static_cast<int>(info.param.phase)]) + "_" +
           kEvents[static_cast<int>(info.param.event)];
}

INSTANTIATE_TEST_SUITE_P(Pairs, TableWalk, ::testing::ValuesIn(AllPairs()), PairName);

// A run lost mid-group on a 60 s group: the car may still be driving it, and the console says
// so until the group was due; 中止, the exit and a signal (the same StopForExit) open the line
// again for the abort frame once it is back.
TEST_F(DriveTest, AfterALossTheCarMayStillDriveAndIsStoppedWhenTheLineIsBack)
{
    Program({{1, 60000}, {2, 600}});
    m_drive->Execute();
    ASSERT_EQ(Sent(), FrameOf({{1, 60000}}));
    m_clock->Advance(4000);
    Unplug();
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Adrift);
    EXPECT_EQ(Status(), "已断开，小车可能仍在执行第 1 项");
    EXPECT_FALSE(m_device->IsOpen());
    m_clock->Advance(56'000);
    EXPECT_EQ(Status(), "已断开，小车可能仍在执行第 1 项") << "due at 60 s, 3 s grace";
    for (const char* how : {"exit", "abort"}) {
        SCOPED_TRACE(how);
        const int opens = m_device->opens;
        if (std::string(how) == "exit")
            EXPECT_EQ(m_drive->StopForExit(0), DriveResult::Sent);
        else
            m_drive->Abort();
        EXPECT_EQ(m_device->opens, opens + 1) << "the line opened again for it";
        EXPECT_EQ(Sent(), kAbort);
        EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Settling);
        CarSays(kAck);
        EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
        EXPECT_FALSE(m_device->IsOpen());
        // Lost again on the same group, for the other way.
        m_drive->Execute();
        Sent();
        Unplug();
    }

    // Once the group was surely done, nothing is left to stop.
    m_clock->Advance(60'008 + 3000);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    EXPECT_EQ(Status(), "已断开，运行已停止");
    EXPECT_EQ(m_drive->StopForExit(0), DriveResult::NothingToSend);
    EXPECT_TRUE(Sent().isEmpty());
}

// The line is lost and stays gone: 中止 says the abort frame could not go out, and the car is
// still taken to be driving.
TEST_F(DriveTest, AnAbortThatCannotReachTheCarSaysSoAndKeepsTheWatch)
{
    Program({{1, 60000}});
    m_drive->Execute();
    Unplug();
    Deliver();
    m_failures.clear();
    m_device->openResult = {SerialFault::NoSuchDevice, {}};
    m_drive->Abort();
    Deliver();
    ASSERT_EQ(m_failures.size(), 1u);
    EXPECT_NE(m_failures[0].find("中止帧没能发出"), std::string::npos) << m_failures[0];
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Adrift);
    m_device->openResult = {};
    EXPECT_EQ(m_drive->StopForExit(0), DriveResult::Sent);
    EXPECT_EQ(Sent(), FrameOf({{1, 60000}}) + kAbort);
}

// A bridge reset mid-run, slow to take the next connection: however often 中止 is pressed, or
// the console closed, while the abort frame waits on the connection, that frame reaches the
// car once the bridge is up; a connection that never comes up says so.
TEST_F(DriveTest, AbortWaitingOnAReconnectionIsKeptHoweverOftenPressed)
{
    Program({{1, 60000}, {2, 600}});
    for (int presses = 1; presses <= 3; ++presses) {
        SCOPED_TRACE(presses);
        m_device->connectsLater = false;
        m_drive->Execute();
        ASSERT_EQ(Sent(), FrameOf({{1, 60000}}));
        Unplug();
        m_device->connectsLater = true;
        for (int i = 0; i < presses; ++i)
            m_drive->Abort();
        EXPECT_TRUE(m_device->IsOpen() && m_device->Connecting()) << "the connection is kept";
        EXPECT_EQ(m_device->held, kAbort) << "one abort frame waits";
        EXPECT_TRUE(m_drive->Snapshot().abortHeld);
        m_device->Connect();
        Deliver();
        EXPECT_EQ(Sent(), kAbort);
        CarSays(kAck);
        EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    }

    // Closed while the abort frame waits: the exit waits for the link, then the frame goes.
    m_device->connectsLater = false;
    m_drive->Execute();
    Sent();
    Unplug();
    m_device->connectsLater = true;
    m_drive->Abort();
    m_device->connectsOnWait = true;
    EXPECT_EQ(m_drive->StopForExit(0), DriveResult::Sent);
    EXPECT_EQ(Sent(), kAbort);

    // A connection that never comes up: the exit says the car was not told.
    CarSays(kAck);
    m_device->connectsLater = false;
    m_drive->Execute();
    Sent();
    Unplug();
    m_device->connectsLater = true;
    m_device->connectsOnWait = false;
    EXPECT_EQ(m_drive->StopForExit(0), DriveResult::PortRefused);
    EXPECT_NE(m_drive->LastFailure().message.toStdString().find("中止帧没能发出"), std::string::npos);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Adrift) << "the car may still be driving";
}

// 再次执行 of a movement this console never sent (after a restart): owed until answered,
// whatever the clock says; 执行 meanwhile waits behind it, its group paid by the next answer;
// the exit stops the car while it repeats.
TEST_F(DriveTest, ARepeatOfUnknownLengthStaysOwed)
{
    Program({{1, 500}, {2, 600}});
    m_drive->Repeat();
    EXPECT_EQ(Sent(), kRepeat);
    EXPECT_TRUE(m_drive->Snapshot().lengthUnknown);
    EXPECT_EQ(Status(), "再次执行：等待小车做完上一个动作（时长未知）");
    m_clock->Advance(4000);
    EXPECT_EQ(m_drive->Snapshot().owed, 1) << "never written off by the clock";
    EXPECT_TRUE(m_device->IsOpen()) << "the port is held for its answer and for 中止";
    m_drive->Execute();
    EXPECT_EQ(Sent(), FrameOf({{1, 500}}));
    m_clock->Advance(60'000);
    EXPECT_TRUE(TakeEvents().end() ==
                std::find_if(m_events.begin(), m_events.end(),
                             [](const std::string& e) { return e.rfind("overdue", 0) == 0; }))
        << "no time can be counted behind a frame of unknown length";
    CarSays(kAck);  // the repeat's
    EXPECT_TRUE(Sent().isEmpty()) << "the repeat's answer is not group 1's";
    EXPECT_EQ(Status(), "正在执行第 1 项：向前 500 毫秒");
    CarSays(kAck);
    EXPECT_EQ(Sent(), FrameOf({{2, 600}}));
    CarSays(kAck);

    // Closing while the car repeats: the abort frame.
    m_drive->Repeat();
    EXPECT_FALSE(m_drive->Snapshot().lengthUnknown) << "the car's last movement is known now";
    Sent();
    m_drive.reset();  // a fresh console, before the car answered
    SetUp();
    m_drive->Repeat();
    Sent();
    m_clock->Advance(4000);
    EXPECT_EQ(m_drive->StopForExit(0), DriveResult::Sent);
    EXPECT_EQ(Sent(), kAbort);
}

// A run lost at group 2; meanwhile a refused 执行 (the line refuses its first frame): the lost
// run's place and its program stay, so 继续 is offered exactly when the program is unchanged.
TEST_F(DriveTest, ARefusedExecuteAfterALossLeavesTheLostRunsPlace)
{
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited);
        SetUp();
        Program(kThreeGroups);
        m_drive->Execute();
        CarSays(kAck);
        Unplug();
        ASSERT_EQ(m_drive->ResumePoint(), 1);
        if (edited) {
            ASSERT_NE(program->Select(2), "");
            program->Delete();
            single->Compose(8, 100);
            ASSERT_NE(single->AddToProgram(), "");
        }
        m_device->writeResult = {SerialFault::Other, "I/O error"};
        EXPECT_EQ(m_drive->Execute(), DriveResult::SendRefused);
        m_device->writeResult = {};
        Deliver();
        EXPECT_EQ(m_drive->ResumePoint(), edited ? std::nullopt : std::optional<int>(1));
    }
}

}  // namespace

namespace {

// 连接检查 and the delay of a run's answers: what the check sends where it may go and what it
// says where it may not, its answer timed on the fake clock, and the run's answers measured
// against their due times.
class LinkCheck : public DriveTest {
public:
    void SetUp() override
    {
        DriveTest::SetUp();
        QObject::connect(m_drive.get(), &CDriveController::LinkChecked, [this](bool answered, qint64 ms) {
            m_checks.push_back((answered ? "answered " : "no answer ") + std::to_string(ms));
        });
        QObject::connect(m_drive.get(), &CDriveController::ActionRefused,
                         [this](const QString& message) { m_refusals.push_back(message); });
    }
    std::vector<std::string> m_checks;
    QStringList m_refusals;
};

const std::string kChecking = "连接检查：等待小车应答…";

TEST_F(LinkCheck, TheAbortFrameAloneItsAnswerTimedFromWhenItWentOut)
{
    EXPECT_EQ(m_drive->Check(), DriveResult::Sent);
    EXPECT_EQ(Sent(), kAbort);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Testing);
    EXPECT_EQ(Status(), kChecking);
    m_clock->Advance(18);
    CarSays(kAck);
    EXPECT_EQ(m_checks, (Events{"answered 18"}));
    EXPECT_EQ(Status(), "小车应答：18 毫秒");
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    EXPECT_FALSE(m_device->IsOpen()) << "nothing more is owed: the port is closed, as after a test";

    // What the car said before the check is no answer to it: the port is opened afresh.
    m_device->waiting = kAck;
    m_drive->Check();
    EXPECT_EQ(Sent(), kAbort);
    m_clock->Advance(2000);
    CarSays(kAck);
    EXPECT_EQ(m_checks, (Events{"answered 18", "answered 2000"}));
    EXPECT_EQ(Status(), "小车应答：2000 毫秒");
}

TEST_F(LinkCheck, NoAnswerWithinThreeSecondsOfItsDueTimeIsSaidAndALateOneChangesNothing)
{
    m_drive->Check();
    Sent();
    m_clock->Advance(8 + 2999);  // the abort frame is due after its 8 ms on the wire
    EXPECT_TRUE(m_checks.empty());
    EXPECT_EQ(Status(), kChecking);
    m_clock->Advance(1);
    EXPECT_EQ(m_checks, (Events{"no answer 3000"}));
    EXPECT_EQ(Status(), "小车没有应答（3 秒）");
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Idle);
    EXPECT_FALSE(m_device->IsOpen());
    CarSays(kAck);
    EXPECT_EQ(m_checks.size(), 1u);
    EXPECT_EQ(Status(), "小车没有应答（3 秒）");
    EXPECT_TRUE(Sent().isEmpty());
}

// Over a bridge the frame waits on the connection: the answer is timed from when it is up.
TEST_F(LinkCheck, OnALinkStillConnectingTheTimeCountsFromTheConnection)
{
    m_device->connectsLater = true;
    m_drive->Check();
    EXPECT_EQ(m_device->held, kAbort);
    m_clock->Advance(10'000);  // longer than the check waits: the connection has a bound of its own
    EXPECT_TRUE(m_checks.empty());
    m_device->Connect();
    Deliver();
    EXPECT_EQ(Status(), kChecking);
    m_clock->Advance(25);
    CarSays(kAck);
    EXPECT_EQ(m_checks, (Events{"answered 25"}));

    // A bridge that never comes up: the line's failure, and no result of the check.
    m_drive->Check();
    m_device->Vanish();
    Deliver();
    EXPECT_EQ(m_checks.size(), 1u);
    EXPECT_EQ(m_failures.size(), 1u);
    EXPECT_NE(Status(), kChecking);
}

// Where the check would stop the car, or an answer still owed could pass for its own, it is
// refused with a message and sends nothing.
struct RefusedCheck {
    const char* name;
    Reach phase;
    QString message;
};

class CheckRefused : public LinkCheck, public ::testing::WithParamInterface<RefusedCheck> {};

TEST_P(CheckRefused, SendsNothingAndSaysWhy)
{
    Program({{1, 60000}, {2, 600}});
    single->Compose(8, 800);
    Enter(*this, GetParam().phase);
    Deliver();
    Sent();
    const DriveSnapshot before = m_drive->Snapshot();
    EXPECT_EQ(m_drive->Check(), DriveResult::Refused);
    Deliver();
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_EQ(m_refusals, QStringList{GetParam().message});
    EXPECT_EQ(m_drive->Snapshot(), before);
    EXPECT_TRUE(m_checks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CheckRefused,
    ::testing::Values(RefusedCheck{"Running", Reach::Running, drivewords::kCheckRefusedInRun},
                      RefusedCheck{"Testing", Reach::Testing, drivewords::kCheckRefusedWhileOwed},
                      RefusedCheck{"Settling", Reach::Settling, drivewords::kCheckRefusedWhileOwed},
                      RefusedCheck{"Driving", Reach::Driving, drivewords::kRefusedWhileDriving},
                      RefusedCheck{"Adrift", Reach::Adrift, drivewords::kCheckRefusedAdrift}),
    [](const auto& info) { return std::string(info.param.name); });

// What takes a check over ends it without a result: 中止 stops as ever, a test or a run
// starts as it would after a test, and a second check waits for the first.
TEST_F(LinkCheck, WhatTakesItOverEndsItWithoutAResult)
{
    m_drive->Check();
    EXPECT_EQ(m_drive->Check(), DriveResult::Refused);
    Deliver();
    EXPECT_EQ(m_refusals, QStringList{drivewords::kCheckUnderWay});
    EXPECT_EQ(Sent(), kAbort) << "one abort frame";
    m_drive->Abort();
    EXPECT_EQ(Sent(), kAbort);
    EXPECT_EQ(Status(), "已中止");
    CarSays(kAck);
    EXPECT_TRUE(m_checks.empty());

    Program({{1, 500}, {2, 600}});
    m_drive->Check();
    EXPECT_EQ(Status(), kChecking);
    m_drive->Execute();
    EXPECT_EQ(Sent(), kAbort + FrameOf({{1, 500}}));
    EXPECT_EQ(Status(), kL1);
    CarSays(kAck);  // the check's frame: not the run's group
    EXPECT_EQ(Status(), kL1);
    EXPECT_TRUE(Sent().isEmpty());
    CarSays(kAck);
    EXPECT_EQ(Sent(), kG2);
    EXPECT_TRUE(m_checks.empty());
}

// The run keeps how much later than due its last answer came; beyond a second the run line
// names the link as slow, well before the wait's own time-out (3 s) would.
struct LateAnswer {
    const char* name;
    qint64 lateMs;  // after the first group was due (negative: early)
    qint64 kept;
    std::string line;  // the run line for group 2 after that answer
};

class AnswerDelay : public DriveTest, public ::testing::WithParamInterface<LateAnswer> {};

TEST_P(AnswerDelay, IsKeptAndASlowLinkIsNamed)
{
    Program({{1, 500}, {2, 600}, {4, 700}});
    m_drive->Execute();
    EXPECT_FALSE(m_drive->Snapshot().answerLateMs) << "no answer yet";
    m_clock->Advance(508 + GetParam().lateMs);  // group 1 is due after 508 ms
    CarSays(kAck);
    EXPECT_EQ(m_drive->Snapshot().answerLateMs, GetParam().kept);
    EXPECT_EQ(Status(), GetParam().line);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Running);

    // The next answer on time: the line is the run's own again.
    m_clock->Advance(608);
    CarSays(kAck);
    EXPECT_EQ(m_drive->Snapshot().answerLateMs, 0);
    EXPECT_EQ(Status(), kL3);
    // The last answer is kept after the run, and a new run starts without one.
    m_clock->Advance(708 + 300);
    CarSays(kAck);
    EXPECT_EQ(Status(), "执行完毕");
    EXPECT_EQ(m_drive->Snapshot().answerLateMs, 300);
    m_drive->Execute();
    EXPECT_FALSE(m_drive->Snapshot().answerLateMs);
}

INSTANTIATE_TEST_SUITE_P(
    Bound, AnswerDelay,
    ::testing::Values(LateAnswer{"Early", -100, 0, kL2}, LateAnswer{"OnTime", 0, 0, kL2},
                      LateAnswer{"Forty", 40, 40, kL2}, LateAnswer{"AtTheBound", 1000, 1000, kL2},
                      LateAnswer{"JustBeyond", 1001, 1001, "第 2 项：连接较慢，应答比预计晚 1.0 秒"},
                      LateAnswer{"Slow", 1400, 1400, "第 2 项：连接较慢，应答比预计晚 1.4 秒"},
                      LateAnswer{"PastTheTimeOut", 4000, 4000, "第 2 项：连接较慢，应答比预计晚 4.0 秒"}),
    [](const auto& info) { return std::string(info.param.name); });

// A slow link named on the run line still says so when the next group is itself late.
TEST_F(DriveTest, ASlowLinkGivesWayToTheTimeOutOfTheGroupOnTheCar)
{
    Program({{1, 500}, {2, 600}});
    m_drive->Execute();
    m_clock->Advance(508 + 1400);
    CarSays(kAck);
    EXPECT_EQ(Status(), "第 2 项：连接较慢，应答比预计晚 1.4 秒");
    m_clock->Advance(608 + 3000);
    EXPECT_EQ(Status(), "第 2 项：等待小车应答，已超时 3 秒");
}

}  // namespace
