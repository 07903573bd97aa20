// The drive controller's actions, as its table (drivetable.cpp) names them: what each event
// sends, what it leaves owed, and what it tells the front ends. An action that sends writes
// its frame before it changes anything else: a refusal of the serial control unwinds it, and
// the table then takes the failure as an event of its own, in the phase the action left from.
// No action reads or writes the phase: rows for each phase name their own actions.
#include <utility>

#include "drivecontroller.h"
#include "frame.h"
#include "wirelog.h"

namespace {

// Whether a failure was the device going away, rather than a refusal of the line.
bool Gone(const auto& args)
{
    return args.failure.reason == CommError::Reason::DeviceGone;
}

}  // namespace

// --- actions: what the operator starts ---

void CDriveController::SendCommandTest(EventArgs&)
{
    SendTest(*m_single, drivewords::kCommandFrame);
}

void CDriveController::SendGroupTest(EventArgs&)
{
    SendTest(*m_group, drivewords::kGroupFrame);
}

void CDriveController::SendCommandTestOverRun(EventArgs&)
{
    // A test during a run takes it over: the run is over, its group's answer stays owed.
    SendTest(*m_single, drivewords::kCommandFrame);
    EndRun(RunEnd::Aborted);
}

void CDriveController::SendGroupTestOverRun(EventArgs&)
{
    SendTest(*m_group, drivewords::kGroupFrame);
    EndRun(RunEnd::Aborted);
}

void CDriveController::SendTest(CCommandList& list, const QString& what)
{
    AcquirePort(true);
    list.PrepareRun();
    list.BuildFrame(m_frame);
    // The test is an activity of its own: its answer ends it, and nothing before it moves on.
    NewActivity();
    SendMovement(what, OwedAnswer::Kind::Test);
    m_snapshot.portHeld = false;
}

void CDriveController::StartRun(EventArgs& args)
{
    BeginRun(args, false);
}

void CDriveController::RestartRun(EventArgs& args)
{
    // The run in flight is over once the new one is on its way; its group's answer stays owed.
    BeginRun(args, true);
}

void CDriveController::BeginRun(EventArgs& args, bool takesOver)
{
    // The run's own copy, taken once its first frame is on its way: what the operator edits
    // from now on is for the next run, and a run that never went out leaves the last one's
    // place to go on from.
    CProgramRun run;
    run.Start(*ProgramToRun(), args.firstGroup);
    SendRun(std::move(run), takesOver);
}

void CDriveController::SendRun(CProgramRun run, bool takesOver)
{
    AcquirePort(true);
    m_snapshot.openForStart = false;  // the run holds the port from now on
    run.BuildFrame(m_frame);
    const int group = run.Index();
    NewActivity();
    SendMovement(drivewords::GroupFrame(group), OwedAnswer::Kind::Group, group);
    if (takesOver)
        EndRun(RunEnd::Aborted);
    m_run = std::move(run);
    m_snapshot.portHeld = false;
    m_snapshot.group = group;
    m_snapshot.groups = m_run.Groups();
    m_snapshot.lostGroup = -1;
    m_snapshot.answerLateMs.reset();
    m_overdueShown = 0;
    m_runLine = m_owed.AnyUnknown() ? drivewords::RunBehindRepeatLine(m_run.Status()) : m_run.Status();
    const qint64 ms = FrameDurationMs(m_lastMovement);
    After([this] { Q_EMIT RunStarted(m_run.Program()); });
    After([this, group, ms] { Q_EMIT GroupSent(group, ms); });
}

void CDriveController::SendInterfaceTest(EventArgs&)
{
    AcquirePort(true);
    m_single->LoadInterfaceTest();
    m_single->BuildFrame(m_frame);
    SendMovement(drivewords::kInterfaceFrame, OwedAnswer::Kind::Side);
}

