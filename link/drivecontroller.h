// The drive controller: everything that drives the car, below any window. It owns the
// serial control and the reply receiver, sends tests, programs, the interface test, abort
// and repeat frames, keeps count of the answers every frame is owed, advances a program run
// only on the answer to its own group, watches for an answer that is late, and tells its
// front ends (the console window, korvala-send, the benchmark) what happened: one snapshot
// of the run, and signals for those that follow it step by step. Qt Core only.
//
// Everything it does is one table (drivetable.cpp) of (phase, event) → guard, action, next
// phase; every operator action, answer, clock wake and device event passes through it.
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driveclock.h"
#include "driveline.h"
#include "drivewords.h"
#include "mscomm.h"
#include "owedanswers.h"
#include "receiver.h"
#include "script/commandlist.h"
#include "script/programrun.h"

class CWireLog;

// What the controller is doing.
enum class DrivePhase {
    Idle,      // nothing is owed an answer
    Settling,  // nothing the operator started awaits its answer, but frames sent still are owed one
    Testing,   // a tested command or group is on the car; its answer ends the test
    Running,   // a program run: one group on the car at a time, the next on its answer
    Driving,   // the live drive (驾驶): one step frame per answer while a direction is held
};

// What reaches the controller: the operator's actions, the car's answers, the clock and the device.
enum class DriveEvent {
    TestCommand,
    TestGroup,
    Execute,
    InterfaceTest,
    Repeat,
    Abort,
    ChoosePort,  // another port chosen in the list
    Step,        // the live drive's next step
    Release,     // the live drive let go: the abort frame
    Exit,        // the front end goes away
    Answer,      // the car answered the oldest frame owed
    Wake,        // the clock: an answer is late
    DeviceLost,  // the device vanished
    Connected,   // a link that connects in the background (a network bridge) is up
    Failed,      // the serial control refused a call during one of the above
};

// What an operator's action came to.
enum class DriveResult {
    Sent,           // its frame is on the line
    NothingToSend,  // the command, group or program held nothing
    PortRefused,    // the port could not be opened; Failure says why
    SendRefused,    // the port opened but refused the frame; Failure says why
    Refused,        // not now (the live drive is on, a run refuses a step, a port is held)
};

// Everything a front end shows about the run, in one piece.
struct DriveSnapshot {
    DrivePhase phase = DrivePhase::Idle;
    int group = -1;     // the program slot on the car while Running, else -1
    int groups = 0;     // the groups of the run in flight, or of the last one
    GbkString runLine;  // the run status line, GBK
    bool executeEnabled = true;
    int lostGroup = -1;  // the first group not acknowledged when the line failed mid-run, else -1
    int owed = 0;        // frames still owed an answer
    friend bool operator==(const DriveSnapshot&, const DriveSnapshot&) = default;
};

// A refusal of the serial control, as the last action met it.
struct DriveFailure {
    CommError::Reason reason = CommError::Reason::LineFailure;
    QString message;
};

class CDriveController : public QObject, public CDriveLine {
    Q_OBJECT
public:
    // The list objects belong to the caller and must outlive the controller. `device` is
    // the serial device under the control (null: the system's serial ports); `clock` times
    // the answers (null: the steady clock).
    CDriveController(CProgramList& program, CGroupList& group, CSingleCommand& single,
                     std::unique_ptr<CSerialDevice> device = nullptr,
                     std::unique_ptr<CDriveClock> clock = nullptr, QObject* parent = nullptr);
    ~CDriveController() override;

    // The port, 1 to 8, that the next action opens; 0 (none chosen) is refused when used.
    void SetPort(short port) { m_port = port; }
    // A device named outright instead of the port's COM number (see CMSComm::SetDevice).
    void SetDevice(const QString& device) { m_comm.SetDevice(device); }
    // How an action opens the line: port `port` chosen, opened if closed, the car's fixed
    // settings, RTS raised, binary input, and what was waiting dropped (returned, for the log).
    static ByteArray OpenLine(CMSComm& comm, short port);
    short Port() const { return m_port; }

    // The operator's actions. None throws: a refusal of the serial control is reported by
    // Failure (after the call returns) and ends any run or test in flight.
    DriveResult TestCommand();  // the current command alone
    DriveResult TestGroup();    // the working group as one frame
    // Starts the program at slot `firstGroup` (0: from the start) from a copy of it: edits
    // meanwhile change the next run, not this one. Group N goes out at once.
    DriveResult Execute(int firstGroup = 0);
    DriveResult InterfaceTest();  // eight one-second steps, one code bit each
    DriveResult Repeat();         // asks the car to carry out its last frame again
    // Ends the run, test or drive first, then tells the car to stop; the chosen port is opened
    // for it when it is closed.
    void Abort();
    // The port list's choice. Refused (false; ActionRefused says why) while the car may
    // still carry out a frame sent on the port in use; otherwise remembered for later
    // actions, and the port is opened and closed at once.
    bool SelectPort(short port);
    // Before the front end goes away: during a test, a run or a drive, or while any frame is
    // still owed an answer, the abort frame goes out and is given up to `drainMs` to leave the
    // port. True when something was stopped.
    bool StopForExit(int drainMs);
    // Waits up to `timeoutMs` until every frame sent is on the line.
    bool DrainOutput(int timeoutMs) { return m_comm.DrainOutput(timeoutMs); }
    bool PortOpen() const { return m_comm.GetPortOpen(); }

