#include "drivecontroller.h"

#include "frame.h"
#include "linedevice.h"
#include "script/gbk.h"
#include "wirelog.h"

namespace {

const QString kLineSettings = QStringLiteral("19200,N,8,1");

GbkString Gbk(const QString& text)
{
    return Utf8ToGbk(text.toStdString());
}

}  // namespace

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
}

CDriveController::~CDriveController()
{
    m_clock->CancelWake();
}

template <class Action>
void CDriveController::Guarded(Action action)
{
    try {
        action();
    } catch (const CommError& e) {
        // No answer can come to a frame that did not go out, nor over a port that failed:
        // a run left marked as running would make the next 执行 skip a group.
        if (m_program.Running())
            FinishRun(e.reason() == CommError::Reason::DeviceGone ? RunEnd::DeviceLost : RunEnd::Failed);
        Q_EMIT Failure(e.reason(), e.Message());
    }
}

void CDriveController::OpenPort()
{
    m_comm.SetCommPort(m_port);
    if (!m_comm.GetPortOpen())
        m_comm.SetPortOpen(true);
    m_comm.SetSettings(kLineSettings);
    m_comm.SetRThreshold(1);
    m_comm.SetRTSEnable(true);
    m_comm.SetInputMode(1);
    m_comm.SetInputLen(0);
    // Whatever the car said before this action is not an answer to it.
    const ByteArray stale = m_comm.GetInput();
    if (m_log && !stale.empty())
        m_log->Received(stale);
}

void CDriveController::RestartPort()
{
    if (m_comm.GetPortOpen())
        m_comm.SetPortOpen(false);
    OpenPort();
}

void CDriveController::SendFrame(const QString& what)
{
    m_comm.SetOutput(m_frame);
    if (m_log)
        m_log->Sent(m_frame, what);
    m_frame.clear();
}

void CDriveController::SendMovement(const QString& what)
{
    ByteArray frame = m_frame;
    SendFrame(what);
    m_lastMovement = std::move(frame);
    if (m_watching && m_program.Running())
        WatchFrame(m_lastMovement);
}

bool CDriveController::StartFromList(CCommandList& list, Source source)
{
    RestartPort();
    list.PrepareRun();
    if (!list.BuildFrame(m_frame)) {
        // The operator's action found nothing to send: whatever was in flight is over. Only a
        // program run the status line shows is reported; a test with nothing in it is no news.
        FinishRun(RunEnd::Aborted, m_watching);
        return false;
    }
    switch (source) {
    case Source::Command:
        SendMovement(QStringLiteral("测试命令的帧"));
        break;
    case Source::Group:
        SendMovement(QStringLiteral("测试高级命令的帧"));
        break;
    case Source::Program:
        SendMovement(QStringLiteral("第 %1 组的帧").arg(m_program.runIndex + 1));
        break;
    }
    return true;
}

void CDriveController::TestCommand()
{
    Guarded([this] { StartFromList(m_single, Source::Command); });
}

void CDriveController::TestGroup()
{
    Guarded([this] { StartFromList(m_group, Source::Group); });
}

bool CDriveController::Execute()
{
    bool started = false;
    Guarded([&] {
        if (!StartFromList(m_program, Source::Program))
            return;
        started = true;
        m_watching = true;
        WatchFrame(m_lastMovement);
        SetExecuteEnabled(false);
        SetRunStatus(m_program.RunStatus());
        Q_EMIT RunStarted(m_program.Record());
        Q_EMIT GroupSent(m_program.runIndex, FrameDurationMs(m_lastMovement));
    });
    return started;
}

void CDriveController::InterfaceTest()
{
    Guarded([this] {
        RestartPort();
        m_single.LoadInterfaceTest();
        if (m_single.BuildFrame(m_frame))
            SendMovement(QStringLiteral("接口测试帧"));
        else
            m_comm.SetPortOpen(false);
    });
}

void CDriveController::Repeat()
{
    Guarded([this] {
        RestartPort();
        m_frame = RepeatFrame();
        SendFrame(QStringLiteral("再次执行帧"));
        // The car carries out its last frame again before it answers.
        if (m_watching && m_program.Running())
            WatchFrame(m_lastMovement);
    });
}

void CDriveController::Abort()
{
    // The run is over whether or not the abort frame can go out: stop first, then tell the car.
    StopRun(RunEnd::Aborted);
    Guarded([this] {
        m_frame = AbortFrame();
        SendFrame(QStringLiteral("中止帧"));  // on the port as it is: an abort never reopens it
    });
}