void CDriveController::SendCheck(EventArgs&)
{
    // Opened afresh, as for a test: what the car said before is no answer to the check. Nothing
    // is owed, so nothing the car does now can answer it but the abort frame.
    AcquirePort(true);
    m_frame = AbortFrame();
    WriteFrame(drivewords::kCheckFrame);
    NewActivity();
    m_owed.Queue(m_clock->NowMs(), AckDueMs(AbortFrame()), OwedAnswer::Kind::Check, m_activity, -1,
                 m_writes - 1);
    m_snapshot.portHeld = false;
}

void CDriveController::EndCheck(EventArgs&)
{
    const qint64 now = m_clock->NowMs();
    const OwedAnswer check = *m_owed.Pay(now);
    // Nothing was owed ahead of it, so it went out its own wire time before its due time (or
    // the link came up then: what waited on a connection is due from when it is up).
    const qint64 ms = std::max<qint64>(0, now - (check.dueAt - check.ms));
    m_runLine = drivewords::CheckLine(true, ms);
    NewActivity();
    ReleaseIfDone();
    After([this, ms] { Q_EMIT LinkChecked(true, ms); });
}

void CDriveController::WriteOffLateCheck(EventArgs&)
{
    WriteOffLateFrames();
    m_runLine = drivewords::CheckLine(false, StallMs());
    NewActivity();
    ReleaseIfDone();
    After([this] { Q_EMIT LinkChecked(false, StallMs()); });
}

void CDriveController::WriteRepeat(qint64 ms)
{
    AcquirePort(true);
    m_frame = RepeatFrame();
    WriteFrame(drivewords::kRepeatFrame);
    m_owed.Queue(m_clock->NowMs(), ms, OwedAnswer::Kind::Side, m_activity, -1, m_writes - 1);
}

void CDriveController::SendRepeat(EventArgs&)
{
    // The car carries out its last movement again before it answers.
    WriteRepeat(AckDueMs(m_lastMovement));
}

void CDriveController::SendRepeatOfUnknownLength(EventArgs&)
{
    // The car repeats a movement this console did not send: however long it takes, its answer
    // is awaited, and until then the port stays open and going away stops the car.
    WriteRepeat(OwedAnswer::kUnknownLength);
    if (m_runLine != drivewords::AwaitingRepeatLine())
        m_lineBeforeRepeat = m_runLine;
    m_runLine = drivewords::AwaitingRepeatLine();
}

void CDriveController::AbortRun(EventArgs&)
{
    // The abort frame first: should the line refuse it, the run ends as the line's failure,
    // with the car still on its group.
    SendAbortFrame();
    EndRun(RunEnd::Aborted);
}

void CDriveController::AbortTest(EventArgs&)
{
    SendAbortFrame();
    m_runLine = drivewords::RunEndLine(RunEnd::Aborted);
    NewActivity();
}

void CDriveController::AbortDrive(EventArgs&)
{
    SendAbortFrame();
    EndDriveFromOutside();
    NewActivity();
}

void CDriveController::AbortAtRest(EventArgs&)
{
    SendAbortFrame();
    NewActivity();
}

void CDriveController::GiveUpConnect(EventArgs& args)
{
    // Nothing sent on a link still connecting has reached the car: giving the connection up
    // stops everything.
    m_owed.WriteOffAll();
    ClosePort();
    NewActivity();
    args.result = DriveResult::Sent;
}

void CDriveController::GiveUpRunsConnect(EventArgs& args)
{
    GiveUpConnect(args);
    EndRun(RunEnd::Aborted);
}

void CDriveController::GiveUpTestsConnect(EventArgs& args)
{
    GiveUpConnect(args);
    m_runLine = drivewords::RunEndLine(RunEnd::Aborted);
}

