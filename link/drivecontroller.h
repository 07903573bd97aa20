// The drive controller: everything that drives the car, below any window. It owns the
// serial control and the reply receiver, sends tests, programs, the interface test, abort
// and repeat frames and the live drive's steps, keeps count of the answers every frame is
// owed, advances a program run only on the answer to its own group, watches for an answer
// that is late, and tells its front ends (the console window, the live drive, korvala-send,
// the benchmark) what happened: one snapshot of the run, and signals for those that follow it
// step by step. Qt Core only.
//
// Everything it does is one state machine: a table (drivetable.cpp) of (phase, event) →
// guard, action, next phase. Every operator action, answer (one that pays nothing too), clock
// wake and device event goes through it; only the table moves the phase, and its actions
// (driveactions.cpp) are the only writers of the rest of the state.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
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
    Idle,      // nothing is owed an answer, and nothing sent can still be on the car
    Settling,  // nothing the operator started awaits its answer, but frames sent still are owed one
    Testing,   // a tested command or group, or 连接检查's frame, is on the car; its answer ends it
    Running,   // a program run: one group on the car at a time, the next on its answer
    Driving,   // the live drive (驾驶): one step frame per answer while a direction is held
    // The line was lost (or refused a frame) while the car may still be carrying out what it
    // was sent, until the last of it was due: 中止 and going away open the line again for the
    // abort frame.
    Adrift,
};

// What reaches the controller: the operator's actions, the car's answers, the clock and the device.
enum class DriveEvent {
    TestCommand,
    TestGroup,
    Execute,
    InterfaceTest,
    Repeat,
    Abort,
    Check,       // 连接检查: the abort frame alone, its answer timed
    ChoosePort,  // another port chosen in the list, or named for the next action
    Steer,       // the live drive: the direction held now (0: let go) and the step length
    Exit,        // the front end goes away
    Answer,      // the car's acknowledgement: pays the oldest frame owed, or nothing
    Wake,        // the clock: an answer is late, or what the lost line sent is surely done
    DeviceLost,  // the device vanished, or a link connecting in the background never came up
    Connected,   // a link that connects in the background (a network bridge) is up
    Failed,      // the serial control refused a call inside one of the above
    // A start of several cars together (a fleet's): the port opened and held for it; the run
    // held back until its first frame is due; the held port or start given up.
    Prepare,
    HoldStart,
    Release,
    Identify,  // 识别: the car's outputs lit for a moment, nothing moving
};

// What an operator's action came to.
enum class DriveResult {
    Sent,           // its frame is on the line
    NothingToSend,  // the command, group or program held nothing, or nothing needed sending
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
    int lostGroup = -1;         // the first group not acknowledged when the line failed mid-run, else -1
    int owed = 0;               // frames still owed an answer
    bool connecting = false;    // the link is being made: what was sent waits with it
    bool abortHeld = false;     // an abort frame waits on that connection
    bool portHeld = false;      // the port stays open between drives
    std::uint16_t driving = 0;  // the direction the live drive drives, 0 for none
    bool stepAwaited = false;   // a drive step is on the car, its answer awaited
    // A direction held that waits kSteerSettleMs for the rest of a change (a second key of a
    // diagonal) before it is driven: its code, and when it goes.
    std::uint16_t steerCode = 0;
    std::optional<qint64> steerAt;
    // What the lost line sent may still be on the car until then (Adrift; kUnknown: until
    // stopped); nothing otherwise.
    std::optional<qint64> carBusyUntil;
    bool lengthUnknown = false;  // a frame of unknown length (再次执行) is owed
    // How much later than due the last answer to a run's own group came (0: on time or
    // early): kept from that answer until the next run starts; nothing before a first answer.
    std::optional<qint64> answerLateMs;
    // A start of several cars together: the port is held open for it (OpenForStart), and a
    // run is held back until then (HoldStart), its first frame going out at that time.
    bool openForStart = false;
    std::optional<qint64> startAt;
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
    // A car of a fleet: no list objects (they are the console's, over its one store); it runs
    // the program given to SetOwnProgram, in whichever thread it lives in. TestCommand,
    // TestGroup and InterfaceTest have nothing to send on it.
    CDriveController(std::unique_ptr<CSerialDevice> device, std::unique_ptr<CDriveClock> clock,
                     QObject* parent = nullptr);
    ~CDriveController() override;

