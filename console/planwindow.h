// 路线规划: a window beside the console where the operator draws the route on the floor, in
// centimetres, and the car's own moves come out of it. A click on the floor adds a waypoint;
// every leg is drawn as the car of the port's profile drives it (plan/plan.h works that out:
// a turn in place then straight, or one arc), with its distance and time; waypoints are
// dragged, inserted, deleted, named and their legs marked 直行, 倒车 or 弧线, each change one
// step of the window's own undo stack. 生成程序 compiles the plan into the console's program
// (replaced or joined, one step of the console's undo stack) and shows its text beside it.
// The console's program is drawn on the same floor from the plan's start pose, and
// 从程序取路点 turns its groups back into waypoints where they are of that shape.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUndoStack>
#include <QWidget>

#include <functional>
#include <vector>

#include "plan/plan.h"
#include "profile/carprofile.h"
#include "route/groups.h"

class CProgramList;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTableWidget;
struct ProgramRecord;

class CPlanWindow : public QWidget {
    Q_OBJECT
public:
    // How 生成程序 hands the compiled program to the console: in place of its program, or
    // joined after its last group; one step of the console's undo stack. The words of a
    // refusal (the program would be too long), or empty when it was done.
    using TakeProgram = std::function<QString(const ProgramRecord& program, bool join)>;

    // `program`: the console's program, drawn on the floor from the plan's start pose.
    CPlanWindow(const CProgramList& program, TakeProgram take, QWidget* parent);
    ~CPlanWindow() override;

    // The car the legs are driven by (the built-in car until this is called); redraws.
    void SetCar(const profile::CarProfile& car);
    // The console's program changed (an edit, a load, an import): its route is drawn again.
    void Refresh();
    // Beside `console` by the console's placement rule (console/placement.h).
    void PlaceBeside(const QWidget& console, const QRect& keep);

    // The plan as it stands, and the window's own undo stack its changes are steps of.
    const plan::Plan& Plan() const { return m_plan; }
    QUndoStack& Stack() { return m_stack; }
    // Whether the plan was changed since it was last opened or saved (or drawn from nothing):
    // the console's exit asks first.
    bool Unsaved() const { return !m_stack.isClean(); }
    // The plan in place of the one shown, as one step named `text`; nothing when it is the same.
    void Change(const plan::Plan& plan, const QString& text);

    // The operator's edits, as the mouse, the keys and the buttons make them; each one step.
    void AddWaypoint(double xMm, double yMm);
    // A waypoint before waypoint `index`, halfway along the leg that reaches it.
    void InsertWaypoint(int index);
    void MoveWaypoint(int index, double xMm, double yMm);
    void DeleteWaypoint(int index);
    void SetMark(int index, plan::LegMark mark);
    // False (Refusal() says why) for a name a program's group cannot hold in GBK.
    bool SetName(int index, const QString& name);
    // The plan's name: the compiled program's. Refused likewise.
    bool SetPlanName(const QString& name);
    void SetStart(const route::Pose& start);
    void SetFloor(double widthMm, double depthMm);
    // 生成程序: compiles the plan under the car; asks whether the program replaces the
    // console's or joins it when the console has one. False when refused (Refusal() says why)
    // or when the operator did not go on.
    bool GenerateProgram();
    // 从程序取路点: the console's program's groups as the plan's waypoints, one step; false
    // (Refusal() says why) when a group is of another shape.
    bool WaypointsFromProgram();
    // The plan file: read whole or refused with its line and column; written as UTF-8 text.
    bool OpenPlan(const QString& path);
    bool SavePlan(const QString& path);
    // The picture of the real floor behind the plan, at first as wide as the floor.
    bool OpenPicture(const QString& path);
    // The picture's scale from two points on the floor as drawn now (millimetres) that lie
    // `distanceMm` apart on the real floor; one step.
    void ScalePicture(const QPointF& aMm, const QPointF& bMm, double distanceMm);

    // What the window shows.
    const std::vector<plan::PlannedLeg>& Legs() const { return m_legs; }
    // "1.20 米，2.6 秒" for leg `index`; a refused leg's words instead.
    QString LegText(int index) const;
    QString Totals() const;
    // How far off the end may be on this car, or that the car's spread is not known.
    QString ErrorText() const;
    // The end's error ellipse, at the plan's start pose (empty: none drawn).
    const route::ErrorBand& Band() const { return m_band; }
    // The compiled program's text, and why the last 生成程序 or 从程序取路点 was refused.
    QString ProgramTextShown() const;
    QString Refusal() const;
    // The console's program as the car drives it from the plan's start pose, one leg a group.
    const route::Route& ProgramRoute() const { return m_programRoute; }
    int Selected() const { return m_selected; }
    void Select(int index);

    // The floor as drawn: where a floor point (millimetres) is on the canvas, and back.
    QWidget* Canvas() const;
    QPointF OnCanvas(double xMm, double yMm) const;
    QPointF OnFloor(const QPointF& canvasPx) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class FloorCanvas;
    class PlanStep;
    friend class PlanStep;
    friend class FloorCanvas;

    // Puts `plan` in place without a step (undo, redo, a drag under way) and redraws.
    void Show(const plan::Plan& plan);
    // Works out the legs, totals and band again, and fills the fields from the plan.
    void Redraw();
    // Drives the console's program (as Refresh read it last) from the plan's start.
    void DriveProgram();
    void FillFields();
    // The fields beside the floor in a wide window (Horizontal), under it in a narrow one.
    static Qt::Orientation FieldsWay(const QSize& size);
    void OnOpen();
    void OnSave();
    void OnOpenPicture();
    void ShowRefusal(const QString& words);

    const CProgramList& m_program;
    TakeProgram m_take;
    plan::Plan m_plan;
    QString m_planFolder;  // where the plan file is: the picture's file is named from there
    QUndoStack m_stack;
    profile::CarProfile m_car = profile::BuiltIn();
    std::vector<plan::PlannedLeg> m_legs;
    std::vector<route::RouteGroup> m_legGroups;  // each leg's steps, as a program would hold them
    route::ErrorBand m_band;
    std::vector<route::RouteGroup> m_programGroups;
    route::Route m_programRoute;
    int m_selected = -1;
    QString m_refusal;

    QSplitter* m_split;
    QScrollArea* m_fields;
    FloorCanvas* m_canvas;
    QDoubleSpinBox* m_floorWidth;
    QDoubleSpinBox* m_floorDepth;
    QDoubleSpinBox* m_startX;
    QDoubleSpinBox* m_startY;
    QDoubleSpinBox* m_startHeading;
    QTableWidget* m_table;
    QLineEdit* m_planName;
    QLineEdit* m_name;
    QComboBox* m_mark;
    QPushButton* m_insert;
    QPushButton* m_delete;
    QDoubleSpinBox* m_pictureDistance;
    QPushButton* m_pictureScale;
    QCheckBox* m_showProgram;
    QLabel* m_totals;
    QLabel* m_error;
    QLabel* m_refusalLabel;
    QPlainTextEdit* m_programText;
};
