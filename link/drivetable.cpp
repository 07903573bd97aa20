// The drive controller's table: in each phase, what each event does, under which guard, and
// the phase it leads to; then the guards and the actions it names.
#include <algorithm>

#include "drivecontroller.h"
#include "frame.h"
#include "wirelog.h"

namespace {

using P = DrivePhase;
using E = DriveEvent;

constexpr unsigned Bit(P phase)
{
    return 1u << static_cast<unsigned>(phase);
}

constexpr unsigned kIdle = Bit(P::Idle);
constexpr unsigned kSettling = Bit(P::Settling);
constexpr unsigned kTesting = Bit(P::Testing);
constexpr unsigned kRunning = Bit(P::Running);
constexpr unsigned kDriving = Bit(P::Driving);
constexpr unsigned kAtRest = kIdle | kSettling;  // nothing the operator started is on the car
constexpr unsigned kNotDriving = kAtRest | kTesting | kRunning;
constexpr unsigned kAny = kNotDriving | kDriving;

}  // namespace

std::span<const CDriveController::Row> CDriveController::Table()
{
    using C = CDriveController;
    // clang-format off
    static const Row kTable[] = {
        // phases       event               guard                    action                     next
        // The operator's tests and runs; none while the live drive is on.
        {kDriving,      E::TestCommand,     nullptr,                 &C::RefuseWhileDriving,    Next::Stay},
        {kNotDriving,   E::TestCommand,     &C::CommandHasSteps,     &C::SendCommandTest,       Next::Testing},
        {kNotDriving,   E::TestCommand,     nullptr,                 &C::NothingToSend,         Next::Settle},
        {kDriving,      E::TestGroup,       nullptr,                 &C::RefuseWhileDriving,    Next::Stay},
        {kNotDriving,   E::TestGroup,       &C::GroupHasSteps,       &C::SendGroupTest,         Next::Testing},
        {kNotDriving,   E::TestGroup,       nullptr,                 &C::NothingToSend,         Next::Settle},
        {kDriving,      E::Execute,         nullptr,                 &C::RefuseWhileDriving,    Next::Stay},
        {kNotDriving,   E::Execute,         &C::ProgramHasSteps,     &C::StartRun,              Next::Running},
        {kNotDriving,   E::Execute,         nullptr,                 &C::NothingToSend,         Next::Settle},
        // Side frames: owed an answer of their own, moving nothing on.
        {kDriving,      E::InterfaceTest,   nullptr,                 &C::RefuseWhileDriving,    Next::Stay},
        {kAtRest,       E::InterfaceTest,   nullptr,                 &C::SendInterfaceTest,     Next::Settle},
        {kTesting | kRunning, E::InterfaceTest, nullptr,             &C::SendInterfaceTest,     Next::Stay},
        {kDriving,      E::Repeat,          nullptr,                 &C::RefuseWhileDriving,    Next::Stay},
        {kAtRest,       E::Repeat,          nullptr,                 &C::SendRepeat,            Next::Settle},
        {kTesting | kRunning, E::Repeat,    nullptr,                 &C::SendRepeat,            Next::Stay},
        // 中止 reaches the car whatever was going on, the port opened for it if need be.
        {kAny,          E::Abort,           nullptr,                 &C::SendAbortFrame,        Next::Settle},
        // Another port only while nothing sent on this one may still be carried out.
        {kIdle,         E::ChoosePort,      nullptr,                 &C::ChangePort,            Next::Idle},
        {kSettling | kTesting | kRunning | kDriving, E::ChoosePort, &C::ChoosesThePortInUse, &C::Ignore, Next::Stay},
        {kSettling | kTesting | kRunning | kDriving, E::ChoosePort, nullptr, &C::RefusePortHeld, Next::Stay},
        // The live drive.
        {kRunning,      E::Step,            nullptr,                 &C::RefuseStepWhileRunning, Next::Stay},
        {kAtRest | kTesting, E::Step,       nullptr,                 &C::StartDrive,            Next::Driving},
        {kDriving,      E::Step,            nullptr,                 &C::SendNextStep,          Next::Driving},
        {kDriving,      E::Release,         nullptr,                 &C::EndDrive,              Next::Settle},
        {kNotDriving,   E::Release,         nullptr,                 &C::Ignore,                Next::Stay},
        // Going away: the car stops unless nothing it was sent can still be on it.
        {kIdle,         E::Exit,            nullptr,                 &C::Ignore,                Next::Stay},
        {kAny & ~kIdle, E::Exit,            nullptr,                 &C::StopForGood,           Next::Settle},
        // The car's answers, each paying the oldest frame owed.
        {kRunning,      E::Answer,          &C::PaysRunsGroup,       &C::SendNextGroup,         Next::Running},
        {kRunning,      E::Answer,          &C::PaysRunsLastGroup,   &C::CompleteRun,           Next::Settle},
        {kTesting,      E::Answer,          &C::PaysTest,            &C::EndTest,               Next::Settle},
        {kDriving,      E::Answer,          &C::PaysStep,            &C::StepAnswered,          Next::Driving},
        {kSettling,     E::Answer,          &C::LeavesNothingOwed,   &C::Ignore,                Next::Idle},
        {kAny,          E::Answer,          nullptr,                 &C::Ignore,                Next::Stay},
        // The clock: the run's own group counted late, anything else written off.
        {kRunning,      E::Wake,            nullptr,                 &C::CountLate,             Next::Running},
        {kTesting,      E::Wake,            &C::WroteOffTest,        &C::EndTest,               Next::Settle},
        {kDriving,      E::Wake,            &C::WroteOffStep,        &C::StepAnswered,          Next::Driving},
        {kSettling,     E::Wake,            &C::LeavesNothingOwed,   &C::Ignore,                Next::Idle},
        {kAny,          E::Wake,            nullptr,                 &C::Ignore,                Next::Stay},
        // The device and the serial control.
        {kAny,          E::DeviceLost,      nullptr,                 &C::Lose,                  Next::Idle},
        {kAny,          E::Connected,       nullptr,                 &C::ShowConnected,         Next::Stay},
        {kAny,          E::Failed,          nullptr,                 &C::Fail,                  Next::Idle},
    };
    // clang-format on
    return kTable;
}

