// The drive controller: everything that drives the car, below any window. It owns the
// serial control and the reply receiver, sends tests, programs, the interface test, abort
// and repeat frames, keeps count of the answers every frame is owed, advances a program run
// only on the answer to its own group, watches for an answer that is late, and tells its
// front ends (the console window, korvala-send, the benchmark) what happened: one snapshot
// of the run, and signals for those that follow it step by step. Qt Core only.
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

#include "driveclock.h"
#include "driveline.h"
#include "mscomm.h"
#include "receiver.h"
#include "script/commandlist.h"

class CWireLog;

// What the controller is doing; the transitions between them are one table (drivecontroller.cpp).
enum class DrivePhase {
    Idle,     // nothing the operator started awaits its answer
    Testing,  // a tested command or group is on the car; its answer ends the test
    Running,  // a program run: one group on the car at a time, the next on its answer
    Driving,  // the live drive (驾驶): one step frame per answer while a direction is held
};

// Why a program run ended.
enum class RunEnd {
    Completed,   // the car acknowledged the last group (or the next group held no command)
    Aborted,     // 中止, a test that took the run over, or an action that found nothing to send
    DeviceLost,  // the device vanished
    Failed,      // the serial control refused a call (a send, or reopening the port)
};

// How a run ended, in the words every front end shows: "执行完毕", "已中止", "已断开，运行已停止",
// "串口出错，运行已停止".
QString RunEndWords(RunEnd why);

// What an operator's action came to.
enum class DriveResult {
    Sent,           // its frame is on the line
    NothingToSend,  // the command, group or program held nothing; the port is closed
    PortRefused,    // the port could not be opened; Failure said why
    SendRefused,    // the port opened but refused the frame; Failure said why
    Refused,        // the live drive is on; ActionRefused said so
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
    // How every action opens the line: port `port` chosen, opened if closed, the car's fixed
    // settings, RTS raised, binary input, and what was waiting dropped (returned, for the log).
    static ByteArray OpenLine(CMSComm& comm, short port);
    short Port() const { return m_port; }

    // The operator's actions. None throws: a refusal of the serial control is reported by
    // Failure and ends any run or test in flight (idle, 执行 enabled, port closed).
    DriveResult TestCommand();  // the current command alone
    DriveResult TestGroup();    // the working group as one frame
    // Starts the program at slot `firstGroup` (0: from the start); group N goes out at once,
    // whatever was in flight before.
    DriveResult Execute(int firstGroup = 0);
    DriveResult InterfaceTest();  // eight one-second steps, one code bit each
    DriveResult Repeat();         // asks the car to carry out its last frame again
    void Abort();                 // ends the run first, then tells the car to stop
    // The port list's choice: remembered for later actions; the port is opened and closed at once.
    void SelectPort(short port);
    // Before the front end goes away: during a test, a run or a drive, or while any frame is
    // still owed an answer, the abort frame goes out and is given up to `drainMs` to leave the
    // port. True when something was stopped.
    bool StopForExit(int drainMs);
    // Waits up to `timeoutMs` until every frame sent is on the line.
    bool DrainOutput(int timeoutMs) { return m_comm.DrainOutput(timeoutMs); }
    bool PortOpen() const { return m_comm.GetPortOpen(); }

    // The live drive (驾驶): single steps, the next one sent on the answer to the last, and
    // the abort frame that ends the drive. A drive never overlaps a program run: a step is
    // refused during one, and 执行, 测试 and 测试接口 are refused while driving.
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

    // Every frame sent and byte received goes to `log` (null: none). Not owned.
    void SetLog(CWireLog* log) { m_log = log; }

