// Driving the car from the console: tests, runs, abort, repeat, the interface test, the
// choice of port and the car's acknowledgements.
#include "consoledlg.h"

#include "link/frame.h"
#include "res/resource.h"
#include "seams.h"

namespace {

const QString kLineSettings = QStringLiteral("19200,N,8,1");

}  // namespace

template <class Action>
void CConsoleDlg::Guarded(Action action)
{
    try {
        action();
    } catch (const CommError& e) {
        ShowMessage(e.Message(), this);
    }
}

bool CConsoleDlg::OpenPort()
{
    UpdateData(true);
    m_comm.SetCommPort(static_cast<short>(m_portList.GetCurSel() + 1));  // no choice: 0, refused
    if (!m_comm.GetPortOpen())
        m_comm.SetPortOpen(true);
    m_comm.SetSettings(kLineSettings);
    m_comm.SetRThreshold(1);
    m_comm.SetRTSEnable(true);
    m_comm.SetInputMode(1);
    m_comm.SetInputLen(0);
    m_comm.GetInput();  // whatever the car said before this action is not an answer to it
    return true;
}

void CConsoleDlg::RestartPort()
{
    if (m_comm.GetPortOpen())
        m_comm.SetPortOpen(false);
    OpenPort();
}

void CConsoleDlg::SendFrame()
{
    m_comm.SetOutput(m_frame);
    m_frame.clear();
}

void CConsoleDlg::StopRun()
{
    // An idle console sends nothing on a stray acknowledgement, and the next 执行 starts afresh.
    m_programList.EndRun();
    GetDlgItem(IDC_EXECUTE).EnableWindow(true);
}

void CConsoleDlg::FinishRun()
{
    StopRun();
    m_comm.SetPortOpen(false);
}

bool CConsoleDlg::StartFromList(CCommandList& list)
{
    RestartPort();
    list.PrepareRun();
    if (list.BuildFrame(m_frame)) {
        SendFrame();
        return true;
    }
    FinishRun();
    return false;
}

void CConsoleDlg::OnTestCommand()
{
    Guarded([this] { StartFromList(m_singleCommand); });
}

void CConsoleDlg::OnTestGroup()
{
    Guarded([this] { StartFromList(m_groupList); });
}

void CConsoleDlg::OnExecute()
{
    Guarded([this] {
        if (StartFromList(m_programList)) {
            Q_EMIT RunStarted();
            Q_EMIT GroupSent(m_programList.runIndex);
            GetDlgItem(IDC_EXECUTE).EnableWindow(false);
            m_strRunStatus = m_programList.RunStatus();
            UpdateData(false);
        }
    });
}

void CConsoleDlg::OnInterfaceTest()
{
    Guarded([this] {
        RestartPort();
        m_singleCommand.LoadInterfaceTest();
        if (m_singleCommand.BuildFrame(m_frame))
            SendFrame();
        else
            m_comm.SetPortOpen(false);
    });
}

void CConsoleDlg::OnRepeat()
{
    Guarded([this] {
        RestartPort();
        m_frame = RepeatFrame();
        SendFrame();
    });
}

void CConsoleDlg::OnAbort()
{
    // The run is over whether or not the abort frame can go out: stop first, then tell the car.
    StopRun();
    Q_EMIT RunEnded(car::RunProgress::State::Aborted);
    Guarded([this] {
        m_frame = AbortFrame();
        SendFrame();  // on the port as it is: an abort never reopens it
    });
}

void CConsoleDlg::OnSelectPort()
{
    Guarded([this] {
        if (m_comm.GetPortOpen())
            m_comm.SetPortOpen(false);
        m_comm.SetCommPort(static_cast<short>(m_portList.GetCurSel() + 1));
        if (!m_comm.GetPortOpen())
            m_comm.SetPortOpen(true);
        m_comm.SetPortOpen(false);
    });
}

void CConsoleDlg::OnCommEvent()
{
    Guarded([this] {
        const short event = m_comm.GetCommEvent();
        if (event == kCommEvDeviceGone) {
            // The serial control has closed the port already.
            const bool wasRunning = m_programList.Running();
            StopRun();
            Q_EMIT RunEnded(car::RunProgress::State::DeviceLost);
            const short port = m_comm.GetCommPort();
            ShowMessage(QStringLiteral("串口 COM%1（%2）已断开%3。请检查连接后重新执行。")
                            .arg(port)
                            .arg(DeviceForPort(port))
                            .arg(wasRunning ? QStringLiteral("，运行已停止") : QString()),
                        this);
            return;
        }
        if (m_rx.Receive(event, [this] { return m_comm.GetInput(); }))
            OnStepAcknowledged();
    });
}

void CConsoleDlg::OnStepAcknowledged()
{
    if (!m_programList.Running())
        return;  // nothing in flight: an answer to an abort, a repeat or an interface test
    Q_EMIT GroupAcknowledged();
    m_programList.PrepareRun();
    if (m_programList.BuildFrame(m_frame)) {
        SendFrame();
        Q_EMIT GroupSent(m_programList.runIndex);
        m_strRunStatus = m_programList.RunStatus();
        UpdateData(false);
    } else {
        FinishRun();
        Q_EMIT RunEnded(car::RunProgress::State::Finished);
    }
}
