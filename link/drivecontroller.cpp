#include "drivecontroller.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "frame.h"
#include "linedevice.h"
#include "link/devicepath.h"
#include "script/gbk.h"
#include "wirelog.h"

namespace {

const QString kLineSettings = QStringLiteral("19200,N,8,1");

GbkString Gbk(const QString& text)
{
    return Utf8ToGbk(text.toStdString());
}

GbkString EndLine(RunEnd why)
{
    return Gbk(RunEndWords(why));
}

}  // namespace

// Every run status line's ending, in one place.
QString RunEndWords(RunEnd why)
{
    switch (why) {
    case RunEnd::Completed:
        return QStringLiteral("执行完毕");
    case RunEnd::Aborted:
        return QStringLiteral("已中止");
    case RunEnd::DeviceLost:
        return QStringLiteral("已断开，运行已停止");
    case RunEnd::Failed:
        break;
    }
    return QStringLiteral("串口出错，运行已停止");
}

namespace {

GbkString LateLine(int group, qint64 seconds)
{
    return Gbk(QStringLiteral("第 %1 项：等待小车应答，已超时 %2 秒").arg(group + 1).arg(seconds));
}

QString GroupFrameName(int group)
{
    return QStringLiteral("第 %1 组的帧").arg(group + 1);
}

using Phase = DrivePhase;

}  // namespace

// Every phase change there is. An input the table does not list for a phase is a fault.
void CDriveController::Move(Input input)
{
    struct Transition {
        Phase from;
        Input input;
        Phase to;
    };
    // clang-format off
    static constexpr Transition kTable[] = {
        // from            input                  to
        {Phase::Idle,      Input::TestSent,       Phase::Testing},
        {Phase::Testing,   Input::TestSent,       Phase::Testing},  // the earlier test's answer stays owed
        {Phase::Running,   Input::TestSent,       Phase::Testing},  // takes the run over: Stop said 已中止
        {Phase::Idle,      Input::RunStarted,     Phase::Running},
        {Phase::Testing,   Input::RunStarted,     Phase::Running},  // the test is over; its answer stays owed
        {Phase::Running,   Input::GroupAnswered,  Phase::Running},
        {Phase::Running,   Input::RunCompleted,   Phase::Idle},
        {Phase::Testing,   Input::TestAnswered,   Phase::Idle},     // answered, or written off
        {Phase::Idle,      Input::Stopped,        Phase::Idle},
        {Phase::Testing,   Input::Stopped,        Phase::Idle},
        {Phase::Running,   Input::Stopped,        Phase::Idle},
        {Phase::Idle,      Input::DriveStarted,   Phase::Driving},
        {Phase::Testing,   Input::DriveStarted,   Phase::Driving},  // the test's answer stays owed
        {Phase::Driving,   Input::StepSent,       Phase::Driving},
        {Phase::Driving,   Input::Stopped,        Phase::Idle},     // let go, or the line failed
        // Running and Driving never follow one another: each refuses to start during the other.
    };
    // clang-format on
    const auto row = std::find_if(std::begin(kTable), std::end(kTable), [&](const Transition& t) {
        return t.from == m_snapshot.phase && t.input == input;
    });
    Q_ASSERT(row != std::end(kTable));
    if (row != std::end(kTable))
        m_snapshot.phase = row->to;
}

CDriveController::CDriveController(CProgramList& program, CGroupList& group, CSingleCommand& single,
                                   std::unique_ptr<CSerialDevice> device, std::unique_ptr<CDriveClock> clock,
                                   QObject* parent)
    : QObject(parent),
      m_program(program),
      m_group(group),
      m_single(single),
      m_comm(device ? std::move(device) : std::make_unique<CLineDevice>()),
      m_clock(clock ? std::move(clock) : std::make_unique<CSteadyClock>())
{
    // Queued by the serial control, so nested modal loops of a front end deliver it too.
    connect(&m_comm, &CMSComm::OnComm, this, &CDriveController::OnCommEvent);
    m_published = m_snapshot;
}

CDriveController::~CDriveController()
{
    m_clock->CancelWake();
}