    // The port, 1 to 8, that the next action opens (0, none chosen, is refused when used);
    // nothing is opened now. Changes nothing while the car may still carry out a frame sent
    // on the port in use.
    void SetPort(short port);
    // A device named outright instead of the port's COM number (see CMSComm::SetDevice), under
    // the same rule.
    void SetDevice(const QString& device);
    // How an action opens the line: port `port` chosen, opened if closed, the car's fixed
    // settings, RTS raised, binary input, and what was waiting dropped (returned, for the log).
    static ByteArray OpenLine(CMSComm& comm, short port);
    short Port() const { return m_port; }

    // The operator's actions. None throws: a refusal of the serial control is reported by
    // Failure (after the call returns) and ends any run or test in flight.
    // The current command alone. When there is none to send (none composed, or one of 0 ms),
    // ActionRefused says so in the list's words before this returns NothingToSend.
    DriveResult TestCommand();
    DriveResult TestGroup();  // the working group as one frame
    // Starts the program at slot `firstGroup` (0: from the start) from a copy of it, taken
    // once its first frame is on its way: edits meanwhile change the next run, not this one.
    DriveResult Execute(int firstGroup = 0);
    // The program runs start from instead of the program list's: a copy of the caller's own
    // (null: the list's again). Held by the controller; changes nothing in a run in flight.
    void SetOwnProgram(std::shared_ptr<const ProgramRecord> program);
    // A start of several cars together. OpenForStart opens the port now and holds it open
    // (a bridge connects in the background; Connected or the loss follows), so that the
    // start waits for no opening: Sent, PortRefused (Failure says why), or Refused during a
    // run, a test or a drive and while the lost line's frames may still be on the car.
    // HoldStart starts the program at `firstGroup` from a copy taken now, its first frame
    // going out `holdMs` from now (at once when 0), on the port held (opened if it is not):
    // Sent, NothingToSend, or refused as OpenForStart is. Anything else the operator starts
    // (中止, a test, a check, a run) gives a held run up, and the line's loss gives up the
    // run and the port; the port held stays open through a check or a test, and is opened
    // afresh by neither. ReleaseStart gives both up and closes the port once nothing sent on
    // it is owed.
    DriveResult OpenForStart();
    DriveResult HoldStart(int firstGroup, qint64 holdMs);
    void ReleaseStart();
    // 识别: a test of one step that lights the car's outputs (code bits 4 to 7) for
    // kIdentifyMs and moves nothing, answered as a test is. Refused during a run or a drive.
    DriveResult Identify();
    static constexpr std::uint16_t kIdentifyCode = 0x00F0;
    static constexpr std::uint16_t kIdentifyMs = 1000;
    DriveResult InterfaceTest();  // eight one-second steps, one code bit each
    DriveResult Repeat();         // asks the car to carry out its last frame again
    // Tells the car to stop, then ends the run, test or drive; the chosen port is opened for
    // it when it is closed. On a link still connecting the abort frame waits for it, unless
    // nothing sent can have reached the car (then the connection is given up).
    void Abort();
    // 连接检查: the abort frame (it moves nothing) goes out alone and its answer is timed
    // (LinkChecked; the run line says "小车应答：18 毫秒" or "小车没有应答（3 秒）"). Only at
    // rest with nothing owed: during a run, a test or a drive it would stop the car, and an
    // answer still owed would be taken for its own; refused then (ActionRefused says why).
    DriveResult Check();
    // The port list's choice. Refused (false; ActionRefused says why) while the car may
    // still carry out a frame sent on the port in use; otherwise remembered for later
    // actions, and the port is opened and closed at once.
    bool SelectPort(short port);
    // Before the front end goes away: while anything sent may still be on the car, the abort
    // frame goes out (the port opened again for it after a loss), and is given up to `drainMs`
    // to leave the port; a link still connecting is waited for up to kExitConnectMs first
    // (the event loop does not run meanwhile).
    // Sent when the abort frame went out, NothingToSend when nothing needed stopping, else
    // the refusal (LastFailure says why).
    DriveResult StopForExit(int drainMs);
    // How long going away waits for a link still connecting to carry the abort frame.
    static constexpr int kExitConnectMs = 6500;
    static constexpr int kSteerSettleMs = 50;
    // Waits up to `timeoutMs` until every frame sent is on the line.
    bool DrainOutput(int timeoutMs) { return m_comm.DrainOutput(timeoutMs); }
    bool PortOpen() const { return m_comm.GetPortOpen(); }