    // The live drive (驾驶): single steps, the next one sent on the answer to the last, and
    // the abort frame that ends the drive. A drive never overlaps a program run: a step is
    // refused during one, and 执行, 测试, 测试接口 and 再次执行 are refused while driving.
    bool SendStep(std::uint16_t code, std::uint16_t ms, QString* why) override;
    void SendAbort() override;
    // The clock that times the answers; the live drive times held directions by it too.
    const CDriveClock& Clock() const { return *m_clock; }
    // Where a run the line lost would go on: the first group the car did not acknowledge,
    // while the program is still the one that run sent (unchanged since); nothing when no
    // run was lost, or the program changed.
    std::optional<int> ResumePoint() const;

    const DriveSnapshot& Snapshot() const { return m_snapshot; }
    bool Running() const { return m_snapshot.phase == DrivePhase::Running; }
    bool ExecuteEnabled() const { return m_snapshot.executeEnabled; }
    const GbkString& RunStatus() const { return m_snapshot.runLine; }
    // The program as the run in flight (or the last one) started it.
    const ProgramRecord& RunProgram() const { return m_run.Program(); }
    // The refusal the last failed action met, for callers that must know before Failure arrives.
    const DriveFailure& LastFailure() const { return m_lastFailure; }

    // Every frame sent and byte received goes to `log` (null: none). Not owned.
    void SetLog(CWireLog* log) { m_log = log; }

    // Whole seconds past due after which the run status line says the car is late, and after
    // which a frame that is not the run's own group stops being waited for.
    static constexpr int kStallSeconds = 3;

    // The table, for tests that walk it: whether some row takes `event` in `phase` whatever
    // its guards say.
    static bool Lists(DrivePhase phase, DriveEvent event);
    // Events that met no row so far (a fault: the table is incomplete).
    int UnlistedEvents() const { return m_unlisted; }

Q_SIGNALS:
    // Anything in the snapshot changed (what is owed included).
    void SnapshotChanged(const DriveSnapshot& snapshot);
    void ExecuteEnabledChanged(bool enabled);
    // The run status line, GBK: "正在执行第 N 项：name", "第 N 项：等待小车应答，已超时 M 秒",
    // "执行完毕", "已中止", "已断开，运行已停止", "串口出错，运行已停止".
    void RunStatusChanged(const GbkString& line);
    // A failure to show the operator; `message` names the port, the device and the reason.
    // Queued: it arrives after the call that met it has returned.
    void Failure(CommError::Reason reason, const QString& message);
    // A program run began with `program`, the run's own copy (its first group is on the line).
    void RunStarted(const ProgramRecord& program);
    // Program slot `index` went out (after the frame was handed to the line); its steps take `durationMs`.
    void GroupSent(int index, qint64 durationMs);
    // The car acknowledged program slot `index` (emitted after the next group, if any, went out).
    void Acknowledged(int index);
    // Once a second while no answer has come for slot `index`, `seconds` whole seconds after
    // it was due (1, 2, 3 ...). Nothing is resent.
    void AckOverdue(int index, int seconds);
    // The run announced by RunStarted is over. After a failure, queued behind Failure.
    void RunEnded(RunEnd reason);
    // The car answered the live drive's last step (or it was written off): the next may go.
    void DriveStepAnswered();
    // The live drive was ended by something other than its own SendAbort (中止, the device,
    // a failure, the exit): whatever it holds drives nothing any more. Queued.
    void DriveEnded();
    // An action was refused; `message` says why.
    void ActionRefused(const QString& message);

private:
    // What an event carries in and what its action gives back.
    struct EventArgs {
        int firstGroup = 0;
        short port = 0;
        std::uint16_t code = 0;
        std::uint16_t ms = 0;
        int drainMs = 0;
        OwedAnswer paid;                    // Answer: what it paid
        std::deque<OwedAnswer> writtenOff;  // Wake: what the clock wrote off
        DriveFailure failure;               // Failed
        bool sending = false;               // the failure came from a send, not an opening
        DriveResult result = DriveResult::Sent;
        QString* why = nullptr;  // Step: why it was refused
    };
    using Guard = bool (CDriveController::*)(const EventArgs&) const;
    using Action = void (CDriveController::*)(EventArgs&);
    // Where a row leads: a phase, the phase it was in, or Idle/Settling by what is owed.
    enum class Next { Idle, Testing, Running, Driving, Stay, Settle };
    struct Row {
        unsigned phases;  // a bit per DrivePhase
        DriveEvent event;
        Guard guard;  // null: always
        Action action;
        Next next;
    };
    static std::span<const Row> Table();