void CDriveController::ChangePort(EventArgs& args)
{
    const bool other = args.port != m_port || (args.device && *args.device != m_comm.GivenDevice());
    if (other || args.probe) {
        // What the port held for the next drive is another port's now.
        m_snapshot.portHeld = false;
        ClosePort();
    }
    m_port = args.port;
    if (args.device)
        m_comm.SetDevice(*args.device);
    if (!args.probe)
        return;
    // Tried at once, so that a port that cannot be opened is said when it is chosen.
    m_comm.SetCommPort(m_port);
    m_comm.SetPortOpen(true);
    m_comm.SetPortOpen(false);
}

// --- actions: a start of several cars together, and 识别 ---

void CDriveController::HoldPortForStart(EventArgs&)
{
    // Opened afresh unless an answer is still owed on it: the start then waits for no
    // opening, and a port that cannot be had is known before any car moves.
    AcquirePort(true);
    m_snapshot.openForStart = true;
}

void CDriveController::HoldRun(EventArgs& args)
{
    // The run's copy is taken now: nothing the operator edits while it waits goes out.
    AcquirePort(false);
    m_heldRun.Start(*ProgramToRun(), args.firstGroup);
    m_snapshot.openForStart = true;
    m_snapshot.startAt = m_clock->NowMs() + args.holdMs;
}

void CDriveController::StartHeldRun(EventArgs&)
{
    m_snapshot.startAt.reset();
    SendRun(std::exchange(m_heldRun, CProgramRun()), false);
}

void CDriveController::LetGoOfStart(EventArgs&)
{
    DropHeldStart();
    m_snapshot.openForStart = false;
    ReleaseIfDone();
}

void CDriveController::DropHeldStart()
{
    m_snapshot.startAt.reset();
    m_heldRun.End();
}

void CDriveController::NewActivity()
{
    // Whatever the operator starts now, a run held back is not what the car is to do; the
    // port held for the start stays held (a check then times the link as it stays).
    ++m_activity;
    DropHeldStart();
}

void CDriveController::SendIdentify(EventArgs&)
{
    AcquirePort(true);
    CommandRecord light{};
    light.code = kIdentifyCode;
    light.durationMs = kIdentifyMs;
    EncodeFrame(&light, 1, m_frame);
    NewActivity();
    SendMovement(drivewords::kIdentifyFrame, OwedAnswer::Kind::Test);
    m_snapshot.portHeld = false;
}

// --- actions: the live drive ---

void CDriveController::HoldDirection(EventArgs& args)
{
    // Driven once nothing more has changed for a moment; a change meanwhile starts it afresh.
    m_stepMs = args.ms;
    m_snapshot.steerCode = args.code;
    m_snapshot.steerAt = m_clock->NowMs() + kSteerSettleMs;
}

void CDriveController::StartDrive(EventArgs&)
{
    // A drive keeps the port open, for its steps and for the next drive: a key press then
    // waits for no opening.
    AcquirePort(false);
    const std::uint16_t code = std::exchange(m_snapshot.steerCode, 0);
    m_snapshot.steerAt.reset();
    m_snapshot.driving = code;
    NewActivity();
    SendStepFrame();
    m_snapshot.portHeld = true;
    TellDrive([code](CDriveListener& l) { l.DriveChanged(code); });
}

void CDriveController::ChangeStepLength(EventArgs& args)
{
    // The step on the car keeps its length; the next one has the new one. A change that came
    // back to the direction driven before it was due changes nothing.
    m_stepMs = args.ms;
    m_snapshot.steerCode = 0;
    m_snapshot.steerAt.reset();
}

void CDriveController::ChangeDirection(EventArgs&)
{
    // The car stops what it was driving, then drives the new direction.
    const std::uint16_t code = std::exchange(m_snapshot.steerCode, 0);
    m_snapshot.steerAt.reset();
    SendAbortFrame();
    NewActivity();
    m_snapshot.driving = code;
    m_snapshot.stepAwaited = false;
    SendStepFrame();
    m_snapshot.portHeld = true;
    TellDrive([code](CDriveListener& l) { l.DriveChanged(code); });
}