    // The live drive (驾驶), as its line: the direction held, driven one step frame per
    // answer; the abort frame on a change of direction and when let go. A new direction is
    // driven once it has been held kSteerSettleMs unchanged, so that keys pressed or let go
    // together (a diagonal taken with two keys) are one change; letting go of everything
    // stops at once. A drive never
    // overlaps a program run: a direction is refused during one, and 执行, 测试, 测试接口 and
    // 再次执行 are refused while driving. A drive ended by anything else (中止, the device, a
    // failure, the exit) drives nothing more until the front end lets go (Steer 0).
    bool Steer(std::uint16_t code, std::uint16_t ms, QString* why) override;
    void SetDriveListener(CDriveListener* listener) override { m_driveListener = listener; }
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
    // An answer to a run's group later than this beyond its due time names the link as slow
    // on the run line ("第 N 项：连接较慢，应答比预计晚 1.4 秒"), before any time-out.
    static constexpr qint64 kSlowAnswerMs = 1000;
    // Seconds past due after which a run's group is given up: the abort frame goes out and
    // the run ends with RunEnd::NoAnswer. 0 (the console's): never; the run waits and says so.
    void SetGiveUpSeconds(int seconds) { m_giveUpSeconds = seconds; }

    // The table, for tests that walk it: whether some row takes `event` in `phase` whatever
    // its guards say, and the phase each such row leads to.
    static bool Lists(DrivePhase phase, DriveEvent event);
    // Events that met no row so far (a fault: the table is incomplete).
    int UnlistedEvents() const { return m_unlisted; }
    // Actions that wrote the phase themselves (a fault: only the table moves it).
    int PhaseWrites() const { return m_phaseWrites; }
    // The row the last event met: its position in the table, and where it said to go.
    struct Fired {
        int row = -1;
        DrivePhase from = DrivePhase::Idle;
        DrivePhase to = DrivePhase::Idle;
    };
    const Fired& LastFired() const { return m_fired; }

Q_SIGNALS:
    // Anything in the snapshot changed (what is owed included).
    void SnapshotChanged(const DriveSnapshot& snapshot);
    void ExecuteEnabledChanged(bool enabled);
    // The run status line, GBK: "正在执行第 N 项：name", "第 N 项：等待小车应答，已超时 M 秒",
    // "执行完毕", "已中止", "已断开，运行已停止", "串口出错，运行已停止" and the others of drivewords.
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
    // An action was refused; `message` says why.
    void ActionRefused(const QString& message);
    // The link check is over: the car answered after `ms` milliseconds (from when its frame
    // went on the line), or (`answered` false) not within kStallSeconds of its due time. A
    // check that something else took over (中止, a test, a run, the line lost) tells nothing.
    void LinkChecked(bool answered, qint64 ms);

private:
    // What an event carries in and what its action gives back.
    struct EventArgs {
        int firstGroup = 0;
        short port = 0;
        std::optional<QString> device;  // ChoosePort: a device named instead of the COM number
        bool probe = false;             // ChoosePort: open and close the port to try it
        std::uint16_t code = 0;
        std::uint16_t ms = 0;
        qint64 holdMs = 0;                            // HoldStart
        DriveEvent failedEvent = DriveEvent::Failed;  // Failed: the event whose action met it
        quint64 readSeq = 0;                          // Answer: frames written before the read that found it
        DriveFailure failure;                         // Failed
        bool sending = false;                         // the failure came from a send, not an opening
        DriveResult result = DriveResult::Sent;
        QString* why = nullptr;  // Steer: why it was refused
    };
    // The serial control refused a frame (as opposed to an opening or a setting).
    struct SendRefusal {
        CommError error;
    };
    using Guard = bool (CDriveController::*)(const EventArgs&) const;
    using Action = void (CDriveController::*)(EventArgs&);
    // Where a row leads: a phase; the phase it was in; Idle or Settling by what is owed; Adrift
    // or Idle by whether what the lost line sent may still be on the car.
    enum class Next { Idle, Testing, Running, Driving, Stay, Settle, Drift };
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
    // Runs the first row of the table that takes `event` in the phase now.
    bool Transition(DriveEvent event, EventArgs& args);
    DrivePhase NextPhase(Next next, DrivePhase from) const;
    DriveResult Act(DriveEvent event);
    DriveResult Act(DriveEvent event, EventArgs args);

