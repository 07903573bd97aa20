// The drive controller's way in: the public calls, the serial control's events and the clock
// each become one event that goes through the table (drivetable.cpp); after each, the
// snapshot is published and the front ends are told.
#include "drivecontroller.h"

#include <QLoggingCategory>

#include <cstring>

#include "frame.h"
#include "lastword.h"
#include "linedevice.h"
#include "script/refusalwords.h"
#include "wirelog.h"

Q_LOGGING_CATEGORY(lcDrive, "korvala.drive")

namespace {

// The phase while an action runs: no action may read it, and one that writes it is caught.
constexpr auto kInAction = static_cast<DrivePhase>(-1);

}  // namespace

CDriveController::CDriveController(CProgramList& program, CGroupList& group, CSingleCommand& single,
                                   std::unique_ptr<CSerialDevice> device, std::unique_ptr<CDriveClock> clock,
                                   QObject* parent)
    : CDriveController(std::move(device), std::move(clock), parent)
{
    m_program = &program;
    m_group = &group;
    m_single = &single;
}

CDriveController::CDriveController(std::unique_ptr<CSerialDevice> device, std::unique_ptr<CDriveClock> clock,
                                   QObject* parent)
    : QObject(parent),
      m_comm(device ? std::move(device) : std::make_unique<CLineDevice>()),
      m_clock(clock ? std::move(clock) : std::make_unique<CSteadyClock>()),
      m_lastWordSlot(lastword::TakeSlot())
{
    // Queued by the serial control, so nested modal loops of a front end deliver it too.
    connect(&m_comm, &CMSComm::OnComm, this, &CDriveController::OnCommEvent);
    m_published = m_snapshot;
}

CDriveController::~CDriveController()
{
    m_clock->CancelWake();
    lastword::GiveBackSlot(m_lastWordSlot);  // the line closes with the serial control
}

DrivePhase CDriveController::NextPhase(Next next, DrivePhase from) const
{
    switch (next) {
    case Next::Idle:
        return DrivePhase::Idle;
    case Next::Testing:
        return DrivePhase::Testing;
    case Next::Running:
        return DrivePhase::Running;
    case Next::Driving:
        return DrivePhase::Driving;
    case Next::Stay:
        break;
    case Next::Settle:
        return m_owed.Empty() ? DrivePhase::Idle : DrivePhase::Settling;
    case Next::Drift:
        return m_snapshot.carBusyUntil ? DrivePhase::Adrift : DrivePhase::Idle;
    }
    return from;
}

bool CDriveController::Transition(DriveEvent event, EventArgs& args)
{
    const DrivePhase from = m_snapshot.phase;
    const auto table = Table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        if (!(row.phases & (1u << static_cast<unsigned>(from))) || row.event != event ||
            (row.guard && !(this->*row.guard)(args)))
            continue;
        m_fired = {static_cast<int>(i), from, from};
        // While the action runs the phase is nobody's to read; should the action set it, the
        // table's own next phase still wins, and the fault is counted.
        m_snapshot.phase = kInAction;
        try {
            (this->*row.action)(args);
        } catch (...) {
            m_snapshot.phase = from;  // the failure is an event of its own, in the phase left from
            throw;
        }
        if (m_snapshot.phase != kInAction) {
            ++m_phaseWrites;
            qCCritical(lcDrive) << "an action set the phase itself: row" << i;
        }
        m_snapshot.phase = NextPhase(row.next, from);
        m_fired.to = m_snapshot.phase;
        return true;
    }
    ++m_unlisted;
    qCCritical(lcDrive) << "no row for event" << static_cast<int>(event) << "in phase"
                        << static_cast<int>(from);
    Q_ASSERT_X(false, "CDriveController", "an event the table does not list for its phase");
    return false;
}

void CDriveController::Dispatch(DriveEvent event, EventArgs& args)
{
    // A refusal of the serial control unwinds the action that met it; the table then takes
    // it as the Failed event, from the phase that action left from, and never from inside it.
    std::optional<EventArgs> failed;
    const auto fail = [&](const CommError& e, bool sending) {
        failed.emplace();
        failed->failure = {e.reason(), e.Message()};
        failed->sending = sending;
        failed->failedEvent = event;
    };
    try {
        Transition(event, args);
    } catch (const SendRefusal& refusal) {
        fail(refusal.error, true);
    } catch (const CommError& e) {
        fail(e, false);
    }
    if (failed) {
        try {
            Transition(DriveEvent::Failed, *failed);
        } catch (const CommError& e) {
            qCCritical(lcDrive) << "a failure's own row failed:" << e.what();
        } catch (const SendRefusal& refusal) {
            qCCritical(lcDrive) << "a failure's own row failed:" << refusal.error.what();
        }
        args.result = failed->result;
    }
    Publish();
    Reschedule();
    // The deferred notification queue: told only now, with the step done, so that whoever is
    // told may act again at once. What such an action has to tell goes behind what this step
    // still had to, and whichever step tells next tells all of it, in order.
    while (!m_deferred.empty()) {
        const std::function<void()> tell = std::move(m_deferred.front());
        m_deferred.pop_front();
        tell();
    }
}

