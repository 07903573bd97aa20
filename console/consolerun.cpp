// Driving the car from the console: the buttons forward to the drive controller, and the
// window shows what it reports.
#include "consoledlg.h"

#include "gbktext.h"
#include "res/resource.h"
#include "seams.h"

void CConsoleDlg::ShowDrive()
{
    QObject::connect(&m_drive, &CDriveController::ExecuteEnabledChanged, this,
                     [this](bool enabled) { GetDlgItem(IDC_EXECUTE).EnableWindow(enabled); });
    // Only the status line: a typed name must not be put back by a line that merely changed.
    QObject::connect(&m_drive, &CDriveController::RunStatusChanged, this, [this](const GbkString& line) {
        m_strRunStatus = line;
        GetDlgItem(IDC_RUN_STATUS).SetWindowText(FromGbk(line));
    });
    // Each group that goes out refreshes every field from its member, as a button does.
    QObject::connect(&m_drive, &CDriveController::GroupSent, this, [this] { UpdateData(false); });
    QObject::connect(&m_drive, &CDriveController::Failure, this,
                     [this](CommError::Reason, const QString& message) {
                         ++m_driveFailures;
                         ShowMessage(message, this);
                     });
    QObject::connect(&m_drive, &CDriveController::ActionRefused, this,
                     [this](const QString& message) { ShowMessage(message, this); });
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
    const int failuresBefore = m_driveFailures;
    m_drive.TestCommand();
    // A port the control refused ends the action there: its message is the one the operator sees.
    if (m_driveFailures == failuresBefore)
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
    m_drive.Execute();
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
