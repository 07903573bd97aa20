// The drive controller's actions, as its table (drivetable.cpp) names them: what each event
// sends, what it leaves owed, and what it tells the front ends.
#include <utility>

#include "drivecontroller.h"
#include "frame.h"
#include "wirelog.h"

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
        m_stoppedForGood = true;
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