    // Guards (drivetable.cpp).
    bool CommandIsSendable(const EventArgs&) const;
    bool GroupIsSendable(const EventArgs&) const;
    bool ProgramIsSendable(const EventArgs& args) const;
    bool KnowsLastMovement(const EventArgs&) const;
    bool ChoosesThePortInUse(const EventArgs& args) const;
    bool PaysRunsGroupWithMoreToCome(const EventArgs& args) const;
    bool PaysRunsFinalGroup(const EventArgs& args) const;
    bool PaysTest(const EventArgs& args) const;
    bool PaysStep(const EventArgs& args) const;
    bool PaysUnknownLength(const EventArgs& args) const;
    bool PaysSomething(const EventArgs& args) const;
    bool RunsGroupIsPastGivingUp(const EventArgs&) const;
    bool TestIsLate(const EventArgs&) const;
    bool StepIsLate(const EventArgs&) const;
    bool DriftIsOver(const EventArgs&) const;
    bool KeepsDirection(const EventArgs& args) const;
    bool LetsGo(const EventArgs& args) const;
    bool HeldSinceTheDriveWasEnded(const EventArgs& args) const;
    bool SteerIsPending(const EventArgs&) const;
    bool SteerIsDue(const EventArgs&) const;
    bool NothingReachedTheCar(const EventArgs&) const;
    bool NothingToStop(const EventArgs&) const;
    bool CheckIsOwed(const EventArgs&) const;
    bool PaysCheck(const EventArgs& args) const;
    bool CheckIsLate(const EventArgs&) const;
    bool HasNoLists(const EventArgs&) const;
    bool StartsNow(const EventArgs& args) const;
    bool StartIsDue(const EventArgs&) const;