    // The one way in: finds the row, runs its action, moves the phase, publishes, then tells.
    void Dispatch(DriveEvent event, EventArgs& args);
    bool Take(DriveEvent event, EventArgs& args);
    DriveResult Act(DriveEvent event);
    DriveResult Act(DriveEvent event, EventArgs args);

    // Guards (drivetable.cpp).
    bool CommandHasSteps(const EventArgs&) const;
    bool GroupHasSteps(const EventArgs&) const;
    bool ProgramHasSteps(const EventArgs& args) const;
    bool ChoosesThePortInUse(const EventArgs& args) const;
    bool PaysRunsGroup(const EventArgs& args) const;
    bool PaysRunsLastGroup(const EventArgs& args) const;
    bool PaysTest(const EventArgs& args) const;
    bool PaysStep(const EventArgs& args) const;
    bool LeavesNothingOwed(const EventArgs&) const;
    bool WroteOffTest(const EventArgs& args) const;
    bool WroteOffStep(const EventArgs& args) const;

    // Actions (driveactions.cpp).
    void SendCommandTest(EventArgs& args);
    void SendGroupTest(EventArgs& args);
    void StartRun(EventArgs& args);
    void SendInterfaceTest(EventArgs& args);
    void SendRepeat(EventArgs& args);
    void SendAbortFrame(EventArgs& args);
    void ChangePort(EventArgs& args);
    void StartDrive(EventArgs& args);
    void SendNextStep(EventArgs& args);
    void EndDrive(EventArgs& args);
    void StopForGood(EventArgs& args);
    void SendNextGroup(EventArgs& args);
    void CompleteRun(EventArgs& args);
    void EndTest(EventArgs& args);
    void StepAnswered(EventArgs& args);
    void CountLate(EventArgs& args);
    void Lose(EventArgs& args);
    void ShowConnected(EventArgs& args);
    void Fail(EventArgs& args);
    void NothingToSend(EventArgs& args);
    void RefuseWhileDriving(EventArgs& args);
    void RefuseStepWhileRunning(EventArgs& args);
    void RefusePortHeld(EventArgs& args);
    void Ignore(EventArgs& args);

    // What the actions share.
    void SendTest(CCommandList& list, const QString& what);
    // Ends whatever run, test or drive is in flight: the run line says why a program run
    // ended (and, when `tell`, why a test in flight did); a drive is told it is over.
    void EndActivity(RunEnd why, bool tell);
    void EndRun(RunEnd why);
    // A new activity: answers owed to earlier ones no longer move anything on.
    void NewActivity() { ++m_activity; }
    // Hands m_frame to the serial control, logs it as `what` and empties it.
    void WriteFrame(const QString& what);
    // WriteFrame for a frame the car carries out, queued behind what it owes; a repeat makes
    // the car carry the last one out again.
    void SendMovement(const QString& what, OwedAnswer::Kind kind, int group = -1);
    bool IsRunsOwnGroup(const OwedAnswer& owed) const;
    void Reschedule();
    void OnCommEvent();
    void OnWake();
    // Tells the front ends after the table's step is done (After), or from the event loop (Later).
    void After(std::function<void()> tell) { m_after.push_back(std::move(tell)); }
    void Later(std::function<void()> tell);
    void Publish();
    // Arms or disarms the last word by the snapshot being published.
    void KeepLastWord();

    // The port (driveport.cpp). An action that sends finds the port open: as it is while
    // anything is owed an answer (nothing dropped, nothing reopened), else opened afresh.
    void AcquirePort(bool reopen);
    void OpenPort();
    // Closes the port once nothing is owed and no drive keeps it.
    void ReleasePort();
    // After an action: while the link is still connecting, the run line says so.
    void NoteConnecting();
    // The port closes, giving up a connection still being made.
    void CancelConnect();

    CProgramList& m_program;
    CGroupList& m_group;
    CSingleCommand& m_single;
    CMSComm m_comm;
    std::unique_ptr<CDriveClock> m_clock;
    CReplyReceiver m_rx;
    COwedAnswers m_owed;
    CProgramRun m_run;
    ByteArray m_frame;
    ByteArray m_lastMovement;  // what a repeat makes the car carry out again
    CWireLog* m_log = nullptr;
    short m_port = 0;
    bool m_sending = false;   // inside the serial control's Output: a refusal there is SendRefused
    bool m_holdPort = false;  // a drive keeps the port open for the next one
    int m_activity = 0;
    int m_overdueShown = 0;  // whole seconds past due already reported for the run's group
    int m_unlisted = 0;
    // A link connecting in the background: since when, and the run line to show once it is up.
    std::optional<qint64> m_connectingSince;
    GbkString m_connectingLine;
    GbkString m_lineWhenConnected;
    DriveFailure m_lastFailure;
    std::deque<std::function<void()>> m_after;  // oldest first
    DriveSnapshot m_snapshot;
    DriveSnapshot m_published;
    // The exit's own abort frame went out: no last word (lastword.h) after it.
    bool m_stoppedForGood = false;
};
