// The route preview: a window beside the console that draws, to scale, the route the
// program would make the car drive (the working group's while the program is empty),
// follows every change of them at once, and during a run shows which group is out and
// where the car should be by now.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

#include "link/drivecontroller.h"
#include "profile/carprofile.h"
#include "route/groups.h"
#include "route/runprogress.h"
#include "script/commandlist.h"

class QLabel;
class QProgressBar;

// How far off the end of a route with `band` may be on `car` ("终点误差约 ±12 厘米"), or that the
// car's spread is not known (the built-in car, a profile typed in by hand): the route preview's
// and the route planner's words.
QString EndErrorWords(const profile::CarProfile& car, const route::ErrorBand& band);

class CRoutePreview : public QWidget {
    Q_OBJECT
public:
    // The run's car moves by `clock`, the drive controller's, so it keeps time with the run.
    CRoutePreview(const CProgramList& program, const CGroupList& group, const CDriveClock& clock,
                  QWidget* parent);

    // The car the route is driven by (the built-in car until this is called); redraws.
    void SetCar(const profile::CarProfile& car);
    // Reads the program (or the working group) again and redraws if it changed.
    void Refresh();
    // Puts the window beside `console` by the console's placement rule (console/placement.h):
    // where the screen has room, covering neither the car's window nor `keep` (the console's
    // part that must stay in view, on the screen) nor the console's other windows.
    void PlaceBeside(const QWidget& console, const QRect& keep);

    // A program run as the drive controller reports it. Until it ends, the route drawn is the
    // run's own `program`, whatever is edited meanwhile.
    void OnRunStarted(const ProgramRecord& program);
    void OnGroupSent(int index);
    void OnAcknowledged(int index);
    void OnRunEnded(RunEnd why);

    // What the window shows.
    QString Caption() const;
    QStringList Legend() const;
    QString Totals() const;
    // Each group's own figures on the car, a line each: "1 左转弯：2.6 秒，1.00 米，停在
    // (0.0, 100.0) 厘米，朝向 90.0 度"; the totals label's tooltip.
    QStringList GroupFigures() const;
    QString RunText() const;
    // How far off the end may be on this car ("终点误差约 ±12 厘米"), or that the car's spread
    // is not known (the built-in car, a profile typed in by hand).
    QString ErrorText() const;
    route::Pose EstimatedPose() const;
    int Highlighted() const;  // the number of the group that stands out, 0 for none
    // The group (number, 0 for none) that stands out while no run is shown: the one chosen
    // in the program overview.
    void SetChosen(int number);
    double ElapsedMs() const;
    const route::Route& GetRoute() const { return m_route; }
    route::RunProgress::State RunState() const { return m_run.GetState(); }

    // Writes the drawing to `path`: SVG when it ends in .svg, PNG when in .png. The reason
    // when it cannot.
    bool SaveImage(const QString& path, QString* error) const;

private:
    class Canvas;

    void ShowRun();
    // Drives the groups read last by the car, and shows the totals.
    void Drive();
    // How far off the car may be along the route on this car; empty when its spread is unknown.
    void OnSave();

    const CProgramList& m_program;
    const CGroupList& m_group;
    // The program (its header and the groups in use) and the working group as Refresh last
    // read them; null before the first.
    struct Read {
        ProgramRecord program;
        GroupRecord group;
    };
    std::unique_ptr<Read> m_read;
    std::unique_ptr<ProgramRecord> m_runProgram;  // the run's own copy while one is shown
    std::vector<route::RouteGroup> m_groups;
    QString m_title;
    profile::CarProfile m_car = profile::BuiltIn();
    route::Route m_route;
    QLabel* m_error;
    route::RunProgress m_run;
    int m_chosen = 0;
    QTimer m_animation;
    Canvas* m_canvas;
    QLabel* m_totals;
    QProgressBar* m_progress;
    QLabel* m_runText;
};