template <class Action>
DriveResult CDriveController::Guarded(Action action)
{
    try {
        return action();
    } catch (const CommError& e) {
        const bool sending = std::exchange(m_sending, false);
        const bool lost = e.reason() == CommError::Reason::DeviceGone;
        // No answer can come to a frame that did not go out, nor over a port that failed.
        if (m_snapshot.phase != DrivePhase::Idle) {
            Stop(lost ? RunEnd::DeviceLost : RunEnd::Failed, true, true);
        } else if (sending) {
            // A first frame refused: the store's run flag must not outlive it.
            m_program.EndRun();
            m_comm.SetPortOpen(false);
        }
        Q_EMIT Failure(e.reason(), e.Message());
        return sending ? DriveResult::SendRefused : DriveResult::PortRefused;
    }
}

ByteArray CDriveController::OpenLine(CMSComm& comm, short port)
{
    comm.SetCommPort(port);
    if (!comm.GetPortOpen())
        comm.SetPortOpen(true);
    comm.SetSettings(kLineSettings);
    comm.SetRThreshold(1);
    comm.SetRTSEnable(true);
    comm.SetInputMode(1);
    comm.SetInputLen(0);
    // Whatever the car said before this action is not an answer to it, nor a part of one.
    comm.DiscardInput();
    return comm.GetInput();
}

void CDriveController::OpenPort()
{
    const ByteArray stale = OpenLine(m_comm, m_port);
    if (m_log) {
        m_log->Received(stale);
        m_log->LineReopened();
    }
    m_rx.Reset();
}

void CDriveController::RestartPort()
{
    if (m_comm.GetPortOpen())
        m_comm.SetPortOpen(false);
    OpenPort();
}

void CDriveController::SendFrame(const QString& what, qint64 dueMs, int group, bool ownsPhase)
{
    m_sending = true;
    m_comm.SetOutput(m_frame);
    m_sending = false;
    if (m_log)
        m_log->Sent(m_frame, what);
    m_frame.clear();
    m_owed.push_back({m_clock->NowMs() + dueMs, m_activity, group, ownsPhase});
    Reschedule();
}

void CDriveController::SendMovement(const QString& what, int group, bool ownsPhase)
{
    ByteArray frame = m_frame;
    SendFrame(what, AckDueMs(frame), group, ownsPhase);
    m_lastMovement = std::move(frame);
}

DriveResult CDriveController::StartTest(CCommandList& list, const QString& what)
{
    return Guarded([&] {
        RestartPort();
        list.PrepareRun();
        // The store's run flag belongs to program runs, which the controller alone starts.
        m_program.EndRun();
        if (!list.BuildFrame(m_frame)) {
            // The operator's action found nothing to send: whatever was in flight is over. Only a
            // program run is reported; a test with nothing in it is no news.
            Stop(RunEnd::Aborted, false, true);
            return DriveResult::NothingToSend;
        }
        if (m_snapshot.phase == DrivePhase::Running)
            Stop(RunEnd::Aborted, true, false);
        NewActivity();
        SendMovement(what, -1, true);
        Move(Input::TestSent);
        Publish();
        return DriveResult::Sent;
    });
}

bool CDriveController::RefusedWhileDriving()
{
    if (m_snapshot.phase != DrivePhase::Driving)
        return false;
    Q_EMIT ActionRefused(QStringLiteral("正在驾驶小车。请先松开方向键，停止驾驶后再执行或测试。"));
    return true;
}

DriveResult CDriveController::TestCommand()
{
    if (RefusedWhileDriving())
        return DriveResult::Refused;
    return StartTest(m_single, QStringLiteral("测试命令的帧"));
}

DriveResult CDriveController::TestGroup()
{
    if (RefusedWhileDriving())
        return DriveResult::Refused;
    return StartTest(m_group, QStringLiteral("测试高级命令的帧"));
}