bool CDriveController::Lists(DrivePhase phase, DriveEvent event)
{
    return std::any_of(Table().begin(), Table().end(), [&](const Row& row) {
        return (row.phases & Bit(phase)) && row.event == event && !row.guard;
    });
}

// --- guards ---

bool CDriveController::CommandHasSteps(const EventArgs&) const
{
    return m_single.TestRefusal() == Refusal::None;
}

bool CDriveController::GroupHasSteps(const EventArgs&) const
{
    const std::uint32_t count = m_group.Record().header.count;
    return count > 0 && count <= kGroupSlots;
}

bool CDriveController::ProgramHasSteps(const EventArgs& args) const
{
    return CProgramRun::Starts(m_program.Record(), args.firstGroup);
}

bool CDriveController::ChoosesThePortInUse(const EventArgs& args) const
{
    // The port in use chosen again: nothing changes.
    return args.port == m_comm.GetCommPort() && m_comm.GetPortOpen();
}

bool CDriveController::PaysRunsGroup(const EventArgs& args) const
{
    return IsRunsOwnGroup(args.paid) && m_run.HasNext();
}

bool CDriveController::PaysRunsLastGroup(const EventArgs& args) const
{
    return IsRunsOwnGroup(args.paid);
}

bool CDriveController::PaysTest(const EventArgs& args) const
{
    return args.paid.kind == OwedAnswer::Kind::Test && args.paid.activity == m_activity;
}

bool CDriveController::PaysStep(const EventArgs& args) const
{
    return args.paid.kind == OwedAnswer::Kind::Step && args.paid.activity == m_activity;
}

bool CDriveController::LeavesNothingOwed(const EventArgs&) const
{
    return m_owed.Empty();
}

bool CDriveController::WroteOffTest(const EventArgs& args) const
{
    return std::any_of(args.writtenOff.begin(), args.writtenOff.end(), [this](const OwedAnswer& o) {
        return o.kind == OwedAnswer::Kind::Test && o.activity == m_activity;
    });
}

bool CDriveController::WroteOffStep(const EventArgs& args) const
{
    return std::any_of(args.writtenOff.begin(), args.writtenOff.end(), [this](const OwedAnswer& o) {
        return o.kind == OwedAnswer::Kind::Step && o.activity == m_activity;
    });
}