DriveResult CDriveController::Act(DriveEvent event)
{
    return Act(event, EventArgs());
}

DriveResult CDriveController::Act(DriveEvent event, EventArgs args)
{
    Dispatch(event, args);
    return args.result;
}

void CDriveController::Later(std::function<void()> tell)
{
    QMetaObject::invokeMethod(this, std::move(tell), Qt::QueuedConnection);
}

void CDriveController::TellDrive(std::function<void(CDriveListener&)> tell)
{
    After([this, tell = std::move(tell)] {
        if (m_driveListener)
            tell(*m_driveListener);
    });
}

void CDriveController::SetPort(short port)
{
    EventArgs args;
    args.port = port;
    Act(DriveEvent::ChoosePort, args);
}

void CDriveController::SetDevice(const QString& device)
{
    EventArgs args;
    args.port = m_port;
    args.device = device;
    Act(DriveEvent::ChoosePort, args);
}

DriveResult CDriveController::TestCommand()
{
    const DriveResult result = Act(DriveEvent::TestCommand);
    // Told at once, not queued: the action is over, and the operator reads why beside it.
    if (const Refusal why = m_single ? m_single->TestRefusal() : Refusal::None;
        result == DriveResult::NothingToSend && why != Refusal::None)
        Q_EMIT ActionRefused(QString::fromStdString(RefusalWords(why)));
    return result;
}

DriveResult CDriveController::TestGroup()
{
    return Act(DriveEvent::TestGroup);
}

DriveResult CDriveController::Execute(int firstGroup)
{
    EventArgs args;
    args.firstGroup = firstGroup;
    return Act(DriveEvent::Execute, args);
}

void CDriveController::SetOwnProgram(std::shared_ptr<const ProgramRecord> program)
{
    m_ownProgram = std::move(program);
}

const ProgramRecord* CDriveController::ProgramToRun() const
{
    return m_ownProgram ? m_ownProgram.get() : m_program ? &m_program->Record() : nullptr;
}

DriveResult CDriveController::OpenForStart()
{
    return Act(DriveEvent::Prepare);
}

DriveResult CDriveController::HoldStart(int firstGroup, qint64 holdMs)
{
    EventArgs args;
    args.firstGroup = firstGroup;
    args.holdMs = holdMs;
    return Act(DriveEvent::HoldStart, args);
}

void CDriveController::ReleaseStart()
{
    Act(DriveEvent::Release);
}

DriveResult CDriveController::Identify()
{
    return Act(DriveEvent::Identify);
}

DriveResult CDriveController::InterfaceTest()
{
    return Act(DriveEvent::InterfaceTest);
}

DriveResult CDriveController::Repeat()
{
    return Act(DriveEvent::Repeat);
}

DriveResult CDriveController::Check()
{
    return Act(DriveEvent::Check);
}

void CDriveController::Abort()
{
    Act(DriveEvent::Abort);
}

bool CDriveController::SelectPort(short port)
{
    EventArgs args;
    args.port = port;
    args.probe = true;
    return Act(DriveEvent::ChoosePort, args) != DriveResult::Refused;
}

DriveResult CDriveController::StopForExit(int drainMs)
{
    DriveResult result = Act(DriveEvent::Exit);
    if (result == DriveResult::Sent && m_snapshot.connecting) {
        // The abort frame waits on the link: the event loop is not coming back, so the link is
        // waited for here, as long as it may take to come up.
        if (m_comm.WaitConnected(kExitConnectMs)) {
            Act(DriveEvent::Connected);
        } else {
            EventArgs failed;
            failed.failure = {CommError::Reason::ConnectFailed, drivewords::NotConnected(m_comm.GetDevice())};
            failed.failedEvent = DriveEvent::Exit;
            Dispatch(DriveEvent::Failed, failed);
            result = failed.result;
        }
    }
    if (result == DriveResult::Sent)
        m_comm.DrainOutput(drainMs);
    return result;
}

bool CDriveController::Steer(std::uint16_t code, std::uint16_t ms, QString* why)
{
    EventArgs args;
    args.code = code;
    args.ms = ms;
    args.why = why;
    // A port that failed is reported by Failure, after this returns.
    return Act(DriveEvent::Steer, args) == DriveResult::Sent;
}

void CDriveController::OnCommEvent()
{
    int answers = 0;
    try {
        const short event = m_comm.GetCommEvent();
        if (event == kCommEvDeviceGone) {
            Act(DriveEvent::DeviceLost);
            return;
        }
        if (event == kCommEvConnected) {
            Act(DriveEvent::Connected);
            return;
        }
        answers = m_rx.Receive(event, [this] {
            ByteArray bytes = m_comm.GetInput();
            if (m_log)
                m_log->Received(bytes);
            return bytes;
        });
    } catch (const CommError& e) {
        EventArgs failed;
        failed.failure = {e.reason(), e.Message()};
        failed.failedEvent = DriveEvent::Answer;
        Dispatch(DriveEvent::Failed, failed);
        return;
    }
    // Each answer goes to the table, one event each. The car sent all of them before anything
    // written while they are handled: an answer pays only a frame written before this read,
    // and an answer beyond what was owed pays nothing.
    const quint64 readSeq = m_writes;
    for (; answers > 0; --answers) {
        EventArgs args;
        args.readSeq = readSeq;
        Dispatch(DriveEvent::Answer, args);
    }
}