void CDriveController::LetGoOfDrive(EventArgs&)
{
    m_snapshot.steerCode = 0;
    m_snapshot.steerAt.reset();
    // Let go: the abort frame, and the port kept for the next drive. The run line is no
    // drive's business.
    SendAbortFrame();
    NewActivity();
    m_snapshot.driving = 0;
    m_snapshot.stepAwaited = false;
    m_snapshot.portHeld = true;
    TellDrive([](CDriveListener& l) { l.DriveChanged(0); });
}

void CDriveController::ForgetEndedDrive(EventArgs& args)
{
    // Everything was let go: a direction pressed from now on drives again, and one that waited
    // to be driven never is.
    m_driveEnded = false;
    m_snapshot.steerCode = 0;
    m_snapshot.steerAt.reset();
    args.result = DriveResult::NothingToSend;
}

void CDriveController::SendNextStep(EventArgs&)
{
    // The direction is still held (letting go would have ended the drive): its next step.
    m_owed.Pay(m_clock->NowMs());
    m_snapshot.stepAwaited = false;
    SendStepFrame();
}

// --- actions: the car's answers and the clock ---

void CDriveController::SendNextGroup(EventArgs& args)
{
    const OwedAnswer answered = *m_owed.Pay(m_clock->NowMs());
    (void)args;
    m_run.Advance();
    // The next group goes to the line before anyone is told; should the line refuse it, it
    // is the first group not acknowledged.
    const int group = m_run.Index();
    m_snapshot.group = group;
    m_run.BuildFrame(m_frame);
    SendMovement(drivewords::GroupFrame(group), OwedAnswer::Kind::Group, group);
    m_overdueShown = 0;
    NoteRunAnswer(answered);
    const qint64 ms = FrameDurationMs(m_lastMovement);
    const int index = answered.group;
    After([this, index] { Q_EMIT Acknowledged(index); });
    After([this, group, ms] { Q_EMIT GroupSent(group, ms); });
}

void CDriveController::CompleteRun(EventArgs&)
{
    const OwedAnswer answered = *m_owed.Pay(m_clock->NowMs());
    NoteRunAnswer(answered);
    const int index = answered.group;
    After([this, index] { Q_EMIT Acknowledged(index); });
    EndRun(RunEnd::Completed);
    ReleaseIfDone();
}

void CDriveController::EndTest(EventArgs&)
{
    // A test alone leaves the status line as it was.
    m_owed.Pay(m_clock->NowMs());
    NewActivity();
    ReleaseIfDone();
}

void CDriveController::PayRepeatInRun(EventArgs&)
{
    m_owed.Pay(m_clock->NowMs());
    m_runLine = RunLine();
}

void CDriveController::PayRepeat(EventArgs&)
{
    m_owed.Pay(m_clock->NowMs());
    if (!m_owed.AnyUnknown() && m_runLine == drivewords::AwaitingRepeatLine())
        m_runLine = m_lineBeforeRepeat;
    ReleaseIfDone();
}

void CDriveController::Pay(EventArgs&)
{
    m_owed.Pay(m_clock->NowMs());
    ReleaseIfDone();
}

void CDriveController::IgnoreStrayAnswer(EventArgs& args)
{
    // Nothing was owed that this answer could pay: the car answered a frame given up on, or
    // one sent over a line since opened afresh.
    args.result = DriveResult::NothingToSend;
}

void CDriveController::CountLate(EventArgs&)
{
    WriteOffLateFrames();
    if (m_snapshot.connecting)
        return;  // the group waits with the link; its time counts once it is up
    const qint64 now = m_clock->NowMs();
    for (const OwedAnswer& o : m_owed.All()) {
        if (!IsRunsOwnGroup(o) || !o.Due())
            continue;
        const qint64 late = (now - o.dueAt) / 1000;
        if (late <= m_overdueShown)
            continue;
        m_overdueShown = static_cast<int>(late);
        const int group = o.group;
        const int seconds = m_overdueShown;
        After([this, group, seconds] { Q_EMIT AckOverdue(group, seconds); });
        if (late >= kStallSeconds)
            m_runLine = drivewords::LateLine(group, late);
    }
}