// --- actions: what the operator starts ---

void CDriveController::SendCommandTest(EventArgs&)
{
    SendTest(m_single, drivewords::kCommandFrame);
}

void CDriveController::SendGroupTest(EventArgs&)
{
    SendTest(m_group, drivewords::kGroupFrame);
}

void CDriveController::SendTest(CCommandList& list, const QString& what)
{
    AcquirePort(true);
    // A test during a run takes it over: the run is over, its group's answer stays owed.
    if (m_snapshot.phase == DrivePhase::Running)
        EndActivity(RunEnd::Aborted, true);
    list.PrepareRun();
    list.BuildFrame(m_frame);
    NewActivity();
    m_holdPort = false;
    SendMovement(what, OwedAnswer::Kind::Test);
}

void CDriveController::StartRun(EventArgs& args)
{
    if (m_snapshot.phase == DrivePhase::Running)
        EndActivity(RunEnd::Aborted, true);
    AcquirePort(true);
    // The run's own copy: what the operator edits from now on is for the next run.
    m_run.Start(m_program.Record(), args.firstGroup);
    m_run.BuildFrame(m_frame);
    NewActivity();
    m_holdPort = false;
    const int group = m_run.Index();
    m_snapshot.group = group;
    SendMovement(drivewords::GroupFrame(group), OwedAnswer::Kind::Group, group);
    m_overdueShown = 0;
    m_snapshot.groups = m_run.Groups();
    m_snapshot.lostGroup = -1;
    m_snapshot.runLine = m_run.Status();
    const qint64 ms = FrameDurationMs(m_lastMovement);
    After([this] { Q_EMIT RunStarted(m_run.Program()); });
    After([this, group, ms] { Q_EMIT GroupSent(group, ms); });
}

void CDriveController::SendInterfaceTest(EventArgs&)
{
    AcquirePort(true);
    m_single.LoadInterfaceTest();
    m_single.BuildFrame(m_frame);
    SendMovement(drivewords::kInterfaceFrame, OwedAnswer::Kind::Side);
}

void CDriveController::SendRepeat(EventArgs&)
{
    AcquirePort(true);
    m_frame = RepeatFrame();
    WriteFrame(drivewords::kRepeatFrame);
    // The car carries out its last movement again before it answers.
    m_owed.Queue(m_clock->NowMs(), AckDueMs(m_lastMovement), OwedAnswer::Kind::Side, m_activity);
}

void CDriveController::SendAbortFrame(EventArgs&)
{
    // The run is over whether or not the abort frame can go out: stop first, then tell the car.
    EndActivity(RunEnd::Aborted, true);
    // The car drops what it was doing and what it had queued, and answers the abort once.
    m_owed.WriteOffAll();
    NewActivity();
    m_holdPort = false;
    // Nothing sent on a link still connecting has reached the car: giving the connection up
    // stops everything.
    if (m_comm.GetPortOpen() && m_comm.GetConnecting()) {
        CancelConnect();
        return;
    }
    AcquirePort(false);
    m_frame = AbortFrame();
    WriteFrame(drivewords::kAbortFrame);
    m_owed.Jump(m_clock->NowMs(), AckDueMs(AbortFrame()), OwedAnswer::Kind::Side, m_activity);
}

void CDriveController::ChangePort(EventArgs& args)
{
    m_port = args.port;
    m_holdPort = false;
    if (m_comm.GetPortOpen())
        m_comm.SetPortOpen(false);
    m_comm.SetCommPort(m_port);
    if (!m_comm.GetPortOpen())
        m_comm.SetPortOpen(true);
    m_comm.SetPortOpen(false);
}

void CDriveController::StartDrive(EventArgs& args)
{
    // A drive keeps the port open, for its steps and for the next drive: a key press then
    // waits for no opening.
    AcquirePort(false);
    NewActivity();
    m_holdPort = true;
    SendNextStep(args);
}

void CDriveController::SendNextStep(EventArgs& args)
{
    CommandRecord step{};
    step.code = args.code;
    step.durationMs = args.ms;
    EncodeFrame(&step, 1, m_frame);
    SendMovement(drivewords::kStepFrame, OwedAnswer::Kind::Step);
}

