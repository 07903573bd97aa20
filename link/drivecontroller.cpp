// The drive controller's way in: the public calls, the serial control's events and the clock
// each become one event that goes through the table (drivetable.cpp); after each, the
// snapshot is published and the front ends are told.
#include "drivecontroller.h"

#include <QLoggingCategory>

#include <cstring>

#include "frame.h"
#include "lastword.h"
#include "linedevice.h"
#include "wirelog.h"

Q_LOGGING_CATEGORY(lcDrive, "korvala.drive")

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
    lastword::Disarm();  // the line closes with the serial control
}

bool CDriveController::Take(DriveEvent event, EventArgs& args)
{
    const DrivePhase from = m_snapshot.phase;
    for (const Row& row : Table()) {
        if (!(row.phases & (1u << static_cast<unsigned>(from))) || row.event != event ||
            (row.guard && !(this->*row.guard)(args)))
            continue;
        (this->*row.action)(args);
        switch (row.next) {
        case Next::Idle:
            m_snapshot.phase = DrivePhase::Idle;
            break;
        case Next::Testing:
            m_snapshot.phase = DrivePhase::Testing;
            break;
        case Next::Running:
            m_snapshot.phase = DrivePhase::Running;
            break;
        case Next::Driving:
            m_snapshot.phase = DrivePhase::Driving;
            break;
        case Next::Stay:
            m_snapshot.phase = from;
            break;
        case Next::Settle:
            m_snapshot.phase = m_owed.Empty() ? DrivePhase::Idle : DrivePhase::Settling;
            break;
        }
        m_snapshot.executeEnabled = m_snapshot.phase != DrivePhase::Running;
        if (m_snapshot.phase == DrivePhase::Idle)
            ReleasePort();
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
    try {
        Take(event, args);
    } catch (const CommError& e) {
        // No answer can come to a frame that did not go out, nor over a port that failed.
        EventArgs failed;
        failed.failure = {e.reason(), e.Message()};
        failed.sending = std::exchange(m_sending, false);
        Take(DriveEvent::Failed, failed);
        args.result = failed.result;
    }
    NoteConnecting();
    Publish();
    Reschedule();
    // Told only now, with the step done: whoever is told may act again at once. What such an
    // action has to tell goes behind what the step before it still had to, and whichever step
    // tells next tells all of it, in order.
    while (!m_after.empty()) {
        const std::function<void()> tell = std::move(m_after.front());
        m_after.pop_front();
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

DriveResult CDriveController::TestCommand()
{
    return Act(DriveEvent::TestCommand);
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

DriveResult CDriveController::InterfaceTest()
{
    return Act(DriveEvent::InterfaceTest);
}

DriveResult CDriveController::Repeat()
{
    return Act(DriveEvent::Repeat);
}

void CDriveController::Abort()
{
    Act(DriveEvent::Abort);
}

bool CDriveController::SelectPort(short port)
{
    EventArgs args;
    args.port = port;
    return Act(DriveEvent::ChoosePort, args) != DriveResult::Refused;
}

bool CDriveController::StopForExit(int drainMs)
{
    EventArgs args;
    args.drainMs = drainMs;
    return Act(DriveEvent::Exit, args) == DriveResult::Sent;
}

bool CDriveController::SendStep(std::uint16_t code, std::uint16_t ms, QString* why)
{
    EventArgs args;
    args.code = code;
    args.ms = ms;
    args.why = why;
    // A port that failed is reported by Failure, after this returns.
    return Act(DriveEvent::Step, args) == DriveResult::Sent;
}

void CDriveController::SendAbort()
{
    Act(DriveEvent::Release);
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
        Dispatch(DriveEvent::Failed, failed);
        return;
    }
    // Each answer pays the oldest frame still owed one, and every answer of one read is paid
    // before anything new goes out: an answer beyond what was owed pays nothing, and is never
    // taken for the group it would send.
    std::vector<OwedAnswer> paid;
    for (; answers > 0; --answers) {
        if (std::optional<OwedAnswer> oldest = m_owed.Pay())
            paid.push_back(*oldest);
    }
    for (const OwedAnswer& owed : paid) {
        EventArgs args;
        args.paid = owed;
        Dispatch(DriveEvent::Answer, args);
    }
}

bool CDriveController::IsRunsOwnGroup(const OwedAnswer& owed) const
{
    return m_snapshot.phase == DrivePhase::Running && owed.kind == OwedAnswer::Kind::Group &&
           owed.activity == m_activity && owed.group == m_snapshot.group;
}

void CDriveController::Reschedule()
{
    std::optional<qint64> next;
    for (const OwedAnswer& o : m_owed.All()) {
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
    // A car that ignored a frame while busy must not hold anything up for ever; the run's own
    // group is never written off: a run waits for it, and says how long.
    EventArgs args;
    args.writtenOff = m_owed.WriteOffLate(m_clock->NowMs(), kStallSeconds * 1000LL,
                                          [this](const OwedAnswer& o) { return IsRunsOwnGroup(o); });
    Dispatch(DriveEvent::Wake, args);
}

std::optional<int> CDriveController::ResumePoint() const
{
    if (m_snapshot.lostGroup < 0 ||
        std::memcmp(&m_run.Program(), &m_program.Record(), sizeof(ProgramRecord)) != 0)
        return std::nullopt;
    return m_snapshot.lostGroup;
}

void CDriveController::Publish()
{
    KeepLastWord();
    m_snapshot.owed = m_owed.Size();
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
    const bool carBusy = m_snapshot.phase != DrivePhase::Idle || !m_owed.Empty();
    if (carBusy && !m_stoppedForGood && m_comm.GetPortOpen() && !m_comm.GetConnecting())
        lastword::Arm(m_comm.GetRawLine(AbortFrame()));
    else
        lastword::Disarm();
}