    // Whole seconds past due after which the run status line says the car is late, and after
    // which a frame that is not the run's own group stops being waited for.
    static constexpr int kStallSeconds = 3;

Q_SIGNALS:
    // Anything in the snapshot changed.
    void SnapshotChanged(const DriveSnapshot& snapshot);
    void ExecuteEnabledChanged(bool enabled);
    // The run status line, GBK: "正在执行第 N 项：name", "第 N 项：等待小车应答，已超时 M 秒",
    // "执行完毕", "已中止", "已断开，运行已停止", "串口出错，运行已停止".
    void RunStatusChanged(const GbkString& line);
    // A failure to show the operator; `message` names the port, the device and the reason.
    void Failure(CommError::Reason reason, const QString& message);
    // A program run began with `program` (its first group is already on the line).
    void RunStarted(const ProgramRecord& program);
    // Program slot `index` went out (after the frame was handed to the line); its steps take `durationMs`.
    void GroupSent(int index, qint64 durationMs);
    // The car acknowledged program slot `index` (emitted after the next group, if any, went out).
    void Acknowledged(int index);
    // Once a second while no answer has come for slot `index`, `seconds` whole seconds after
    // it was due (1, 2, 3 ...). Nothing is resent.
    void AckOverdue(int index, int seconds);
    // The run announced by RunStarted is over.
    void RunEnded(RunEnd reason);
    // The car answered the live drive's last step (or it was written off): the next may go.
    void DriveStepAnswered();
    // A live drive ended other than by the drive's own abort (中止, the device lost, a refused
    // send, stopping for exit).
    void DriveEnded();
    // An action was refused because the live drive is on; `message` says so.
    void ActionRefused(const QString& message);

private:
    // What moves the controller from one phase to another.
    enum class Input {
        TestSent,       // a tested command or group went out
        RunStarted,     // a program's first group went out
        GroupAnswered,  // the run's own group was answered and the next one went out
        RunCompleted,   // the run's own group was answered and nothing is left to send
        TestAnswered,   // the test's own frame was answered, or written off
        Stopped,        // 中止, nothing to send, a refusal of the control, the device gone
        DriveStarted,   // the live drive's first step went out
        StepSent,       // the live drive's next step went out
    };
    // Who a frame on the car belongs to.
    struct OwedAnswer {
        qint64 dueAt;
        int activity;    // the test or run that sent it
        int group;       // its program slot when it is a run's group, else -1
        bool ownsPhase;  // its answer moves the activity on (a group, a test), not a side frame
    };

    void Move(Input input);
    void OnCommEvent();
    void OnAnswers(int answers);
    // What one paid answer moves on: the run's next group, the end of a test, or nothing.
    void Settle(const OwedAnswer& paid);
    void OnDeviceGone();
    void OpenPort();
    void RestartPort();
    // Hands m_frame to the serial control, logs it as `what`, empties it, and notes that its
    // answer is owed by `dueMs` from now.
    void SendFrame(const QString& what, qint64 dueMs, int group = -1, bool ownsPhase = false);
    // SendFrame for a frame the car carries out; a repeat makes the car carry it out again.
    void SendMovement(const QString& what, int group = -1, bool ownsPhase = false);
    DriveResult StartTest(CCommandList& list, const QString& what);
    // A new activity: answers owed to earlier ones no longer move anything on.
    void NewActivity() { ++m_activity; }
    bool IsRunsOwnGroup(const OwedAnswer& owed) const;
    bool IsDrivesOwnStep(const OwedAnswer& owed) const;
    // True, and ActionRefused said so, while the live drive is on.
    bool RefusedWhileDriving();
    void Reschedule();
    void OnWake();
    // Ends a run or a test: idle, 执行 enabled; the status line says why a program run
    // ended, and, when `tell`, why a test in flight did. `closePort` closes the port too.
    void Stop(RunEnd why, bool tell, bool closePort);
    void Publish();
    template <class Action>
    DriveResult Guarded(Action action);

    CProgramList& m_program;
    CGroupList& m_group;
    CSingleCommand& m_single;
    CMSComm m_comm;
    std::unique_ptr<CDriveClock> m_clock;
    CReplyReceiver m_rx;
    ByteArray m_frame;
    ByteArray m_lastMovement;                     // what a repeat makes the car carry out again
    std::unique_ptr<ProgramRecord> m_runProgram;  // the program as the last run started it
    CWireLog* m_log = nullptr;
    short m_port = 0;
    bool m_sending = false;         // inside the serial control's Output: a refusal there is SendRefused
    std::deque<OwedAnswer> m_owed;  // oldest first: the car answers in the order it was sent
    int m_activity = 0;
    int m_overdueShown = 0;  // whole seconds past due already reported for the run's group
    DriveSnapshot m_snapshot;
    DriveSnapshot m_published;
};