void CDriveController::GiveUpRun(EventArgs&)
{
    // The car may still be driving what it did not acknowledge: stop it.
    SendAbortFrame();
    EndRun(RunEnd::NoAnswer);
}

void CDriveController::WriteOffLateTest(EventArgs&)
{
    WriteOffLateFrames();
    NewActivity();
    ReleaseIfDone();
}

void CDriveController::WriteOffLateStep(EventArgs&)
{
    // A step the car ignored holds the direction held up no longer: its next step goes.
    WriteOffLateFrames();
    m_snapshot.stepAwaited = false;
    SendStepFrame();
}

void CDriveController::WriteOffLate(EventArgs&)
{
    WriteOffLateFrames();
    ReleaseIfDone();
}

void CDriveController::EndDrift(EventArgs&)
{
    // Whatever the lost line sent is done by now.
    m_snapshot.carBusyUntil.reset();
    m_runLine = m_lineAfterDrift;
}

// --- actions: the device and the serial control ---

void CDriveController::LoseRun(EventArgs&)
{
    const bool neverUp = m_comm.GetLossReason() == CommError::Reason::ConnectFailed;
    const int group = m_snapshot.group;
    Strand(DriveFailure{m_comm.GetLossReason(), drivewords::DeviceGone(m_comm.GetLossMessage(), true)}, true);
    // A link that never came up lost nothing on the way: the line could not be had.
    EndRun(neverUp ? RunEnd::Failed : RunEnd::DeviceLost);
    m_lineAfterDrift = m_runLine;
    if (m_snapshot.carBusyUntil)
        m_runLine = drivewords::AdriftLine(group, true);
}

void CDriveController::LoseTest(EventArgs&)
{
    const bool neverUp = m_comm.GetLossReason() == CommError::Reason::ConnectFailed;
    Strand(DriveFailure{m_comm.GetLossReason(), drivewords::DeviceGone(m_comm.GetLossMessage(), false)},
           true);
    m_lineAfterDrift = drivewords::RunEndLine(neverUp ? RunEnd::Failed : RunEnd::DeviceLost);
    m_runLine = m_snapshot.carBusyUntil ? drivewords::AdriftLine(-1, true) : m_lineAfterDrift;
    NewActivity();
}

void CDriveController::LoseDrive(EventArgs&)
{
    Strand(DriveFailure{m_comm.GetLossReason(), drivewords::DeviceGone(m_comm.GetLossMessage(), false)},
           true);
    EndDriveFromOutside();
    m_lineAfterDrift = m_runLine;
    if (m_snapshot.carBusyUntil)
        m_runLine = drivewords::AdriftLine(-1, true);
    NewActivity();
}

void CDriveController::LoseAtRest(EventArgs&)
{
    // Said only where something was on its way: a port kept open between drives, or a line
    // already lost, goes quietly.
    const bool told = !m_owed.Empty() || m_snapshot.connecting;
    const bool wasAdrift = m_snapshot.carBusyUntil.has_value();
    Strand(DriveFailure{m_comm.GetLossReason(), drivewords::DeviceGone(m_comm.GetLossMessage(), false)},
           told);
    if (!wasAdrift && m_snapshot.carBusyUntil) {
        m_lineAfterDrift = m_runLine;
        m_runLine = drivewords::AdriftLine(-1, true);
    }
    NewActivity();
}

void CDriveController::ShowConnected(EventArgs&)
{
    if (!m_snapshot.connecting)
        return;
    // The car got what was held only now: what it owes is due that much later.
    if (m_connectingSince)
        m_owed.Delay(m_clock->NowMs() - *m_connectingSince);
    for (const auto& [frame, what] : std::exchange(m_unloggedFrames, {})) {
        if (m_log)
            m_log->Sent(frame, what);
    }
    ConnectingOver();
    // What waited went out: it takes over whatever a lost line left on the car.
    m_snapshot.abortHeld = false;
    m_snapshot.carBusyUntil.reset();
}