    // Actions (driveactions.cpp). Each is named for what it does in the phases its rows
    // leave from; none reads or writes the phase.
    void SendCommandTest(EventArgs& args);
    void SendGroupTest(EventArgs& args);
    void SendCommandTestOverRun(EventArgs& args);
    void SendGroupTestOverRun(EventArgs& args);
    void StartRun(EventArgs& args);
    void RestartRun(EventArgs& args);
    void BeginRun(EventArgs& args, bool takesOver);
    // Sends `run`'s first group and makes it the run in flight (`takesOver`: the run before
    // it is over).
    void SendRun(CProgramRun run, bool takesOver);
    // What the run starts from: the own program, else the program list's; null with neither.
    const ProgramRecord* ProgramToRun() const;
    void SendInterfaceTest(EventArgs& args);
    void SendCheck(EventArgs& args);
    void EndCheck(EventArgs& args);
    void WriteOffLateCheck(EventArgs& args);
    void RefuseCheckInRun(EventArgs& args);
    void RefuseCheckWhileOwed(EventArgs& args);
    void RefuseSecondCheck(EventArgs& args);
    void RefuseCheckAdrift(EventArgs& args);
    void SendRepeat(EventArgs& args);
    void SendRepeatOfUnknownLength(EventArgs& args);
    // The repeat frame, owed an answer in `ms` (OwedAnswer::kUnknownLength: however long).
    void WriteRepeat(qint64 ms);
    void AbortRun(EventArgs& args);
    void AbortTest(EventArgs& args);
    void AbortDrive(EventArgs& args);
    void AbortAtRest(EventArgs& args);
    // 中止 (one of the Abort actions) as the front end goes away: after it, no last word
    // (lastword.h) at the exit.
    template <Action abort>
    void ExitBy(EventArgs& args)
    {
        (this->*abort)(args);
        m_stoppedForGood = true;
    }
    void GiveUpConnect(EventArgs& args);
    void GiveUpRunsConnect(EventArgs& args);
    void GiveUpTestsConnect(EventArgs& args);
    void KeepHeldAbort(EventArgs& args);
    void ChangePort(EventArgs& args);
    void HoldDirection(EventArgs& args);
    void StartDrive(EventArgs& args);
    void ChangeStepLength(EventArgs& args);
    void ChangeDirection(EventArgs& args);
    void LetGoOfDrive(EventArgs& args);
    void ForgetEndedDrive(EventArgs& args);
    void SendNextGroup(EventArgs& args);
    void CompleteRun(EventArgs& args);
    void EndTest(EventArgs& args);
    void SendNextStep(EventArgs& args);
    void PayRepeatInRun(EventArgs& args);
    void PayRepeat(EventArgs& args);
    void Pay(EventArgs& args);
    void IgnoreStrayAnswer(EventArgs& args);
    void CountLate(EventArgs& args);
    void GiveUpRun(EventArgs& args);
    void WriteOffLateTest(EventArgs& args);
    void WriteOffLateStep(EventArgs& args);
    void WriteOffLate(EventArgs& args);
    void EndDrift(EventArgs& args);
    void LoseRun(EventArgs& args);
    void LoseTest(EventArgs& args);
    void LoseDrive(EventArgs& args);
    void LoseAtRest(EventArgs& args);
    void ShowConnected(EventArgs& args);
    void FailRun(EventArgs& args);
    void FailTest(EventArgs& args);
    void FailDrive(EventArgs& args);
    void FailAtRest(EventArgs& args);
    void NothingToSendInRun(EventArgs& args);
    void NothingToSend(EventArgs& args);
    void RefuseWhileDriving(EventArgs& args);
    void RefuseStepWhileRunning(EventArgs& args);
    void RefuseWhileDriveEnded(EventArgs& args);
    void RefusePortHeld(EventArgs& args);
    void Ignore(EventArgs& args);
    void HoldPortForStart(EventArgs& args);
    void HoldRun(EventArgs& args);
    void StartHeldRun(EventArgs& args);
    void LetGoOfStart(EventArgs& args);
    void SendIdentify(EventArgs& args);
    // Refuses the action in `words` (drivewords.h).
    template <const QString* words>
    void RefuseBy(EventArgs& args)
    {
        Refuse(args, *words);
    }

    // What the actions share (driveactions.cpp); none reads the phase.
    void Refuse(EventArgs& args, const QString& message);
    // The answer to the run's group `answered` came now: how late it was, and the run line
    // for the group on the car now (the link named slow after a late answer).
    void NoteRunAnswer(const OwedAnswer& answered);
    GbkString RunLine() const;
    // The check's frame, owed an answer by the activity now; null when no check awaits one.
    const OwedAnswer* AwaitedCheck() const;
    void SendTest(CCommandList& list, const QString& what);
    // The run is over: its line, RunEnded, and where it would go on after a loss.
    void EndRun(RunEnd why);
    // The live drive was ended by something other than letting go: it is told, and what is
    // still held drives nothing until it is let go.
    void EndDriveFromOutside();
    // The abort frame, with the port opened for it when closed: the car drops what it was
    // doing and what it had queued, and answers the abort once. On a link still connecting it
    // waits for the link.
    void SendAbortFrame();
    // The line is gone (lost, or a call refused): nothing owed can be answered any more, but
    // what was sent may still be on the car until it was due. `tell`: the operator is told.
    void Strand(const DriveFailure& failure, bool tell);
    // A repeat of unknown length is no longer awaited (the car was stopped, or the line lost).
    void ForgetUnknownRepeat();
    // A failure met by an action: said to the operator (queued), the port closed.
    void NoteFailure(EventArgs& args);
    // A new activity: answers owed to earlier ones no longer move anything on.
    // A start held (its port, its run) is given up by it.
    void NewActivity();
    void DropHeldStart();
    // Hands m_frame to the serial control, logs it as `what` and empties it. A refusal is
    // thrown as a SendRefusal.
    void WriteFrame(const QString& what);
    // WriteFrame for a frame the car carries out, queued behind what it owes; a repeat makes
    // the car carry the last one out again.
    void SendMovement(const QString& what, OwedAnswer::Kind kind, int group = -1);
    void SendStepFrame();
    bool IsRunsOwnGroup(const OwedAnswer& owed) const;
    // The frame the next answer pays, when that answer may pay it (it was written before the
    // read that found the answer); null otherwise.
    const OwedAnswer* PayableBy(const EventArgs& args) const;
    // Writes off what is late and is not the run's own group.
    std::deque<OwedAnswer> WriteOffLateFrames();
    qint64 StallMs() const { return kStallSeconds * 1000LL; }
    void Reschedule();
    void OnCommEvent();
    void OnWake();
    // The deferred notification queue: what a step has to tell its front ends, told once the
    // step is done (After), so that a front end that acts again at once meets a finished
    // step; or from the event loop (Later), behind the call that met a failure.
    void After(std::function<void()> tell) { m_deferred.push_back(std::move(tell)); }
    void Later(std::function<void()> tell);
    void TellDrive(std::function<void(CDriveListener&)> tell);
    void Publish();
    // Arms or disarms the last word by the snapshot being published.
    void KeepLastWord();