void CDriveController::SelectPort(short port)
{
    m_port = port;
    Guarded([this] {
        if (m_comm.GetPortOpen())
            m_comm.SetPortOpen(false);
        m_comm.SetCommPort(m_port);
        if (!m_comm.GetPortOpen())
            m_comm.SetPortOpen(true);
        m_comm.SetPortOpen(false);
    });
}

void CDriveController::OnCommEvent()
{
    Guarded([this] {
        const short event = m_comm.GetCommEvent();
        if (event == kCommEvDeviceGone) {
            OnDeviceGone();
            return;
        }
        const bool acknowledged = m_rx.Receive(event, [this] {
            ByteArray bytes = m_comm.GetInput();
            if (m_log)
                m_log->Received(bytes);
            return bytes;
        });
        if (acknowledged)
            OnStepAcknowledged();
    });
}

void CDriveController::OnDeviceGone()
{
    // The serial control has closed the port already.
    const bool wasRunning = m_program.Running();
    StopRun(RunEnd::DeviceLost);
    const short port = m_comm.GetCommPort();
    Q_EMIT Failure(CommError::Reason::DeviceGone,
                   QStringLiteral("串口 COM%1（%2）已断开%3。请检查连接后重新执行。")
                       .arg(port)
                       .arg(ShownDevice(m_comm.GetDevice()))
                       .arg(wasRunning ? QStringLiteral("，运行已停止") : QString()));
}

void CDriveController::OnStepAcknowledged()
{
    if (!m_program.Running())
        return;  // nothing in flight: an answer to an abort, a repeat or an interface test
    m_clock->CancelWake();
    const int acknowledged = m_program.runIndex;
    m_program.PrepareRun();
    if (!m_program.BuildFrame(m_frame)) {
        if (m_watching)
            Q_EMIT Acknowledged(acknowledged);
        FinishRun(RunEnd::Completed);
        return;
    }
    // The next group goes to the line before anyone is told.
    SendMovement(QStringLiteral("第 %1 组的帧").arg(m_program.runIndex + 1));
    if (!m_watching)
        return;
    Q_EMIT Acknowledged(acknowledged);
    SetRunStatus(m_program.RunStatus());
    Q_EMIT GroupSent(m_program.runIndex, FrameDurationMs(m_lastMovement));
}

void CDriveController::WatchFrame(const ByteArray& frame)
{
    m_dueAt = m_clock->NowMs() + AckDueMs(frame);
    m_clock->WakeAt(m_dueAt + 1000, [this] { OnWaitTick(); });
}

void CDriveController::OnWaitTick()
{
    if (!m_watching || !m_program.Running())
        return;
    const qint64 late = (m_clock->NowMs() - m_dueAt) / 1000;
    if (late >= 1) {
        Q_EMIT AckOverdue(m_program.runIndex, static_cast<int>(late));
        if (late >= kStallSeconds)
            SetRunStatus(Gbk(QStringLiteral("第 %1 项：等待小车应答，已超时 %2 秒")
                                 .arg(m_program.runIndex + 1)
                                 .arg(late)));
    }
    m_clock->WakeAt(m_dueAt + (late + 1) * 1000, [this] { OnWaitTick(); });
}

void CDriveController::StopRun(RunEnd why, bool tell)
{
    const bool wasRunning = m_program.Running();
    const bool watched = std::exchange(m_watching, false);
    m_clock->CancelWake();
    // An idle console sends nothing on a stray acknowledgement, and the next 执行 starts afresh.
    m_program.EndRun();
    SetExecuteEnabled(true);
    if (watched || (tell && wasRunning)) {
        switch (why) {
        case RunEnd::Completed:
            // A test alone leaves the line as it was; a program run says it is over.
            if (watched)
                SetRunStatus(Gbk(QStringLiteral("执行完毕")));
            break;
        case RunEnd::Aborted:
            SetRunStatus(Gbk(QStringLiteral("已中止")));
            break;
        case RunEnd::DeviceLost:
            SetRunStatus(Gbk(QStringLiteral("已断开，运行已停止")));
            break;
        case RunEnd::Failed:
            SetRunStatus(Gbk(QStringLiteral("串口出错，运行已停止")));
            break;
        }
    }
    if (watched)
        Q_EMIT RunEnded(why);
}

void CDriveController::FinishRun(RunEnd why, bool tell)
{
    StopRun(why, tell);
    m_comm.SetPortOpen(false);
}

void CDriveController::SetExecuteEnabled(bool enabled)
{
    if (m_executeEnabled == enabled)
        return;
    m_executeEnabled = enabled;
    Q_EMIT ExecuteEnabledChanged(enabled);
}

void CDriveController::SetRunStatus(const GbkString& line)
{
    m_runStatus = line;
    Q_EMIT RunStatusChanged(line);
}