void CDriveController::FailRun(EventArgs& args)
{
    const int group = m_snapshot.group;
    NoteFailure(args);
    EndRun(args.failure.reason == CommError::Reason::DeviceGone ? RunEnd::DeviceLost : RunEnd::Failed);
    m_lineAfterDrift = m_runLine;
    if (m_snapshot.carBusyUntil)
        m_runLine = drivewords::AdriftLine(group, Gone(args));
}

void CDriveController::FailTest(EventArgs& args)
{
    NoteFailure(args);
    m_lineAfterDrift = drivewords::RunEndLine(
        args.failure.reason == CommError::Reason::DeviceGone ? RunEnd::DeviceLost : RunEnd::Failed);
    m_runLine = m_snapshot.carBusyUntil ? drivewords::AdriftLine(-1, Gone(args)) : m_lineAfterDrift;
    NewActivity();
}

void CDriveController::FailDrive(EventArgs& args)
{
    NoteFailure(args);
    EndDriveFromOutside();
    m_lineAfterDrift = m_runLine;
    if (m_snapshot.carBusyUntil)
        m_runLine = drivewords::AdriftLine(-1, Gone(args));
    NewActivity();
}

void CDriveController::FailAtRest(EventArgs& args)
{
    const bool wasAdrift = m_snapshot.carBusyUntil.has_value();
    NoteFailure(args);
    // A direction whose first step was refused waits to be let go, rather than try again on
    // every repeat of its key.
    if (args.failedEvent == DriveEvent::Steer)
        m_driveEnded = true;
    if (!wasAdrift && m_snapshot.carBusyUntil) {
        m_lineAfterDrift = m_runLine;
        m_runLine = drivewords::AdriftLine(-1, Gone(args));
    }
    NewActivity();
}

void CDriveController::NothingToSendInRun(EventArgs& args)
{
    // The operator's action found nothing to send: the run is over, without an abort frame
    // (its group's answer stays owed).
    NothingToSend(args);
    EndRun(RunEnd::Aborted);
}

void CDriveController::NothingToSend(EventArgs& args)
{
    // The port is opened as for any action, so that a port that cannot be is said first.
    AcquirePort(true);
    m_snapshot.portHeld = false;
    ReleaseIfDone();
    args.result = DriveResult::NothingToSend;
}

void CDriveController::RefuseWhileDriving(EventArgs& args)
{
    Refuse(args, drivewords::kRefusedWhileDriving);
}

void CDriveController::RefuseCheckInRun(EventArgs& args)
{
    Refuse(args, drivewords::kCheckRefusedInRun);
}

void CDriveController::RefuseCheckWhileOwed(EventArgs& args)
{
    Refuse(args, drivewords::kCheckRefusedWhileOwed);
}

void CDriveController::RefuseSecondCheck(EventArgs& args)
{
    Refuse(args, drivewords::kCheckUnderWay);
}

void CDriveController::RefuseCheckAdrift(EventArgs& args)
{
    Refuse(args, drivewords::kCheckRefusedAdrift);
}

void CDriveController::RefuseStepWhileRunning(EventArgs& args)
{
    if (args.why)
        *args.why = drivewords::kStepRefusedWhileRunning;
    args.result = DriveResult::Refused;
}

void CDriveController::RefuseWhileDriveEnded(EventArgs& args)
{
    // The drive was ended from outside while this direction was held: it waits to be let go.
    args.result = DriveResult::Refused;
}

void CDriveController::RefusePortHeld(EventArgs& args)
{
    if (!args.probe)
        return;  // named for the next action: the choice in the list was refused already
    const QString message = drivewords::PortHeld(m_port);
    Later([this, message] { Q_EMIT ActionRefused(message); });
    args.result = DriveResult::Refused;
}