void CDriveController::EndDrive(EventArgs&)
{
    // The drive let go itself: it needs no telling, and the run line is no drive's business.
    m_owed.WriteOffAll();
    NewActivity();
    AcquirePort(false);
    m_frame = AbortFrame();
    WriteFrame(drivewords::kAbortFrame);
    m_owed.Jump(m_clock->NowMs(), AckDueMs(AbortFrame()), OwedAnswer::Kind::Side, m_activity);
}

void CDriveController::StopForGood(EventArgs& args)
{
    EndActivity(RunEnd::Aborted, true);
    m_owed.WriteOffAll();
    NewActivity();
    m_holdPort = false;
    try {
        if (m_comm.GetPortOpen() && m_comm.GetConnecting()) {
            CancelConnect();
            args.result = DriveResult::Sent;
            return;
        }
        // Going away: the car must stop even if the port was closed under the run.
        AcquirePort(false);
        m_frame = AbortFrame();
        WriteFrame(drivewords::kAbortFrame);
        m_owed.Jump(m_clock->NowMs(), AckDueMs(AbortFrame()), OwedAnswer::Kind::Side, m_activity);
        m_comm.DrainOutput(args.drainMs);
    } catch (const CommError&) {
        m_sending = false;  // nobody is left to tell
        m_frame.clear();
    }
    args.result = DriveResult::Sent;
}

// --- actions: the car's answers and the clock ---

void CDriveController::SendNextGroup(EventArgs& args)
{
    m_run.Advance();
    // The next group goes to the line before anyone is told; should the line refuse it, it
    // is the first group not acknowledged.
    const int group = m_run.Index();
    m_snapshot.group = group;
    m_run.BuildFrame(m_frame);
    SendMovement(drivewords::GroupFrame(group), OwedAnswer::Kind::Group, group);
    m_overdueShown = 0;
    m_snapshot.runLine = m_run.Status();
    const qint64 ms = FrameDurationMs(m_lastMovement);
    const int answered = args.paid.group;
    After([this, answered] { Q_EMIT Acknowledged(answered); });
    After([this, group, ms] { Q_EMIT GroupSent(group, ms); });
}

void CDriveController::CompleteRun(EventArgs& args)
{
    const int answered = args.paid.group;
    After([this, answered] { Q_EMIT Acknowledged(answered); });
    EndActivity(RunEnd::Completed, true);
}

void CDriveController::EndTest(EventArgs&)
{
    // A test alone leaves the status line as it was.
    NewActivity();
}

void CDriveController::StepAnswered(EventArgs&)
{
    // The next step, if one is held, goes out from the drive's answer to this; a step the car
    // ignored (written off) holds a held direction up no longer either.
    After([this] { Q_EMIT DriveStepAnswered(); });
}

void CDriveController::CountLate(EventArgs&)
{
    const qint64 now = m_clock->NowMs();
    for (const OwedAnswer& o : m_owed.All()) {
        if (!IsRunsOwnGroup(o))
            continue;
        const qint64 late = (now - o.dueAt) / 1000;
        if (late <= m_overdueShown)
            continue;
        m_overdueShown = static_cast<int>(late);
        const int group = o.group;
        const int seconds = m_overdueShown;
        After([this, group, seconds] { Q_EMIT AckOverdue(group, seconds); });
        if (late >= kStallSeconds)
            m_snapshot.runLine = drivewords::LateLine(group, late);
    }
}

// --- actions: the device, the serial control, refusals ---

void CDriveController::Lose(EventArgs&)
{
    // The serial control has closed the port already, and nothing owed can come any more.
    const bool running = m_snapshot.phase == DrivePhase::Running;
    const bool told = m_snapshot.phase != DrivePhase::Idle || !m_owed.Empty();
    m_owed.WriteOffAll();
    m_holdPort = false;
    if (told) {
        const DriveFailure failure{m_comm.GetLossReason(),
                                   drivewords::DeviceGone(m_comm.GetLossMessage(), running)};
        m_lastFailure = failure;
        Later([this, failure] { Q_EMIT Failure(failure.reason, failure.message); });
    }
    // A link that never came up lost nothing on the way: the line could not be had.
    EndActivity(
        m_comm.GetLossReason() == CommError::Reason::ConnectFailed ? RunEnd::Failed : RunEnd::DeviceLost,
        true);
}

