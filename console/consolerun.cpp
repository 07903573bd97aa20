// Driving the car from the console: the buttons forward to the drive controller, and the
// window shows the snapshot it reports.
#include "calibrationwindow.h"
#include "consoledlg.h"

#include <QDir>

#include <utility>

#include "carchoice.h"
#include "link/portsettings.h"
#include "link/porttexts.h"
#include "overview.h"
#include "planwindow.h"
#include "res/resource.h"
#include "routepreview.h"
#include "script/gbktext.h"
#include "seams.h"

void CConsoleDlg::ConnectDrive()
{
    QObject::connect(&m_drive, &CDriveController::SnapshotChanged, this, &CConsoleDlg::ShowRun);
    // The preview follows each group that goes out, as a refresh of the fields would make it.
    QObject::connect(&m_drive, &CDriveController::GroupSent, this, [this] {
        if (m_routePreview)
            m_routePreview->Refresh();
    });
    QObject::connect(
        &m_drive, &CDriveController::Failure, this, [this](CommError::Reason reason, const QString& message) {
            // A COM number with no device: where the window lets the operator give it one, unless
            // the environment gave it this one, which no setting of the window overrides.
            if (reason != CommError::Reason::NoSuchDevice) {
                ShowMessage(message, this);
                return;
            }
            const short port = m_drive.Port();
            ShowMessage(
                message + NoDeviceHint(port, {QStringLiteral("COM%1 ").arg(port),
                                              QStringLiteral("，它优先于窗口菜单的“串口设置…”："
                                                             "请改正这个变量，再重新启动控制台。"),
                                              QStringLiteral("也可以在窗口菜单的“串口设置…”（Ctrl+Shift+P）"
                                                             "中为 COM%1 选择设备。打开窗口菜单：%2。")
                                                  .arg(port)
                                                  .arg(QString::fromUtf8(kWindowMenuWays))}),
                this);
        });
    QObject::connect(&m_drive, &CDriveController::ActionRefused, this,
                     [this](const QString& message) { ShowMessage(message, this); });
}

void CConsoleDlg::ShowRun(const DriveSnapshot& run)
{
    // Only what the run changed: a name being typed into 名称 or 文件名 stays as typed.
    GetDlgItem(IDC_EXECUTE).EnableWindow(run.executeEnabled);
    if (m_strRunStatus != run.runLine) {
        m_strRunStatus = run.runLine;
        GetDlgItem(IDC_RUN_STATUS).SetWindowText(FromGbk(run.runLine));
    }
    // How late the run's last answer came, where the field has no room for it: its tooltip.
    if (QWidget* line = GetDlgItem(IDC_RUN_STATUS).Widget())
        line->setToolTip(run.answerLateMs ? drivewords::AnswerDelayWords(*run.answerLateMs) : QString());
}

void CConsoleDlg::ReadPortChoice()
{
    UpdateData(true);
    m_drive.SetPort(static_cast<short>(m_portList.GetCurSel() + 1));  // no choice: 0, refused
}

void CConsoleDlg::OnTestCommand()
{
    ReadPortChoice();
    m_drive.TestCommand();  // a command that is none to send: ActionRefused says so
}

void CConsoleDlg::OnTestGroup()
{
    ReadPortChoice();
    m_drive.TestGroup();
}