void CDriveController::Ignore(EventArgs& args)
{
    args.result = DriveResult::NothingToSend;
}

// --- what the actions share ---

void CDriveController::Refuse(EventArgs& args, const QString& message)
{
    Later([this, message] { Q_EMIT ActionRefused(message); });
    args.result = DriveResult::Refused;
}

void CDriveController::NoteRunAnswer(const OwedAnswer& answered)
{
    if (answered.Due())
        m_snapshot.answerLateMs = std::max<qint64>(0, m_clock->NowMs() - answered.dueAt);
    m_runLine = RunLine();
}

GbkString CDriveController::RunLine() const
{
    // A link whose last answer came well after the car was done is named as slow, long before
    // a group's wait reaches the time-out.
    const std::optional<qint64>& late = m_snapshot.answerLateMs;
    if (late && *late > kSlowAnswerMs && m_snapshot.group >= 0)
        return drivewords::SlowLine(m_snapshot.group, *late);
    return m_run.Status();
}

void CDriveController::EndRun(RunEnd why)
{
    m_run.End();
    if (why == RunEnd::DeviceLost || why == RunEnd::Failed)
        m_snapshot.lostGroup = m_snapshot.group;
    // The group's answer, should it still come, is the run's own no more.
    m_snapshot.group = -1;
    m_runLine = drivewords::RunEndLine(why);
    // After a failure, behind the Failure that says why.
    if (why == RunEnd::DeviceLost || why == RunEnd::Failed)
        Later([this, why] { Q_EMIT RunEnded(why); });
    else
        After([this, why] { Q_EMIT RunEnded(why); });
}

void CDriveController::EndDriveFromOutside()
{
    m_snapshot.driving = 0;
    m_snapshot.stepAwaited = false;
    m_driveEnded = true;
    TellDrive([](CDriveListener& l) {
        l.DriveChanged(0);
        l.DriveEnded();
    });
}

void CDriveController::SendAbortFrame()
{
    // A direction that waited to be driven never is: held, it waits to be let go.
    if (std::exchange(m_snapshot.steerAt, std::nullopt)) {
        m_snapshot.steerCode = 0;
        m_driveEnded = true;
    }
    // A second abort while the first waits on the connection: the first is the one that goes.
    if (m_snapshot.connecting && m_snapshot.abortHeld)
        return;
    AcquirePort(false);
    m_frame = AbortFrame();
    WriteFrame(drivewords::kAbortFrame);
    // The car drops what it was doing and what it had queued, and answers the abort once.
    ForgetUnknownRepeat();
    m_owed.Jump(m_clock->NowMs(), AckDueMs(AbortFrame()), OwedAnswer::Kind::Side, m_activity, m_writes - 1);
    m_snapshot.portHeld = false;
    m_snapshot.driving = 0;
    m_snapshot.stepAwaited = false;
    // On a link being made it waits with it: the car is not stopped yet.
    m_snapshot.abortHeld = m_snapshot.connecting;
}

void CDriveController::Strand(const DriveFailure& failure, bool tell)
{
    // What was on the car (not what waited on a link being made) may still be carried out
    // until it was due, and a little longer for a car that was late; a frame of unknown
    // length, until the car is stopped.
    if (!m_snapshot.connecting) {
        if (const std::optional<qint64> done = m_owed.DoneAt()) {
            const qint64 until = *done == OwedAnswer::kUnknown
                                     ? OwedAnswer::kUnknown
                                     : std::max(*done, m_clock->NowMs()) + StallMs();
            const std::optional<qint64> before = m_snapshot.carBusyUntil;
            if (!before ||
                (*before != OwedAnswer::kUnknown && (until == OwedAnswer::kUnknown || until > *before)))
                m_snapshot.carBusyUntil = until;
        }
    }
    const bool abortLost = m_snapshot.abortHeld;
    if (std::exchange(m_snapshot.steerAt, std::nullopt)) {
        m_snapshot.steerCode = 0;
        m_driveEnded = true;
    }
    ForgetUnknownRepeat();
    m_owed.WriteOffAll();
    m_snapshot.portHeld = false;
    m_snapshot.abortHeld = false;
    m_snapshot.driving = 0;
    m_snapshot.stepAwaited = false;
    ConnectingOver();
    ClosePort();
    if (tell) {
        DriveFailure told = failure;
        if (abortLost)
            told.message = drivewords::AbortNotSent(m_comm.GetLossMessage());
        m_lastFailure = told;
        Later([this, told] { Q_EMIT Failure(told.reason, told.message); });
    }
}