DriveResult CDriveController::Execute(int firstGroup)
{
    if (RefusedWhileDriving())
        return DriveResult::Refused;
    return Guarded([&] {
        if (m_snapshot.phase == DrivePhase::Running)
            Stop(RunEnd::Aborted, true, false);
        RestartPort();
        // Always a fresh start: a test, or a run that halted, leaves nothing to finish first.
        m_program.EndRun();
        m_program.StartRunAt(firstGroup);
        if (!m_program.BuildFrame(m_frame)) {
            m_program.EndRun();
            Stop(RunEnd::Aborted, false, true);
            return DriveResult::NothingToSend;
        }
        NewActivity();
        const int group = m_program.runIndex;
        SendMovement(GroupFrameName(group), group, true);
        Move(Input::RunStarted);
        m_overdueShown = 0;
        m_snapshot.group = group;
        m_snapshot.groups =
            static_cast<int>(std::min<std::uint32_t>(m_program.Record().header.count, kProgramSlots));
        m_snapshot.lostGroup = -1;
        // Kept to tell, should the line be lost, whether the program is still the same.
        if (!m_runProgram)
            m_runProgram = std::make_unique<ProgramRecord>();
        *m_runProgram = m_program.Record();
        m_snapshot.executeEnabled = false;
        m_snapshot.runLine = m_program.RunStatus();
        Publish();
        Reschedule();  // its group is the run's own now
        Q_EMIT RunStarted(m_program.Record());
        Q_EMIT GroupSent(group, FrameDurationMs(m_lastMovement));
        return DriveResult::Sent;
    });
}

DriveResult CDriveController::InterfaceTest()
{
    if (RefusedWhileDriving())
        return DriveResult::Refused;
    return Guarded([this] {
        RestartPort();
        m_single.LoadInterfaceTest();
        if (!m_single.BuildFrame(m_frame)) {
            m_comm.SetPortOpen(false);
            return DriveResult::NothingToSend;
        }
        SendMovement(QStringLiteral("接口测试帧"));
        Publish();
        return DriveResult::Sent;
    });
}

DriveResult CDriveController::Repeat()
{
    return Guarded([this] {
        RestartPort();
        m_frame = RepeatFrame();
        // The car carries out its last movement again before it answers.
        SendFrame(QStringLiteral("再次执行帧"), AckDueMs(m_lastMovement));
        Publish();
        return DriveResult::Sent;
    });
}

void CDriveController::Abort()
{
    // The run is over whether or not the abort frame can go out: stop first, then tell the car.
    Stop(RunEnd::Aborted, true, false);
    // The car drops what it was doing and what it had queued, and answers the abort once.
    m_owed.clear();
    NewActivity();
    Guarded([this] {
        m_frame = AbortFrame();
        const qint64 due = AckDueMs(m_frame);
        SendFrame(QStringLiteral("中止帧"), due);  // on the port as it is: an abort never reopens it
        Publish();
        return DriveResult::Sent;
    });
}

bool CDriveController::SendStep(std::uint16_t code, std::uint16_t ms, QString* why)
{
    if (m_snapshot.phase == DrivePhase::Running) {
        *why = QStringLiteral("正在执行控制程序，不能驾驶。请等它执行完毕，或先按“中止”。");
        return false;
    }
    const DriveResult sent = Guarded([&] {
        const bool starting = m_snapshot.phase != DrivePhase::Driving;
        if (starting) {
            // A drive keeps the port open, for its steps and for the next drive: a key press
            // then waits for no opening. Whatever the car says on it is owed to a frame sent.
            if (!m_comm.GetPortOpen())
                RestartPort();
            NewActivity();
        }
        CommandRecord step{};
        step.code = code;
        step.durationMs = ms;
        EncodeFrame(&step, 1, m_frame);
        SendMovement(QStringLiteral("驾驶的帧"), -1, true);
        Move(starting ? Input::DriveStarted : Input::StepSent);
        Publish();
        return DriveResult::Sent;
    });
    // A port that failed was reported by Failure already.
    return sent == DriveResult::Sent;
}

void CDriveController::SendAbort()
{
    if (m_snapshot.phase != DrivePhase::Driving)
        return;
    // The drive says nothing on the run line: it is no run.
    Stop(RunEnd::Aborted, false, false);
    // The car drops the step it was on and answers the abort once.
    m_owed.clear();
    NewActivity();
    Guarded([this] {
        m_frame = AbortFrame();
        SendFrame(QStringLiteral("中止帧"), AckDueMs(m_frame));
        Publish();
        return DriveResult::Sent;
    });
}

