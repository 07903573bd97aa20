// The drive controller's table: in each phase, what each event does, under which guard, and
// the phase it leads to; then the guards. The actions it names are in driveactions.cpp.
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