void CConsoleDlg::OnExecute()
{
    ReadPortChoice();
    int first = 0;
    // The line was lost mid-run and the program is as it was: the operator says where to go on.
    if (const std::optional<int> lost = m_drive.ResumePoint()) {
        const int resume = 0;
        const int restart = 1;
        const int cancel = 2;
        const int n = *lost + 1;
        const int chosen =
            AskQuestion(QStringLiteral("上次运行在第 %1 项中断。从第 %1 项继续吗？").arg(n),
                        {QStringLiteral("继续"), QStringLiteral("从头执行"), QStringLiteral("取消")}, resume,
                        this, cancel);
        if (chosen == cancel)
            return;
        first = chosen == restart ? 0 : *lost;
    }
    if (m_drive.Execute(first) == DriveResult::Sent)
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

void CConsoleDlg::OnLinkCheck()
{
    // The run line is where the answer shows: where the operator looks for what the car did,
    // beside the window rather than in front of it, and it says that the check waits meanwhile.
    ReadPortChoice();
    m_drive.Check();
}

void CConsoleDlg::OnAbort()
{
    // While a class of cars is open, every car of it stops as well, each car's abort posted to
    // its own thread before the console's own is written here.
    if (m_fleet) {
        m_fleet->StopAll();
        // With no port chosen the console drives no car of its own: nothing to stop, and no
        // refusal to show over the class's stop.
        if (m_drive.Port() == 0)
            return;
    }
    // The calibration hears of it first, while its run is still on the car: that run is cut short.
    if (m_calibration)
        m_calibration->CarStopped();
    m_drive.Abort();
}

void CConsoleDlg::OnSelectPort()
{
    // Refused while the car may still carry out what was sent on the port in use: the list
    // shows that port again, and the controller says why.
    const short port = static_cast<short>(m_portList.GetCurSel() + 1);
    if (!m_drive.SelectPort(port))
        m_portList.SetCurSel(m_drive.Port() - 1);
    else if (port >= kFirstPort && port <= kLastPort)
        SaveLastPort(CurrentPortMap()[port - kFirstPort]);  // chosen again at the next start
    UseCarOfPort();
}

void CConsoleDlg::ChooseLastPort()
{
    // Nothing to list the ports for when nothing was chosen before.
    const std::optional<LastPort> last = LoadLastPort();
    if (!last)
        return;
    const PortMap now = CurrentPortMap();
    const PortAtStart chosen = ChoosePortAtStart(last, now, DevicePresent);
    if (chosen.port > 0 && m_drive.SelectPort(static_cast<short>(chosen.port))) {
        m_portList.SetCurSel(chosen.port - 1);
        SaveLastPort(now[chosen.port - kFirstPort]);  // the number it has now
        UseCarOfPort();
    }
    if (!chosen.note.isEmpty()) {
        m_strRunStatus = ToGbk(chosen.note);
        GetDlgItem(IDC_RUN_STATUS).SetWindowText(chosen.note);
    }
}

namespace {

// The device the chosen port opens, as the port map names it now; empty when none is chosen.
QString ChosenDevice(short port)
{
    return port >= kFirstPort && port <= kLastPort ? CurrentPortMap()[port - kFirstPort].device : QString();
}

}  // namespace

void CConsoleDlg::UseCarOfPort()
{
    const QString file = RememberedCarFile(ChosenDevice(m_drive.Port()));
    profile::CarProfile car;
    QString error;
    if (ReadCarFile(file, &car, &error)) {
        m_car = std::move(car);
        m_carFile = file;
    } else {
        // A profile changed or gone since: the built-in car, and the run line says why.
        m_car = profile::BuiltIn();
        m_carFile.clear();
        const QString note = QStringLiteral("车型文件读不出，按内置车型计算：") + error;
        m_strRunStatus = ToGbk(note);
        GetDlgItem(IDC_RUN_STATUS).SetWindowText(note);
    }
    ShowCar();
}

void CConsoleDlg::OnCarProfile()
{
    ReadPortChoice();
    const QString device = ChosenDevice(m_drive.Port());
    if (device.isEmpty()) {
        ShowMessage(QStringLiteral("请先在串口列表中选择小车所在的串口：车型跟着串口保存。"), this);
        return;
    }
    // A profile chosen elsewhere does not move where the console keeps its groups and programs.
    const QString here = QDir::currentPath();
    CFileDialog dialog(true, QStringLiteral("txt"), QString(), kOfnHideReadOnly | kOfnFileMustExist,
                       QStringLiteral("车型文件(*.txt)|*.txt|所有文件(*.*)|*.*||"), this);
    const int result = dialog.DoModal();
    QDir::setCurrent(here);
    if (result != IDOK)
        return;
    const QString file = QDir(here).absoluteFilePath(dialog.GetPathName());
    profile::CarProfile car;
    QString error;
    if (!ReadCarFile(file, &car, &error)) {
        ShowMessage(
            QStringLiteral("没有换车型，仍按“%1”计算。\n%2").arg(QString::fromStdString(m_car.name), error),
            this);
        return;
    }
    TakeCar(device, file, std::move(car));
}

void CConsoleDlg::TakeCar(const QString& device, const QString& file, profile::CarProfile car)
{
    RememberCarFile(device, file);
    if (device != ChosenDevice(m_drive.Port()))
        return;
    m_car = std::move(car);
    m_carFile = file;
    ShowCar();
}

QString CConsoleDlg::DeviceOfChosenPort() const
{
    return ChosenDevice(m_drive.Port());
}

void CConsoleDlg::ShowCar()
{
    setWindowTitle(m_carFile.isEmpty()
                       ? m_baseTitle
                       : m_baseTitle + QStringLiteral(" — 车型：") + QString::fromStdString(m_car.name));
    if (m_routePreview)
        m_routePreview->SetCar(m_car);
    if (m_overview)
        m_overview->SetCar(m_car);
    if (m_calibration)
        m_calibration->SetStart(m_car);
    if (m_planWindow)
        m_planWindow->SetCar(m_car);
}