    // The port (driveport.cpp). An action that sends finds the port open: as it is while
    // anything is owed an answer (nothing dropped, nothing reopened), else opened afresh.
    void AcquirePort(bool reopen);
    void OpenPort();
    // Closes the port once nothing is owed, no drive keeps it and nothing waits on it.
    void ReleaseIfDone();
    void ClosePort();
    // The link is up, or no longer being made: the run line shows what the action put on it.
    void ConnectingOver();

    // The console's list objects; null on a car of a fleet.
    CProgramList* m_program = nullptr;
    CGroupList* m_group = nullptr;
    CSingleCommand* m_single = nullptr;
    std::shared_ptr<const ProgramRecord> m_ownProgram;
    CProgramRun m_heldRun;  // a start held back: its copy, taken when it was held
    CMSComm m_comm;
    std::unique_ptr<CDriveClock> m_clock;
    CReplyReceiver m_rx;
    COwedAnswers m_owed;
    CProgramRun m_run;
    ByteArray m_frame;
    ByteArray m_lastMovement;  // what a repeat makes the car carry out again
    CWireLog* m_log = nullptr;
    CDriveListener* m_driveListener = nullptr;
    short m_port = 0;
    int m_activity = 0;
    quint64 m_writes = 0;    // frames written so far: an answer pays only what was written before it came
    int m_overdueShown = 0;  // whole seconds past due already reported for the run's group
    int m_giveUpSeconds = 0;
    std::uint16_t m_stepMs = 200;  // the live drive's step length
    bool m_driveEnded = false;     // ended from outside: what is held drives nothing until let go
    int m_unlisted = 0;
    int m_phaseWrites = 0;
    Fired m_fired;
    // A link connecting in the background: since when, and the run line to show once it is up.
    std::optional<qint64> m_connectingSince;
    GbkString m_connectingLine;
    // The run status line as the actions leave it; the snapshot's shows the connection while
    // one is being made.
    GbkString m_runLine;
    GbkString m_lineAfterDrift;
    std::vector<std::pair<ByteArray, QString>>
        m_unloggedFrames;  // written while the link connects  // what the run line says once what the lost
                           // line sent is done
    GbkString m_lineBeforeRepeat;  // the run line before a repeat of unknown length said it waits
    DriveFailure m_lastFailure;
    std::deque<std::function<void()>> m_deferred;  // oldest first
    DriveSnapshot m_snapshot;
    DriveSnapshot m_published;
    // The exit's own abort frame went out: no last word (lastword.h) after it.
    bool m_stoppedForGood = false;
    // This line's own place among the last words (lastword.h); -1: none was free.
    int m_lastWordSlot = -1;
    int m_lastWordOpen = -1;  // the port's open (CMSComm::GetOpens) the last word is armed for; -1: none
};