bool CDriveController::StopForExit(int drainMs)
{
    // 测试接口 and 再次执行 leave the console idle, but the car carries out any frame still owed
    // an answer.
    if (m_snapshot.phase == DrivePhase::Idle && m_owed.empty())
        return false;
    Stop(RunEnd::Aborted, true, false);
    m_owed.clear();
    NewActivity();
    try {
        // Going away: the car must stop even if the port was closed under the run.
        if (!m_comm.GetPortOpen())
            OpenPort();
        m_frame = AbortFrame();
        SendFrame(QStringLiteral("中止帧"), AckDueMs(m_frame));
        m_comm.DrainOutput(drainMs);
    } catch (const CommError&) {
        m_sending = false;  // nobody is left to tell
    }
    Publish();
    return true;
}

void CDriveController::SelectPort(short port)
{
    m_port = port;
    Guarded([this] {
        if (m_comm.GetPortOpen())
            m_comm.SetPortOpen(false);
        m_comm.SetCommPort(m_port);
        if (!m_comm.GetPortOpen())
            m_comm.SetPortOpen(true);
        m_comm.SetPortOpen(false);
        return DriveResult::Sent;
    });
}

void CDriveController::OnCommEvent()
{
    Guarded([this] {
        const short event = m_comm.GetCommEvent();
        if (event == kCommEvDeviceGone) {
            OnDeviceGone();
            return DriveResult::Sent;
        }
        const int answers = m_rx.Receive(event, [this] {
            ByteArray bytes = m_comm.GetInput();
            if (m_log)
                m_log->Received(bytes);
            return bytes;
        });
        if (answers > 0)
            OnAnswers(answers);
        return DriveResult::Sent;
    });
}

void CDriveController::OnDeviceGone()
{
    // The serial control has closed the port already, and nothing owed can come any more.
    const bool wasRunning = Running();
    Stop(RunEnd::DeviceLost, true, false);
    m_owed.clear();
    Publish();
    Reschedule();
    Q_EMIT Failure(m_comm.GetLossReason(), m_comm.GetLossMessage() +
                                               (wasRunning ? QStringLiteral("运行已停止。") : QString()) +
                                               QStringLiteral("请检查连接后重新执行。"));
}

bool CDriveController::IsDrivesOwnStep(const OwedAnswer& owed) const
{
    return m_snapshot.phase == DrivePhase::Driving && owed.activity == m_activity && owed.ownsPhase;
}

bool CDriveController::IsRunsOwnGroup(const OwedAnswer& owed) const
{
    return m_snapshot.phase == DrivePhase::Running && owed.activity == m_activity &&
           owed.group == m_snapshot.group && owed.group >= 0;
}

void CDriveController::OnAnswers(int answers)
{
    // Each answer pays the oldest frame still owed one, and every answer of one read is paid
    // before anything new goes out: an answer beyond what was owed is ignored, never taken
    // for the group it would send.
    std::vector<OwedAnswer> paid;
    for (; answers > 0 && !m_owed.empty(); --answers) {
        paid.push_back(m_owed.front());
        m_owed.pop_front();
    }
    if (paid.empty())
        return;
    for (const OwedAnswer& owed : paid)
        Settle(owed);
    Reschedule();
}

void CDriveController::Settle(const OwedAnswer& paid)
{
    if (IsRunsOwnGroup(paid)) {
        m_program.PrepareRun();
        if (!m_program.BuildFrame(m_frame)) {
            Q_EMIT Acknowledged(paid.group);
            Stop(RunEnd::Completed, true, true);
            return;
        }
        // The next group goes to the line before anyone is told; should the line refuse it,
        // it is the first group not acknowledged.
        const int group = m_program.runIndex;
        m_snapshot.group = group;
        SendMovement(GroupFrameName(group), group, true);
        Move(Input::GroupAnswered);
        m_overdueShown = 0;
        Q_EMIT Acknowledged(paid.group);
        m_snapshot.runLine = m_program.RunStatus();
        Publish();
        Q_EMIT GroupSent(group, FrameDurationMs(m_lastMovement));
    } else if (IsDrivesOwnStep(paid)) {
        Publish();
        // The next step, if one is held, goes out from here.
        Q_EMIT DriveStepAnswered();
    } else if (m_snapshot.phase == DrivePhase::Testing && paid.activity == m_activity && paid.ownsPhase) {
        // A test alone leaves the status line as it was.
        Move(Input::TestAnswered);
        m_comm.SetPortOpen(false);
        Publish();
    } else {
        Publish();
    }
}

