// The class of cars beside the console: the fleet (one drive controller per car, each in a
// thread of its own) made when the 车队 window first opens, its window fed the fleet's states,
// and the stop that reaches every car: 全部中止, the stop key, and the console's exit.
#include "consoledlg.h"

#include <QAction>

#include "fleet/fleet.h"
#include "fleetwindow.h"
#include "link/driveclock.h"
#include "plan/plan.h"
#include "planwindow.h"
#include "route/groups.h"

fleet::CFleet* CConsoleDlg::Fleet() const
{
    return m_fleet.get();
}

CFleetWindow* CConsoleDlg::FleetWindow() const
{
    return m_fleetWindow;
}

void CConsoleDlg::OnFleetWindow()
{
    if (!m_fleetWindow) {
        if (!m_fleet) {
            m_fleet = std::make_unique<fleet::CFleet>(fleet::Threads::OwnThreads, m_fleetParts);
            // From now on the stop key stops every car of the class too, and the menu says so.
            if (QAction* stop = WindowMenuAction("stop"))
                stop->setText(QStringLiteral("全部中止"));
        }
        fleet::CFleet* f = m_fleet.get();
        CFleetWindow::Requests requests;
        requests.addCar = [f](const fleet::CarEntry& entry) { return f->AddCar(entry); };
        requests.removeCar = [f](fleet::CarId car) { f->RemoveCar(car); };
        requests.rename = [f](fleet::CarId car, const QString& name) { f->Rename(car, name); };
        requests.setPort = [f](fleet::CarId car, const QString& port) { f->SetPort(car, port); };
        requests.stopAllOnLoss = [f](bool on) { f->SetStopAllOnLoss(on); };
        requests.identify = [f](fleet::CarId car) { f->Identify(car); };
        requests.prepareStart = [f](const std::vector<fleet::CarStart>& cars) { f->PrepareStart(cars); };
        requests.go = [f] { f->Go(); };
        requests.cancelStart = [f] { f->CancelStart(); };
        requests.checkAll = [f] { f->CheckAll(); };
        // The window's 全部中止 is the stop key's: the console's own car stops with the class.
        requests.stopAll = [this] { OnAbort(); };
        // Each car runs its own copy of the program as it is when 全部执行 is pressed; a program
        // that 路线规划 made from its plan is made again for each car's own profile.
        const auto program = [this](const profile::CarProfile& car) {
            auto own = std::make_shared<ProgramRecord>(m_programList.Record());
            if (m_planWindow)
                if (const auto compiled =
                        plan::CompiledForCar(m_planWindow->Plan(), m_car, route::RouteGroupsOf(*own), car))
                    plan::ToProgram(*compiled, *own);
            return std::shared_ptr<const ProgramRecord>(std::move(own));
        };
        m_fleetWindow =
            new CFleetWindow(std::move(requests), program, std::make_unique<CSteadyClock>(), this);
        QObject::connect(f, &fleet::CFleet::CarChanged, m_fleetWindow, &CFleetWindow::OnCarChanged);
        QObject::connect(f, &fleet::CFleet::StartPrepared, m_fleetWindow, &CFleetWindow::OnStartPrepared);
        QObject::connect(f, &fleet::CFleet::Identified, m_fleetWindow, &CFleetWindow::OnIdentified);
        QObject::connect(f, &fleet::CFleet::ActionRefused, m_fleetWindow, &CFleetWindow::OnActionRefused);
        m_fleetWindow->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_fleetWindow->show();
    m_fleetWindow->raise();
    m_fleetWindow->activateWindow();
}

bool CConsoleDlg::OpenRoster(const QString& path)
{
    OnFleetWindow();
    return m_fleetWindow->OpenRoster(path);
}

bool CConsoleDlg::FleetRunning() const
{
    if (!m_fleet)
        return false;
    for (const fleet::CarId car : m_fleet->Cars())
        if (m_fleet->State(car).drive.phase == DrivePhase::Running)
            return true;
    return false;
}
