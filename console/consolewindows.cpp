// The windows beside the console, not modal: the route preview, 驾驶 and the program overview,
// each opened once and brought forward after, and kept showing the group and the program as
// they are.
#include "consoledlg.h"
#include "helpwindow.h"

#include "calibrationwindow.h"
#include "carchoice.h"
#include "drivewindow.h"
#include "fleetwindow.h"
#include "overview.h"
#include "planwindow.h"
#include "res/resource.h"
#include "routepreview.h"
#include "seams.h"

void CConsoleDlg::RefreshBeside()
{
    if (m_routePreview)
        m_routePreview->Refresh();
    if (m_overview)
        m_overview->Refresh();
    if (m_planWindow)
        m_planWindow->Refresh();
    if (m_fleetWindow)
        m_fleetWindow->RefreshRoutes();
    ShowChosenGroup();
}

CRoutePreview* CConsoleDlg::RoutePreview() const
{
    return m_routePreview;
}

void CConsoleDlg::OnRoutePreview()
{
    if (!m_routePreview) {
        m_routePreview = new CRoutePreview(m_programList, m_groupList, m_drive.Clock(), this);
        m_routePreview->SetCar(m_car);
        QObject::connect(&m_drive, &CDriveController::RunStarted, m_routePreview,
                         &CRoutePreview::OnRunStarted);
        QObject::connect(&m_drive, &CDriveController::GroupSent, m_routePreview, &CRoutePreview::OnGroupSent);
        QObject::connect(&m_drive, &CDriveController::Acknowledged, m_routePreview,
                         &CRoutePreview::OnAcknowledged);
        QObject::connect(&m_drive, &CDriveController::RunEnded, m_routePreview, &CRoutePreview::OnRunEnded);
        // Opened during a program run, it follows from the group in flight on.
        if (const DriveSnapshot& run = m_drive.Snapshot(); run.phase == DrivePhase::Running) {
            m_routePreview->OnRunStarted(m_drive.RunProgram());
            m_routePreview->OnGroupSent(run.group);
        }
        m_routePreview->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_routePreview->show();
    m_routePreview->raise();
}

CDriveWindow* CConsoleDlg::DriveWindow() const
{
    return m_driveWindow;
}

void CConsoleDlg::OnDriveWindow()
{
    if (!m_driveWindow) {
        const auto insert = [this](const std::vector<GroupRecord>& groups) {
            // One undoable step: 撤销 takes the whole recording back out.
            if (m_editor.InsertGroupsAfterCurrent(
                    groups, QStringLiteral("插入录制的 %1 组").arg(groups.size())) != EditResult::Done)
                return GbkString();
            return m_strProgramStatus;
        };
        m_driveWindow = new CDriveWindow(m_drive, m_drive.Clock(), m_programList, insert, this);
        m_driveWindow->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_driveWindow->show();
    m_driveWindow->raise();
    m_driveWindow->activateWindow();
}

COverview* CConsoleDlg::Overview() const
{
    return m_overview;
}

void CConsoleDlg::OnOverview()
{
    if (!m_overview) {
        m_overview = new COverview(m_editor, this);
        m_overview->SetCar(m_car);
        QObject::connect(m_overview, &COverview::VisibilityChanged, this, &CConsoleDlg::ShowChosenGroup);
        m_overview->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_overview->show();
    m_overview->raise();
    m_overview->activateWindow();
    ShowChosenGroup();
}

CCalibrationWindow* CConsoleDlg::Calibration() const
{
    return m_calibration;
}

void CConsoleDlg::OnCalibration()
{
    if (!m_calibration) {
        // Each run is the console's own 测试: the command composed as the pad composes it, on
        // the chosen port, through the drive controller like every other.
        const auto test = [this](std::uint16_t code, std::uint16_t ms) {
            ReadPortChoice();
            m_strCommand = m_singleCommand.Compose(code, ms);
            UpdateData(false);
            const bool sent = m_drive.TestCommand() == DriveResult::Sent;
            if (sent)
                m_calibratedDevice = DeviceOfChosenPort();
            return sent;
        };
        // It starts from the port's car; the car it saves becomes the car of the port it measured
        // (of the port chosen now, when it has driven nothing).
        m_calibratedDevice.clear();
        m_calibration = new CCalibrationWindow(
            m_car, test, [this] { OnAbort(); }, this);
        QObject::connect(&m_drive, &CDriveController::SnapshotChanged, m_calibration,
                         &CCalibrationWindow::OnSnapshot);
        QObject::connect(m_calibration, &CCalibrationWindow::Saved, this, [this](const QString& path) {
            // The car as the file reads: what the next start reads for the port too.
            profile::CarProfile car;
            QString error;
            if (ReadCarFile(path, &car, &error))
                TakeCar(m_calibratedDevice.isEmpty() ? DeviceOfChosenPort() : m_calibratedDevice, path,
                        std::move(car));
            else
                ShowMessage(error, this);
        });
        m_calibration->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_calibration->show();
    m_calibration->raise();
    m_calibration->activateWindow();
}

CPlanWindow* CConsoleDlg::PlanWindow() const
{
    return m_planWindow;
}

void CConsoleDlg::OnPlanWindow()
{
    if (!m_planWindow) {
        const auto take = [this](const ProgramRecord& program, bool join) {
            UpdateData(true);  // a group name being typed stays as typed
            const QString step = QStringLiteral("路线规划生成的程序");
            if (join) {
                const std::vector<GroupRecord> groups(program.slots, program.slots + UsedSlots(program));
                const EditResult done =
                    m_editor.InsertGroups(static_cast<int>(UsedSlots(m_programList.Record())), groups, step);
                if (done != EditResult::Done)
                    return EditRefusalWords(done);
            } else {
                m_strProgramStatus = m_editor.Record(step, CScriptEditor::ProgramPart, [&] {
                    m_programList.Replace(program, 0, /*withUnsavedEdits=*/true);
                    return m_programList.Current();
                });
                m_strProgramName = FieldText(program.header.name);
            }
            UpdateData(false);
            return QString();
        };
        m_planWindow = new CPlanWindow(m_programList, take, this);
        m_planWindow->SetCar(m_car);
        m_planWindow->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_planWindow->show();
    m_planWindow->raise();
    m_planWindow->activateWindow();
}

QRect CConsoleDlg::ProgramPaneOnScreen() const
{
    // The 控制程序 pane is the group box around 执行.
    const QWidget* execute = Control(IDC_EXECUTE);
    for (const DialogControl& c : Controls()) {
        if (c.tpl->kind == res::ControlKind::GroupBox && execute &&
            c.widget->geometry().contains(execute->geometry()))
            return QRect(c.widget->mapToGlobal(QPoint(0, 0)), c.widget->size());
    }
    return frameGeometry();
}

void CConsoleDlg::ShowChosenGroup()
{
    if (m_routePreview)
        m_routePreview->SetChosen(m_overview && m_overview->isVisible() ? m_programList.Cursor() + 1 : 0);
}

void CConsoleDlg::OnHelp()
{
    ShowHelp(*this, ProgramPaneOnScreen());
}