void CDriveController::Reschedule()
{
    std::optional<qint64> next;
    for (const OwedAnswer& o : m_owed) {
        // The run's own group is counted once a second past due; anything else is written off.
        const qint64 at =
            IsRunsOwnGroup(o) ? o.dueAt + (m_overdueShown + 1) * 1000LL : o.dueAt + kStallSeconds * 1000LL;
        next = next ? std::min(*next, at) : at;
    }
    if (next)
        m_clock->WakeAt(*next, [this] { OnWake(); });
    else
        m_clock->CancelWake();
}

void CDriveController::OnWake()
{
    const qint64 now = m_clock->NowMs();
    bool testOver = false;
    bool stepWrittenOff = false;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        if (IsRunsOwnGroup(*it)) {
            // Never written off: a run waits for its own group, and says how long.
            const qint64 late = (now - it->dueAt) / 1000;
            if (late > m_overdueShown) {
                m_overdueShown = static_cast<int>(late);
                Q_EMIT AckOverdue(it->group, m_overdueShown);
                if (late >= kStallSeconds)
                    m_snapshot.runLine = LateLine(it->group, late);
            }
            ++it;
        } else if (now >= it->dueAt + kStallSeconds * 1000LL) {
            // A car that ignored a frame while busy must not hold anything up for ever.
            testOver = testOver || (m_snapshot.phase == DrivePhase::Testing && it->activity == m_activity &&
                                    it->ownsPhase);
            stepWrittenOff = stepWrittenOff || IsDrivesOwnStep(*it);
            it = m_owed.erase(it);
        } else {
            ++it;
        }
    }
    if (testOver) {
        Move(Input::TestAnswered);
        m_comm.SetPortOpen(false);
    }
    Publish();
    Reschedule();
    // A step the car ignored holds a held direction up no longer.
    if (stepWrittenOff)
        Q_EMIT DriveStepAnswered();
}

void CDriveController::Stop(RunEnd why, bool tell, bool closePort)
{
    const DrivePhase was = m_snapshot.phase;
    const bool wasRun = was == DrivePhase::Running;
    // An idle console sends nothing on a stray answer, and the next 执行 starts afresh.
    m_program.EndRun();
    Move(why == RunEnd::Completed && wasRun ? Input::RunCompleted : Input::Stopped);
    m_snapshot.executeEnabled = true;
    if (wasRun && (why == RunEnd::DeviceLost || why == RunEnd::Failed))
        m_snapshot.lostGroup = m_snapshot.group;
    m_snapshot.group = -1;
    // A test alone leaves the line as it was when it completes; a program run says it is over;
    // a drive is no run and leaves it alone.
    if (wasRun || (tell && was == DrivePhase::Testing && why != RunEnd::Completed))
        m_snapshot.runLine = EndLine(why);
    if (closePort)
        m_comm.SetPortOpen(false);
    Publish();
    Reschedule();
    if (wasRun)
        Q_EMIT RunEnded(why);
}

std::optional<int> CDriveController::ResumePoint() const
{
    if (m_snapshot.lostGroup < 0 || !m_runProgram ||
        std::memcmp(m_runProgram.get(), &m_program.Record(), sizeof(ProgramRecord)) != 0)
        return std::nullopt;
    return m_snapshot.lostGroup;
}

void CDriveController::Publish()
{
    m_snapshot.owed = static_cast<int>(m_owed.size());
    const DriveSnapshot before = std::exchange(m_published, m_snapshot);
    if (before.executeEnabled != m_snapshot.executeEnabled)
        Q_EMIT ExecuteEnabledChanged(m_snapshot.executeEnabled);
    if (before.runLine != m_snapshot.runLine)
        Q_EMIT RunStatusChanged(m_snapshot.runLine);
    if (before != m_snapshot)
        Q_EMIT SnapshotChanged(m_snapshot);
}