const OwedAnswer* CDriveController::PayableBy(const EventArgs& args) const
{
    if (m_owed.Empty() || m_owed.All().front().written >= args.readSeq)
        return nullptr;
    return &m_owed.All().front();
}

bool CDriveController::IsRunsOwnGroup(const OwedAnswer& owed) const
{
    // A run's group carries the run's activity and its slot; once the run is over the
    // snapshot names no group, so nothing owed is the run's any more.
    return owed.kind == OwedAnswer::Kind::Group && owed.activity == m_activity && owed.group >= 0 &&
           owed.group == m_snapshot.group;
}

const OwedAnswer* CDriveController::AwaitedCheck() const
{
    // The check is the activity's own until something else starts one of its own.
    for (const OwedAnswer& o : m_owed.All())
        if (o.kind == OwedAnswer::Kind::Check && o.activity == m_activity)
            return &o;
    return nullptr;
}

void CDriveController::Reschedule()
{
    std::optional<qint64> next;
    const auto take = [&next](qint64 at) { next = next ? std::min(*next, at) : at; };
    // What waits on a link being made is due only once the link is up (the link has a bound
    // of its own); no clock can tell when a frame of unknown length is done.
    for (const OwedAnswer& o : m_owed.All()) {
        if (!o.Due() || m_snapshot.connecting)
            continue;
        // The run's own group is counted once a second past due; anything else is written off.
        take(IsRunsOwnGroup(o) ? o.dueAt + (m_overdueShown + 1) * 1000LL : o.dueAt + StallMs());
    }
    if (m_snapshot.carBusyUntil && *m_snapshot.carBusyUntil != OwedAnswer::kUnknown)
        take(*m_snapshot.carBusyUntil);
    if (m_snapshot.steerAt)
        take(*m_snapshot.steerAt);
    if (m_snapshot.startAt)
        take(*m_snapshot.startAt);
    if (next)
        m_clock->WakeAt(*next, [this] { OnWake(); });
    else
        m_clock->CancelWake();
}

void CDriveController::OnWake()
{
    Act(DriveEvent::Wake);
}

std::optional<int> CDriveController::ResumePoint() const
{
    const ProgramRecord* program = ProgramToRun();
    if (m_snapshot.lostGroup < 0 || !program ||
        std::memcmp(&m_run.Program(), program, sizeof(ProgramRecord)) != 0)
        return std::nullopt;
    return m_snapshot.lostGroup;
}

void CDriveController::Publish()
{
    KeepLastWord();
    // What is derived from the state, for the front ends: the count owed, whether 执行 may be
    // pressed, and the run line (the connection while one is being made).
    m_snapshot.owed = m_owed.Size();
    m_snapshot.lengthUnknown = m_owed.AnyUnknown();
    m_snapshot.executeEnabled = m_snapshot.phase != DrivePhase::Running;
    m_snapshot.runLine = m_snapshot.connecting ? m_connectingLine
                         : AwaitedCheck()      ? drivewords::CheckingLine()
                                               : m_runLine;
    const DriveSnapshot before = std::exchange(m_published, m_snapshot);
    if (before.executeEnabled != m_snapshot.executeEnabled)
        Q_EMIT ExecuteEnabledChanged(m_snapshot.executeEnabled);
    if (before.runLine != m_snapshot.runLine)
        Q_EMIT RunStatusChanged(m_snapshot.runLine);
    if (before != m_snapshot)
        Q_EMIT SnapshotChanged(m_snapshot);
}

void CDriveController::KeepLastWord()
{
    // While the car may still be carrying out a frame sent on the open line, the abort frame
    // is kept ready for a process that ends without its event loop (lastword.h); once the
    // exit's own abort frame is out, it would be a second one.
    // Armed once for each open line, not at every publish (several a group): the frame and
    // the line's descriptor stay the same until the port is opened again, and arming looks
    // the descriptor up in the kernel.
    const bool carBusy = m_snapshot.phase != DrivePhase::Idle || !m_owed.Empty();
    if (carBusy && !m_stoppedForGood && m_comm.GetPortOpen() && !m_comm.GetConnecting()) {
        if (m_lastWordOpen == m_comm.GetOpens())
            return;
        lastword::Arm(m_lastWordSlot, m_comm.GetRawLine(AbortFrame()));
        m_lastWordOpen = lastword::Armed(m_lastWordSlot) ? m_comm.GetOpens() : -1;
    } else {
        lastword::Disarm(m_lastWordSlot);
        m_lastWordOpen = -1;
    }
}