void CDriveController::Fail(EventArgs& args)
{
    m_lastFailure = args.failure;
    const DriveFailure failure = args.failure;
    Later([this, failure] { Q_EMIT Failure(failure.reason, failure.message); });
    const bool lost = failure.reason == CommError::Reason::DeviceGone;
    EndActivity(lost ? RunEnd::DeviceLost : RunEnd::Failed, true);
    // A run that never went out is no run.
    m_run.End();
    m_owed.WriteOffAll();
    m_holdPort = false;
    m_frame.clear();
    try {
        m_comm.SetPortOpen(false);
    } catch (const CommError&) {
    }
    args.result = args.sending ? DriveResult::SendRefused : DriveResult::PortRefused;
}

void CDriveController::ShowConnected(EventArgs&)
{
    if (!m_connectingSince)
        return;
    // The car got what was held only now: what it owes is due that much later.
    m_owed.Delay(m_clock->NowMs() - *m_connectingSince);
    m_connectingSince.reset();
    if (m_snapshot.runLine == m_connectingLine)
        m_snapshot.runLine = m_lineWhenConnected;
}

void CDriveController::NothingToSend(EventArgs& args)
{
    // The port is opened as for any action, so that a port that cannot be is said first.
    AcquirePort(true);
    // The operator's action found nothing to send: whatever was in flight is over. Only a
    // program run is reported; a test with nothing in it is no news.
    EndActivity(RunEnd::Aborted, false);
    m_holdPort = false;
    args.result = DriveResult::NothingToSend;
}

void CDriveController::RefuseWhileDriving(EventArgs& args)
{
    Later([this] { Q_EMIT ActionRefused(drivewords::kRefusedWhileDriving); });
    args.result = DriveResult::Refused;
}

void CDriveController::RefuseStepWhileRunning(EventArgs& args)
{
    if (args.why)
        *args.why = drivewords::kStepRefusedWhileRunning;
    args.result = DriveResult::Refused;
}

void CDriveController::RefusePortHeld(EventArgs& args)
{
    const QString message = drivewords::PortHeld(m_comm.GetCommPort());
    Later([this, message] { Q_EMIT ActionRefused(message); });
    args.result = DriveResult::Refused;
}

void CDriveController::Ignore(EventArgs& args)
{
    args.result = DriveResult::NothingToSend;
}

// --- what the actions share ---

void CDriveController::EndActivity(RunEnd why, bool tell)
{
    const DrivePhase was = m_snapshot.phase;
    if (was == DrivePhase::Running) {
        EndRun(why);
    } else if (was == DrivePhase::Testing && tell && why != RunEnd::Completed) {
        m_snapshot.runLine = drivewords::RunEndLine(why);
    } else if (was == DrivePhase::Driving) {
        Later([this] { Q_EMIT DriveEnded(); });
    }
    m_snapshot.group = -1;
    // Until the table's step is done: a failure later in the same action finds it over.
    m_snapshot.phase = m_owed.Empty() ? DrivePhase::Idle : DrivePhase::Settling;
    m_snapshot.executeEnabled = true;
}

void CDriveController::EndRun(RunEnd why)
{
    m_run.End();
    if (why == RunEnd::DeviceLost || why == RunEnd::Failed)
        m_snapshot.lostGroup = m_snapshot.group;
    m_snapshot.runLine = drivewords::RunEndLine(why);
    // After a failure, behind the Failure that says why.
    if (why == RunEnd::DeviceLost || why == RunEnd::Failed)
        Later([this, why] { Q_EMIT RunEnded(why); });
    else
        After([this, why] { Q_EMIT RunEnded(why); });
}

void CDriveController::WriteFrame(const QString& what)
{
    m_sending = true;
    m_comm.SetOutput(m_frame);
    m_sending = false;
    if (m_log)
        m_log->Sent(m_frame, what);
    m_frame.clear();
}

void CDriveController::SendMovement(const QString& what, OwedAnswer::Kind kind, int group)
{
    ByteArray frame = m_frame;
    WriteFrame(what);
    m_owed.Queue(m_clock->NowMs(), AckDueMs(frame), kind, m_activity, group);
    m_lastMovement = std::move(frame);
}