void CDriveController::ForgetUnknownRepeat()
{
    // Nothing of unknown length is awaited any more: the line says what it said before.
    if (m_runLine == drivewords::AwaitingRepeatLine())
        m_runLine = m_lineBeforeRepeat;
}

void CDriveController::NoteFailure(EventArgs& args)
{
    DriveFailure failure = args.failure;
    const bool abortRefused = args.failedEvent == DriveEvent::Abort || args.failedEvent == DriveEvent::Exit;
    Strand(failure, false);
    if (abortRefused)
        failure.message = drivewords::AbortNotSent(failure.message);
    m_lastFailure = failure;
    Later([this, failure] { Q_EMIT Failure(failure.reason, failure.message); });
    m_frame.clear();
    args.result = args.sending ? DriveResult::SendRefused : DriveResult::PortRefused;
}

void CDriveController::WriteFrame(const QString& what)
{
    try {
        m_comm.SetOutput(m_frame);
    } catch (const CommError& e) {
        m_frame.clear();
        throw SendRefusal{e};
    }
    ++m_writes;
    // A frame that reaches the car now takes over whatever a lost line left on it; one that
    // waits on a link being made reaches it only once the link is up.
    m_snapshot.abortHeld = false;
    if (!m_snapshot.connecting)
        m_snapshot.carBusyUntil.reset();
    // The wire log holds what went on the wire: a frame waiting on a link being made is logged
    // once the link is up, and not at all when it never comes up.
    if (m_snapshot.connecting)
        m_unloggedFrames.emplace_back(std::move(m_frame), what);
    else if (m_log)
        m_log->Sent(m_frame, what);
    m_frame.clear();
}

void CDriveController::SendMovement(const QString& what, OwedAnswer::Kind kind, int group)
{
    ByteArray frame = m_frame;
    WriteFrame(what);
    m_owed.Queue(m_clock->NowMs(), AckDueMs(frame), kind, m_activity, group, m_writes - 1);
    m_lastMovement = std::move(frame);
}

void CDriveController::SendStepFrame()
{
    CommandRecord step{};
    step.code = m_snapshot.driving;
    step.durationMs = m_stepMs;
    EncodeFrame(&step, 1, m_frame);
    SendMovement(drivewords::kStepFrame, OwedAnswer::Kind::Step);
    m_snapshot.stepAwaited = true;
    const std::uint16_t code = step.code;
    const std::uint16_t ms = step.durationMs;
    TellDrive([code, ms](CDriveListener& l) { l.DriveStepSent(code, ms); });
}

std::deque<OwedAnswer> CDriveController::WriteOffLateFrames()
{
    // A car that ignored a frame while busy must not hold anything up for ever; the run's own
    // group is never written off: a run waits for it, and says how long.
    return m_owed.WriteOffLate(m_clock->NowMs(), StallMs(),
                               [this](const OwedAnswer& o) { return IsRunsOwnGroup(o); });
}

void CDriveController::KeepHeldAbort(EventArgs& args)
{
    // The abort frame already waits on the link being made: it is the one that goes, and
    // nothing more is needed.
    args.result = DriveResult::Sent;
}
