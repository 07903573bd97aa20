// Driving the car from the console: the buttons forward to the drive controller, and the
// window shows the snapshot it reports.
#include "consoledlg.h"

#include "gbktext.h"
#include "res/resource.h"
#include "routepreview.h"
#include "seams.h"

void CConsoleDlg::ShowDrive()
{
    QObject::connect(&m_drive, &CDriveController::SnapshotChanged, this, &CConsoleDlg::ShowRun);
    // The preview follows each group that goes out, as a refresh of the fields would make it.
    QObject::connect(&m_drive, &CDriveController::GroupSent, this, [this] {
        if (m_routePreview)
            m_routePreview->Refresh();
    });
    QObject::connect(&m_drive, &CDriveController::Failure, this,
                     [this](CommError::Reason, const QString& message) { ShowMessage(message, this); });
}

void CConsoleDlg::ShowRun(const DriveSnapshot& run)
{
    // Only what the run changed: a name being typed into 名称 or 文件名 stays as typed.
    GetDlgItem(IDC_EXECUTE).EnableWindow(run.executeEnabled);
    if (m_strRunStatus != run.runLine) {
        m_strRunStatus = run.runLine;
        GetDlgItem(IDC_RUN_STATUS).SetWindowText(FromGbk(run.runLine));
    }
}

void CConsoleDlg::ReadPortChoice()
{
    UpdateData(true);
    m_drive.SetPort(static_cast<short>(m_portList.GetCurSel() + 1));  // no choice: 0, refused
}

void CConsoleDlg::OnTestCommand()
{
    ReadPortChoice();
    const Refusal why = m_singleCommand.TestRefusal();
    // A port the control refused ends the action there: its message is the one the operator sees.
    if (m_drive.TestCommand() == DriveResult::NothingToSend)
        ShowRefusal(why);
}

void CConsoleDlg::OnTestGroup()
{
    ReadPortChoice();
    m_drive.TestGroup();
}

void CConsoleDlg::OnExecute()
{
    ReadPortChoice();
    if (m_drive.Execute() == DriveResult::Sent)
        UpdateData(false);
}

void CConsoleDlg::OnInterfaceTest()
{
    ReadPortChoice();
    m_drive.InterfaceTest();
}

void CConsoleDlg::OnRepeat()
{
    ReadPortChoice();
    m_drive.Repeat();
}

void CConsoleDlg::OnAbort()
{
    m_drive.Abort();
}

void CConsoleDlg::OnSelectPort()
{
    m_drive.SelectPort(static_cast<short>(m_portList.GetCurSel() + 1));
}
