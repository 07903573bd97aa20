// The drive controller's table: in each phase, what each event does, under which guard, and
// the phase it leads to; then the guards. The first row that matches the phase, the event and
// its guard is the one taken. The actions it names are in driveactions.cpp.
#include <algorithm>

#include "drivecontroller.h"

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
constexpr unsigned kAdrift = Bit(P::Adrift);
// Nothing the operator started is on the car, or it is beyond reach of its answer.
constexpr unsigned kAtRest = kIdle | kSettling | kAdrift;
constexpr unsigned kAny = kAtRest | kTesting | kRunning | kDriving;

}  // namespace

std::span<const CDriveController::Row> CDriveController::Table()
{
    using C = CDriveController;
    // clang-format off
    static const Row kTable[] = {
        // phases       event               guard                         action                      next
        // The operator's tests and runs; none while the live drive is on. A test during a run
        // takes it over.
        {kAny & ~kDriving, E::TestCommand, &C::SteerIsPending, &C::RefuseWhileDriving, Next::Stay},
        {kDriving,      E::TestCommand,     nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kRunning,      E::TestCommand,     &C::CommandIsSendable,        &C::SendCommandTestOverRun, Next::Testing},
        {kAtRest | kTesting, E::TestCommand, &C::CommandIsSendable,       &C::SendCommandTest,        Next::Testing},
        {kRunning,      E::TestCommand,     nullptr,                      &C::NothingToSendInRun,     Next::Settle},
        {kIdle | kSettling | kTesting, E::TestCommand, nullptr,           &C::NothingToSend,          Next::Settle},
        {kAdrift,       E::TestCommand,     nullptr,                      &C::NothingToSend,          Next::Drift},
        {kAny & ~kDriving, E::TestGroup, &C::SteerIsPending, &C::RefuseWhileDriving, Next::Stay},
        {kDriving,      E::TestGroup,       nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kRunning,      E::TestGroup,       &C::GroupIsSendable,          &C::SendGroupTestOverRun,   Next::Testing},
        {kAtRest | kTesting, E::TestGroup,  &C::GroupIsSendable,          &C::SendGroupTest,          Next::Testing},
        {kRunning,      E::TestGroup,       nullptr,                      &C::NothingToSendInRun,     Next::Settle},
        {kIdle | kSettling | kTesting, E::TestGroup, nullptr,             &C::NothingToSend,          Next::Settle},
        {kAdrift,       E::TestGroup,       nullptr,                      &C::NothingToSend,          Next::Drift},
        {kAny & ~kDriving, E::Execute, &C::SteerIsPending, &C::RefuseWhileDriving, Next::Stay},
        {kDriving,      E::Execute,         nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kRunning,      E::Execute,         &C::ProgramIsSendable,        &C::RestartRun,             Next::Running},
        {kAtRest | kTesting, E::Execute,    &C::ProgramIsSendable,        &C::StartRun,               Next::Running},
        {kRunning,      E::Execute,         nullptr,                      &C::NothingToSendInRun,     Next::Settle},
        {kIdle | kSettling | kTesting, E::Execute, nullptr,               &C::NothingToSend,          Next::Settle},
        {kAdrift,       E::Execute,         nullptr,                      &C::NothingToSend,          Next::Drift},
        // Side frames: owed an answer of their own, moving nothing on. A repeat of a movement
        // this console did not send (or no longer knows) is owed until answered or stopped.
        {kAny & ~kDriving, E::InterfaceTest, &C::SteerIsPending, &C::RefuseWhileDriving, Next::Stay},
        {kDriving,      E::InterfaceTest,   nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kAny & ~kDriving, E::InterfaceTest, &C::HasNoLists,              &C::Ignore,                 Next::Stay},
        {kAtRest,       E::InterfaceTest,   nullptr,                      &C::SendInterfaceTest,      Next::Settle},
        {kTesting | kRunning, E::InterfaceTest, nullptr,                  &C::SendInterfaceTest,      Next::Stay},
        {kAny & ~kDriving, E::Repeat, &C::SteerIsPending, &C::RefuseWhileDriving, Next::Stay},
        {kDriving,      E::Repeat,          nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kAtRest,       E::Repeat,          &C::KnowsLastMovement,        &C::SendRepeat,             Next::Settle},
        {kAtRest,       E::Repeat,          nullptr,                      &C::SendRepeatOfUnknownLength, Next::Settle},
        {kTesting | kRunning, E::Repeat,    nullptr,                      &C::SendRepeat,             Next::Stay},
        // 中止 reaches the car whatever was going on, the port opened for it if need be. On a
        // link still connecting, nothing sent has reached the car unless it was lost before:
        // giving the connection up stops everything; an abort frame already waiting is kept.
        {kAny,          E::Abort,           &C::NothingToStop,            &C::KeepHeldAbort,          Next::Stay},
        {kRunning,      E::Abort,           &C::NothingReachedTheCar,     &C::GiveUpRunsConnect,      Next::Settle},
        {kTesting,      E::Abort,           &C::NothingReachedTheCar,     &C::GiveUpTestsConnect,     Next::Settle},
        {kSettling,     E::Abort,           &C::NothingReachedTheCar,     &C::GiveUpConnect,          Next::Settle},
        {kRunning,      E::Abort,           nullptr,                      &C::AbortRun,               Next::Settle},
        {kTesting,      E::Abort,           nullptr,                      &C::AbortTest,              Next::Settle},
        {kDriving,      E::Abort,           nullptr,                      &C::AbortDrive,             Next::Settle},
        {kAtRest,       E::Abort,           nullptr,                      &C::AbortAtRest,            Next::Settle},
        // 连接检查: the abort frame alone, timed. Only at rest with nothing owed: in a run, a
        // test or a drive it would stop the car (a run times its own answers), an answer still
        // owed would be taken for the check's, and after a loss it is 中止 that is wanted.
        {kAny & ~kDriving, E::Check,        &C::SteerIsPending,           &C::RefuseWhileDriving,     Next::Stay},
        {kDriving,      E::Check,           nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kRunning,      E::Check,           nullptr,                      &C::RefuseCheckInRun,       Next::Stay},
        {kTesting,      E::Check,           &C::CheckIsOwed,              &C::RefuseSecondCheck,      Next::Stay},
        {kTesting | kSettling, E::Check,    nullptr,                      &C::RefuseCheckWhileOwed,   Next::Stay},
        {kAdrift,       E::Check,           nullptr,                      &C::RefuseCheckAdrift,      Next::Stay},
        {kIdle,         E::Check,           nullptr,                      &C::SendCheck,              Next::Testing},
        // Another port only while nothing sent on this one may still be carried out.
        {kAny & ~kIdle, E::ChoosePort,      &C::ChoosesThePortInUse,      &C::Ignore,                 Next::Stay},
        {kIdle,         E::ChoosePort,      nullptr,                      &C::ChangePort,             Next::Idle},
        {kAny & ~kIdle, E::ChoosePort,      nullptr,                      &C::RefusePortHeld,         Next::Stay},
        // The live drive: the direction held. A drive ended from outside waits to be let go.
        // A new direction waits kSteerSettleMs for the keys that make it up (a diagonal taken
        // with two keys), then drives; letting go of everything stops at once.
        {kDriving,      E::Steer,           &C::KeepsDirection,           &C::ChangeStepLength,       Next::Driving},
        {kDriving,      E::Steer,           &C::LetsGo,                   &C::LetGoOfDrive,           Next::Settle},
        {kDriving,      E::Steer,           nullptr,                      &C::HoldDirection,          Next::Driving},
        {kAny & ~kDriving, E::Steer,        &C::LetsGo,                   &C::ForgetEndedDrive,       Next::Stay},
        {kAny & ~kDriving, E::Steer,        &C::HeldSinceTheDriveWasEnded, &C::RefuseWhileDriveEnded, Next::Stay},
        {kRunning,      E::Steer,           nullptr,                      &C::RefuseStepWhileRunning, Next::Stay},
        {kAtRest | kTesting, E::Steer,      nullptr,                      &C::HoldDirection,          Next::Stay},
        // A start of several cars together: the port held open for it, then the run held
        // back until its first frame is due (at once when nothing holds it back). Only at
        // rest, and not while the lost line's frames may still be on the car.
        {kAny & ~kDriving, E::Prepare,      &C::SteerIsPending,           &C::RefuseWhileDriving,     Next::Stay},
        {kDriving,      E::Prepare,         nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kRunning | kTesting, E::Prepare,   nullptr,                      &C::RefuseBy<&drivewords::kStartRefusedWhileBusy>, Next::Stay},
        {kAdrift,       E::Prepare,         nullptr,                      &C::RefuseBy<&drivewords::kStartRefusedAdrift>, Next::Stay},
        {kIdle | kSettling, E::Prepare,     nullptr,                      &C::HoldPortForStart,       Next::Stay},
        {kAny & ~kDriving, E::HoldStart,    &C::SteerIsPending,           &C::RefuseWhileDriving,     Next::Stay},
        {kDriving,      E::HoldStart,       nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kRunning | kTesting, E::HoldStart, nullptr,                      &C::RefuseBy<&drivewords::kStartRefusedWhileBusy>, Next::Stay},
        {kAdrift,       E::HoldStart,       nullptr,                      &C::RefuseBy<&drivewords::kStartRefusedAdrift>, Next::Stay},
        {kIdle | kSettling, E::HoldStart,   &C::StartsNow,                &C::StartRun,               Next::Running},
        {kIdle | kSettling, E::HoldStart,   &C::ProgramIsSendable,        &C::HoldRun,                Next::Stay},
        {kIdle | kSettling, E::HoldStart,   nullptr,                      &C::NothingToSend,          Next::Settle},
        {kIdle | kSettling, E::Release,     nullptr,                      &C::LetGoOfStart,           Next::Settle},
        {kAny & ~(kIdle | kSettling), E::Release, nullptr,                &C::Ignore,                 Next::Stay},
        // 识别: a test of its own that moves nothing; it would end a run, so not during one.
        {kAny & ~kDriving, E::Identify,     &C::SteerIsPending,           &C::RefuseWhileDriving,     Next::Stay},
        {kDriving,      E::Identify,        nullptr,                      &C::RefuseWhileDriving,     Next::Stay},
        {kRunning,      E::Identify,        nullptr,                      &C::RefuseBy<&drivewords::kIdentifyRefusedInRun>, Next::Stay},
        {kAtRest | kTesting, E::Identify,   nullptr,                      &C::SendIdentify,           Next::Testing},
        // Going away: the car stops unless nothing it was sent can still be on it.
        {kIdle,         E::Exit,            nullptr,                      &C::Ignore,                 Next::Stay},
        {kAny,          E::Exit,            &C::NothingToStop,            &C::KeepHeldAbort,          Next::Stay},
        {kRunning,      E::Exit,            &C::NothingReachedTheCar,     &C::GiveUpRunsConnect,      Next::Settle},
        {kTesting,      E::Exit,            &C::NothingReachedTheCar,     &C::GiveUpTestsConnect,     Next::Settle},
        {kSettling,     E::Exit,            &C::NothingReachedTheCar,     &C::GiveUpConnect,          Next::Settle},
        {kRunning,      E::Exit,            nullptr,                      &C::ExitBy<&C::AbortRun>,  Next::Settle},
        {kTesting,      E::Exit,            nullptr,                      &C::ExitBy<&C::AbortTest>, Next::Settle},
        {kDriving,      E::Exit,            nullptr,                      &C::ExitBy<&C::AbortDrive>, Next::Settle},
        {kSettling | kAdrift, E::Exit,      nullptr,                      &C::ExitBy<&C::AbortAtRest>, Next::Settle},
        // The car's answers, each paying the oldest frame owed (when it was sent before the
        // answer came), or nothing.
        {kRunning,      E::Answer,          &C::PaysRunsGroupWithMoreToCome, &C::SendNextGroup,       Next::Running},
        {kRunning,      E::Answer,          &C::PaysRunsFinalGroup,       &C::CompleteRun,            Next::Settle},
        {kRunning,      E::Answer,          &C::PaysUnknownLength,        &C::PayRepeatInRun,         Next::Running},
        {kTesting,      E::Answer,          &C::PaysCheck,                &C::EndCheck,               Next::Settle},
        {kTesting,      E::Answer,          &C::PaysTest,                 &C::EndTest,                Next::Settle},
        {kDriving,      E::Answer,          &C::PaysStep,                 &C::SendNextStep,           Next::Driving},
        {kSettling,     E::Answer,          &C::PaysUnknownLength,        &C::PayRepeat,              Next::Settle},
        {kTesting | kDriving, E::Answer,    &C::PaysUnknownLength,        &C::PayRepeat,              Next::Stay},
        {kSettling,     E::Answer,          &C::PaysSomething,            &C::Pay,                    Next::Settle},
        {kTesting | kRunning | kDriving, E::Answer, &C::PaysSomething,    &C::Pay,                    Next::Stay},
        {kAny,          E::Answer,          nullptr,                      &C::IgnoreStrayAnswer,      Next::Stay},
        // The clock: the run's own group counted late (and given up where that was asked
        // for), anything else written off; what a lost line sent is done by its due time.
        {kIdle | kSettling, E::Wake,        &C::StartIsDue,               &C::StartHeldRun,           Next::Running},
        {kDriving,      E::Wake,            &C::SteerIsDue,               &C::ChangeDirection,        Next::Driving},
        {kAtRest | kTesting, E::Wake,       &C::SteerIsDue,               &C::StartDrive,             Next::Driving},
        {kRunning,      E::Wake,            &C::RunsGroupIsPastGivingUp,  &C::GiveUpRun,             Next::Settle},
        {kRunning,      E::Wake,            nullptr,                      &C::CountLate,              Next::Running},
        {kTesting,      E::Wake,            &C::CheckIsLate,              &C::WriteOffLateCheck,      Next::Settle},
        {kTesting,      E::Wake,            &C::TestIsLate,               &C::WriteOffLateTest,       Next::Settle},
        {kDriving,      E::Wake,            &C::StepIsLate,               &C::WriteOffLateStep,       Next::Driving},
        {kSettling,     E::Wake,            nullptr,                      &C::WriteOffLate,           Next::Settle},
        {kTesting | kDriving, E::Wake,      nullptr,                      &C::WriteOffLate,           Next::Stay},
        {kAdrift,       E::Wake,            &C::DriftIsOver,              &C::EndDrift,               Next::Idle},
        {kIdle | kAdrift, E::Wake,          nullptr,                      &C::Ignore,                 Next::Stay},
        // The device and the serial control. A line that goes, or refuses a call, leaves the
        // car carrying out whatever it had.
        {kRunning,      E::DeviceLost,      nullptr,                      &C::LoseRun,                Next::Drift},
        {kTesting,      E::DeviceLost,      nullptr,                      &C::LoseTest,               Next::Drift},
        {kDriving,      E::DeviceLost,      nullptr,                      &C::LoseDrive,              Next::Drift},
        {kAtRest,       E::DeviceLost,      nullptr,                      &C::LoseAtRest,             Next::Drift},
        {kAny,          E::Connected,       nullptr,                      &C::ShowConnected,          Next::Stay},
        {kRunning,      E::Failed,          nullptr,                      &C::FailRun,                Next::Drift},
        {kTesting,      E::Failed,          nullptr,                      &C::FailTest,               Next::Drift},
        {kDriving,      E::Failed,          nullptr,                      &C::FailDrive,              Next::Drift},
        {kAtRest,       E::Failed,          nullptr,                      &C::FailAtRest,             Next::Drift},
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

bool CDriveController::CommandIsSendable(const EventArgs&) const
{
    return m_single && m_single->TestRefusal() == Refusal::None;
}

bool CDriveController::GroupIsSendable(const EventArgs&) const
{
    if (!m_group)
        return false;
    const std::uint32_t count = m_group->Record().header.count;
    return count > 0 && count <= kGroupSlots;
}

bool CDriveController::ProgramIsSendable(const EventArgs& args) const
{
    const ProgramRecord* program = ProgramToRun();
    return program && CProgramRun::Starts(*program, args.firstGroup);
}

bool CDriveController::HasNoLists(const EventArgs&) const
{
    return !m_single;
}

bool CDriveController::StartsNow(const EventArgs& args) const
{
    return args.holdMs <= 0 && ProgramIsSendable(args);
}

bool CDriveController::StartIsDue(const EventArgs&) const
{
    return m_snapshot.startAt && m_clock->NowMs() >= *m_snapshot.startAt;
}

bool CDriveController::KnowsLastMovement(const EventArgs&) const
{
    return !m_lastMovement.empty();
}

bool CDriveController::ChoosesThePortInUse(const EventArgs& args) const
{
    return args.port == m_port && (!args.device || *args.device == m_comm.GivenDevice());
}

bool CDriveController::PaysRunsGroupWithMoreToCome(const EventArgs& args) const
{
    const OwedAnswer* paid = PayableBy(args);
    return paid && IsRunsOwnGroup(*paid) && m_run.HasNext();
}

bool CDriveController::PaysRunsFinalGroup(const EventArgs& args) const
{
    const OwedAnswer* paid = PayableBy(args);
    return paid && IsRunsOwnGroup(*paid) && !m_run.HasNext();
}

bool CDriveController::PaysTest(const EventArgs& args) const
{
    const OwedAnswer* paid = PayableBy(args);
    return paid && paid->kind == OwedAnswer::Kind::Test && paid->activity == m_activity;
}

bool CDriveController::PaysStep(const EventArgs& args) const
{
    const OwedAnswer* paid = PayableBy(args);
    return paid && paid->kind == OwedAnswer::Kind::Step && paid->activity == m_activity;
}

bool CDriveController::PaysUnknownLength(const EventArgs& args) const
{
    const OwedAnswer* paid = PayableBy(args);
    return paid && !paid->Due();
}

bool CDriveController::PaysSomething(const EventArgs& args) const
{
    return PayableBy(args) != nullptr;
}

bool CDriveController::RunsGroupIsPastGivingUp(const EventArgs&) const
{
    if (m_giveUpSeconds <= 0)
        return false;
    const qint64 now = m_clock->NowMs();
    return std::any_of(m_owed.All().begin(), m_owed.All().end(), [&](const OwedAnswer& o) {
        return IsRunsOwnGroup(o) && o.Due() && now >= o.dueAt + m_giveUpSeconds * 1000LL;
    });
}

bool CDriveController::TestIsLate(const EventArgs&) const
{
    const qint64 now = m_clock->NowMs();
    return std::any_of(m_owed.All().begin(), m_owed.All().end(), [&](const OwedAnswer& o) {
        return o.kind == OwedAnswer::Kind::Test && o.activity == m_activity && o.Due() &&
               now >= o.dueAt + StallMs();
    });
}

bool CDriveController::StepIsLate(const EventArgs&) const
{
    const qint64 now = m_clock->NowMs();
    return std::any_of(m_owed.All().begin(), m_owed.All().end(), [&](const OwedAnswer& o) {
        return o.kind == OwedAnswer::Kind::Step && o.activity == m_activity && o.Due() &&
               now >= o.dueAt + StallMs();
    });
}

bool CDriveController::DriftIsOver(const EventArgs&) const
{
    const std::optional<qint64>& until = m_snapshot.carBusyUntil;
    return !until || (*until != OwedAnswer::kUnknown && m_clock->NowMs() >= *until);
}

bool CDriveController::KeepsDirection(const EventArgs& args) const
{
    return args.code == m_snapshot.driving;
}

bool CDriveController::LetsGo(const EventArgs& args) const
{
    return args.code == 0;
}

bool CDriveController::HeldSinceTheDriveWasEnded(const EventArgs&) const
{
    return m_driveEnded;
}

bool CDriveController::SteerIsPending(const EventArgs&) const
{
    return m_snapshot.steerAt.has_value();
}

bool CDriveController::SteerIsDue(const EventArgs&) const
{
    return m_snapshot.steerAt && m_clock->NowMs() >= *m_snapshot.steerAt;
}

bool CDriveController::NothingReachedTheCar(const EventArgs&) const
{
    // What waits on a link being made has not reached the car, and a car that was never lost
    // carries nothing else out; an abort frame already waiting there is kept.
    return m_snapshot.connecting && !m_snapshot.abortHeld && !m_snapshot.carBusyUntil;
}

bool CDriveController::NothingToStop(const EventArgs&) const
{
    // A second 中止 while the first one's frame waits on the connection: that frame stays.
    return m_snapshot.connecting && m_snapshot.abortHeld;
}

bool CDriveController::CheckIsOwed(const EventArgs&) const
{
    return AwaitedCheck() != nullptr;
}

bool CDriveController::PaysCheck(const EventArgs& args) const
{
    const OwedAnswer* paid = PayableBy(args);
    return paid && paid == AwaitedCheck();
}

bool CDriveController::CheckIsLate(const EventArgs&) const
{
    const OwedAnswer* check = AwaitedCheck();
    return check && check->Due() && m_clock->NowMs() >= check->dueAt + StallMs();
}
