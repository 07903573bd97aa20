// The drive controller: everything that drives the car, below any window. It owns the
// serial control and the reply receiver, sends tests, programs, the interface test, abort
// and repeat frames, advances a program run on each acknowledgement, watches for an
// acknowledgement that is late, and tells its front ends (the console window, korvala-send,
// the benchmark) what happened through its signals. Qt Core only.
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <memory>

#include "driveclock.h"
#include "driveline.h"
#include "mscomm.h"
#include "receiver.h"
#include "script/commandlist.h"

class CWireLog;

// Why a program run ended.
enum class RunEnd {
    Completed,   // the car acknowledged the last group
    Aborted,     // 中止, or an operator's action that found nothing to send
    DeviceLost,  // the device vanished
    Failed,      // the serial control refused a call (a send, or reopening the port)
};

class CDriveController : public QObject, public CDriveLine {
    Q_OBJECT
public:
    // The list objects belong to the caller and must outlive the controller. `device` is
    // the serial device under the control (null: the system's serial ports); `clock` times
    // the acknowledgements (null: the steady clock).
    CDriveController(CProgramList& program, CGroupList& group, CSingleCommand& single,
                     std::unique_ptr<CSerialDevice> device = nullptr,
                     std::unique_ptr<CDriveClock> clock = nullptr, QObject* parent = nullptr);
    ~CDriveController() override;

    // The port, 1 to 8, that the next action opens; 0 (none chosen) is refused when used.
    void SetPort(short port) { m_port = port; }
    short Port() const { return m_port; }

    // The operator's actions. None throws: a refusal of the serial control is reported by
    // Failure and ends any run or test in flight (idle, 执行 enabled, port closed).
    void TestCommand();    // the current command alone
    void TestGroup();      // the working group as one frame
    bool Execute();        // starts the program; true when its first group went out
    void InterfaceTest();  // eight one-second steps, one code bit each
    void Repeat();         // asks the car to carry out its last frame again
    void Abort();          // ends the run first, then tells the car to stop
    // The port list's choice: remembered for later actions; the port is opened and closed at once.
    void SelectPort(short port);

    // The live drive (驾驶): single steps, each answered before the next goes out, and the
    // abort frame that ends a drive. A drive never overlaps a run or a test: a step is
    // refused while one is in flight, and tests and runs are refused while driving.
    QString SendStep(std::uint16_t code, std::uint16_t ms) override;
    void SendAbort() override;
    bool Driving() const { return m_driving; }
    // The clock that times the answers; the live drive times held keys by it too.
    const CDriveClock& Clock() const { return *m_clock; }

    // Whether a run or a test awaits an acknowledgement.
    bool Running() const { return m_program.Running(); }
    bool ExecuteEnabled() const { return m_executeEnabled; }
    // The run status line (GBK) as last reported by RunStatusChanged.
    const GbkString& RunStatus() const { return m_runStatus; }

    // Every frame sent and byte received goes to `log` (null: none). Not owned.
    void SetLog(CWireLog* log) { m_log = log; }
    CMSComm& Comm() { return m_comm; }

    // Whole seconds past due after which the run status line says the car is late.
    static constexpr int kStallSeconds = 3;

Q_SIGNALS:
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
    // Once a second while no acknowledgement has come for slot `index`, `seconds` whole
    // seconds after it was due (1, 2, 3 ...). Nothing is resent.
    void AckOverdue(int index, int seconds);
    // The run announced by RunStarted is over.
    void RunEnded(RunEnd reason);
    // The car answered the live drive's last step.
    void DriveStepAnswered();
    // An action was refused because the live drive or a run is in the way; `message` says so.
    void ActionRefused(const QString& message);

private:
    enum class Source { Command, Group, Program };

    void OnCommEvent();
    void OnStepAcknowledged();
    void OnDeviceGone();
    void OpenPort();
    void RestartPort();
    // Hands m_frame to the serial control, logs it as `what`, and empties it.
    void SendFrame(const QString& what);
    // SendFrame for a frame the car carries out; while a run is watched its answer is timed.
    void SendMovement(const QString& what);
    bool StartFromList(CCommandList& list, Source source);
    void WatchFrame(const ByteArray& frame);
    void OnWaitTick();
    // Idle and 执行 enabled. The status line says why a program run ended, and, when `tell`,
    // why a test in flight did.
    void StopRun(RunEnd why, bool tell = true);
    // StopRun, and the port is closed.
    void FinishRun(RunEnd why, bool tell = true);
    void SetExecuteEnabled(bool enabled);
    void SetRunStatus(const GbkString& line);
    template <class Action>
    void Guarded(Action action);

    // While driving, tests and runs wait; true after a refusal was reported.
    bool RefusedWhileDriving();
    bool TakeDriveAnswer();

    CProgramList& m_program;
    CGroupList& m_group;
    CSingleCommand& m_single;
    CMSComm m_comm;
    std::unique_ptr<CDriveClock> m_clock;
    CReplyReceiver m_rx;
    ByteArray m_frame;
    ByteArray m_lastMovement;  // what a repeat makes the car carry out again
    CWireLog* m_log = nullptr;
    short m_port = 0;
    bool m_executeEnabled = true;
    bool m_watching = false;  // a program run announced by RunStarted is in flight
    qint64 m_dueAt = 0;       // when the acknowledgement of the frame in flight is due
    GbkString m_runStatus;
    bool m_driving = false;
    std::deque<bool>
        m_driveOwed;  // the live drive's frames awaiting an answer, oldest first: true for a step
};
