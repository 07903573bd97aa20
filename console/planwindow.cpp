/*
 * Edits a driving plan (floor, start pose, waypoints, picture behind the floor) and turns it into
 * a program for the console. An edit copies m_plan, alters the copy and hands it to Change, which
 * pushes a PlanStep; the push runs redo, redo calls Show, and Show stores the plan and calls
 * Redraw, which plans the legs again and refills labels, fields and canvas. FloorCanvas reads the
 * window's m_plan, m_legs, m_band and m_selected directly when it paints, and sends mouse edits
 * back through the window's methods. The console's own program is drawn for comparison, and a
 * generated one leaves through the m_take callback.
 */
#include "planwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QUndoCommand>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include "placement.h"
#include "res/resource.h"
#include "route/legend.h"
#include "route/routefile.h"
#include "routepreview.h"
#include "script/commandlist.h"
#include "script/gbktext.h"
#include "seams.h"
#include "text/scripttext.h"

namespace {

// Labels and patterns alternate between single bars, and a double bar ends the list; several
// patterns for one label are joined by semicolons, as in the picture filter below.
constexpr char kPlanFilter[] = "路线文件(*.txt)|*.txt|所有文件(*.*)|*.*||";
constexpr char kPictureFilter[] =
    "图片(*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|所有文件(*.*)|*.*||";

// How near (pixels) the pointer must be to take a waypoint or the start rather than the floor.
constexpr double kHitPx = 9.0;
// The start's heading handle: this far ahead of the start ring (pixels).
constexpr double kHandlePx = 34.0;

// The words are UTF-8 bytes, so callers convert them with QString::fromUtf8. The switch has no
// default, which lets a compiler warn here when a mark is added; kMarks needs the new mark as
// well.
const char* MarkWord(plan::LegMark mark)
{
    switch (mark) {
    case plan::LegMark::Straight:
        return "直行";
    case plan::LegMark::Reverse:
        return "倒车";
    case plan::LegMark::Curve:
        return "弧线";
    }
    return "";
}

// The order is also the order of the items in the m_mark box: a chosen item's index is looked up
// here directly, and FillFields finds the index back from the mark. Items and array must stay in
// step.
constexpr plan::LegMark kMarks[] = {plan::LegMark::Straight, plan::LegMark::Reverse, plan::LegMark::Curve};

// Plan lengths are millimetres and the window shows centimetres: 1250 mm is handed on as 125.0.
QString Cm(double mm)
{
    return QString::fromStdString(route::OneDecimal(mm / 10.0));
}

// Works in whatever unit the two points share: canvas pixels for hit tests and leg lines, floor
// millimetres in ScalePicture.
double Distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The point halfway along `line`, by its length: where a leg's figures are written.
QPointF Halfway(const QPolygonF& line)
{
    // Two passes: the first adds up the whole length, the second walks half of it. For (0,0),
    // (10,0), (10,30) the length is 40, so 20 is to be walked: the first piece uses 10, and the
    // remaining 10 of the second piece's 30 gives (10,10).
    double length = 0;
    for (qsizetype i = 1; i < line.size(); ++i)
        length += Distance(line[i - 1], line[i]);
    double left = length / 2;
    for (qsizetype i = 1; i < line.size(); ++i) {
        // A repeated point makes a piece of length 0; the test for piece > 0 passes over it, so
        // that left / piece never divides by zero.
        const double piece = Distance(line[i - 1], line[i]);
        if (piece >= left && piece > 0)
            return line[i - 1] + (line[i] - line[i - 1]) * (left / piece);
        left -= piece;
    }
    // Reached when the line has no length at all, such as a single point. The line must hold at
    // least one point; the caller checks that.
    return line.front();
}

}  // namespace

// One change of the plan: the whole plan before it and after it.
class CPlanWindow::PlanStep : public QUndoCommand {
public:
    // Keeping both whole plans means a step needs no knowledge of what was edited, so a new kind
    // of edit needs no new command class.
    PlanStep(CPlanWindow* window, plan::Plan before, plan::Plan after, const QString& text)
        : QUndoCommand(text), m_window(window), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    // Goes through Show and not Change, which would push a further step while the stack is
    // undoing.
    void undo() override { m_window->Show(m_before); }
    // QUndoStack::push calls this as well, so it is also what applies a change the first time.
    void redo() override { m_window->Show(m_after); }

private:
    CPlanWindow* m_window;
    plan::Plan m_before;
    plan::Plan m_after;
};

// The floor: its picture, the grid, the console's program, the legs, the waypoints and the
// start pose; the mouse draws on it.
class CPlanWindow::FloorCanvas : public QWidget {
public:
    explicit FloorCanvas(CPlanWindow* window) : QWidget(window), m_window(window)
    {
        setMinimumSize(360, 280);
        // Without tracking, move events come only while a button is held, which is all that
        // dragging needs.
        setMouseTracking(false);
        // A click gives the canvas the keyboard, so Delete and Escape reach keyPressEvent; it also
        // takes the focus from a field being typed in, which ends that edit.
        setFocusPolicy(Qt::ClickFocus);
    }

    // Pixels a millimetre, and where the floor's (0, 0) is.
    double Scale() const
    {
        // The smaller ratio lets the floor fit both ways. With an area of 600 x 400 pixels and a
        // floor of 4000 x 2000 mm it is min(0.15, 0.2) = 0.15, so the floor is drawn 600 x 300.
        // Both floor sizes must be above zero.
        const plan::Plan& p = m_window->m_plan;
        const QRectF area = Area();
        return std::min(area.width() / p.floorWidthMm, area.height() / p.floorDepthMm);
    }
    // Where the floor is drawn: centred across, at the top, the scale bar below it.
    QRectF FloorRect() const
    {
        const plan::Plan& p = m_window->m_plan;
        const QRectF area = Area();
        const double scale = Scale();
        const QSizeF size(p.floorWidthMm * scale, p.floorDepthMm * scale);
        return {QPointF(area.left() + (area.width() - size.width()) / 2, area.top()), size};
    }
    // Floor millimetres to canvas pixels. The plan's y grows upwards from the floor's lower edge
    // while the widget's grows downwards, hence depth - y: at 0.15 pixels a millimetre and a depth
    // of 2000, y = 0 lands 300 pixels below the floor's top.
    QPointF Map(double x, double y) const
    {
        const double scale = Scale();
        const QRectF floor = FloorRect();
        return {floor.left() + x * scale, floor.top() + (m_window->m_plan.floorDepthMm - y) * scale};
    }
    // The inverse of Map. The result is not held to the floor: a pixel in the margin gives a
    // negative coordinate or one beyond the floor's size, and callers check or clamp it.
    QPointF Unmap(const QPointF& px) const
    {
        const double scale = Scale();
        const QRectF floor = FloorRect();
        return {(px.x() - floor.left()) / scale,
                m_window->m_plan.floorDepthMm - (px.y() - floor.top()) / scale};
    }
    // Heading is in degrees, counter-clockwise from the x axis; the sine is negated because pixels
    // count downwards, so 90 degrees puts the handle straight above the ring. The offset is in
    // pixels, so the handle is as easy to take on a large floor as on a small one.
    QPointF HandleOf(const route::Pose& start) const
    {
        const double h = start.heading * std::numbers::pi / 180.0;
        return Map(start.x, start.y) + QPointF(kHandlePx * std::cos(h), -kHandlePx * std::sin(h));
    }

    // Two clicks on the floor give the picture's scale (量比例).
    void StartScaling()
    {
        // Drops a point left from a measurement that was begun and not finished, so that the next
        // two clicks make the pair.
        m_scalePoints.clear();
        m_scaling = true;
        setCursor(Qt::CrossCursor);
    }

    // The decoded picture and the file name it was loaded from. Redraw sets both and compares the
    // name to decide whether to load again.
    QImage m_picture;
    QString m_pictureFile;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Room for the floor: the canvas less a margin, and below it the scale bar's line.
    QRectF Area() const { return QRectF(rect()).adjusted(12, 12, -12, -(fontMetrics().height() + 24)); }
    // The waypoint under `px`, or -1.
    int WaypointAt(const QPointF& px) const
    {
        // Searched from the last waypoint to the first because later ones are painted over earlier
        // ones: where two overlap, the one seen on top is taken. Distances are compared in pixels,
        // so the reach does not change with the scale.
        const std::vector<plan::Waypoint>& points = m_window->m_plan.waypoints;
        for (int i = static_cast<int>(points.size()) - 1; i >= 0; --i)
            if (Distance(Map(points[i].xMm, points[i].yMm), px) <= kHitPx)
                return i;
        return -1;
    }

    enum class Drag { None, Waypoint, Start, Heading };
    CPlanWindow* m_window;
    Drag m_drag = Drag::None;
    // Index of the waypoint being dragged; it has a meaning only for a Drag::Waypoint drag.
    int m_dragged = -1;
    // Tells a drag from a plain click: a button let go without a move in between records no undo
    // step.
    bool m_moved = false;
    plan::Plan m_before;  // the plan as the drag found it
    bool m_scaling = false;
    // Canvas pixels of the clicks made so far while measuring. The second click uses up both
    // points, so at most one stays here between events.
    std::vector<QPointF> m_scalePoints;
};

// Paints from back to front: picture, grid, outline, the console's program, error band, legs,
// waypoints, start, measuring crosses, scale bar. It reads what Redraw left in the window and
// changes no plan data.
void CPlanWindow::FloorCanvas::paintEvent(QPaintEvent*)
{
    const plan::Plan& p = m_window->m_plan;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = Scale();
    const auto map = [this](double x, double y) { return Map(x, y); };
    // Built from the upper left corner, which is y = depth, and the lower right one, which is y =
    // 0, so that width and height come out positive.
    const QRectF floor(Map(0, p.floorDepthMm), Map(p.floorWidthMm, 0));

    // A plan can name a picture that could not be loaded; m_picture is then null and the floor
    // stays white.
    if (p.picture && !m_picture.isNull()) {
        const plan::FloorPicture& pic = *p.picture;
        const double pixels = std::hypot(pic.bx - pic.ax, pic.by - pic.ay);
        // Two equal points or a distance of zero give no scale, so the picture is left out.
        if (pixels > 0 && pic.distanceMm > 0) {
            // The two marked points set the scale: 100 pixels apart for 500 mm makes 5 mm a pixel,
            // so a picture 800 pixels wide covers 4000 mm. One factor serves both directions,
            // which keeps its proportions. Its upper left corner lies on the floor's.
            const double mmPerPixel = pic.distanceMm / pixels;
            painter.setOpacity(0.6);
            painter.drawImage(QRectF(floor.topLeft(), QSizeF(m_picture.width() * mmPerPixel * scale,
                                                             m_picture.height() * mmPerPixel * scale)),
                              m_picture);
            // Opacity stays set on the painter, so the grid and the legs would be faint too
            // without this.
            painter.setOpacity(1.0);
        }
    }

    // Ten centimetres between the faint lines, a metre between the darker ones.
    for (const auto& [step, colour] :
         {std::pair{100.0, QColor(0xe4, 0xe4, 0xe4)}, {1000.0, QColor(0xa8, 0xa8, 0xa8)}}) {
        // At 0.02 pixels a millimetre the 100 mm lines would be 2 pixels apart and are left out,
        // while the metre lines, 20 pixels apart, are still drawn.
        if (step * scale < 3.0)
            continue;  // lines closer than that are only a grey sheet
        painter.setPen(QPen(colour, 1));
        // The half millimetre of slack keeps the line on the far edge when the width falls a
        // rounding error short of a multiple of the step.
        for (double x = 0; x <= p.floorWidthMm + 0.5; x += step)
            painter.drawLine(map(x, 0), map(x, p.floorDepthMm));
        for (double y = 0; y <= p.floorDepthMm + 0.5; y += step)
            painter.drawLine(map(0, y), map(p.floorWidthMm, y));
    }
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(floor);

    // The console's program, as the car drives it from the start: under the plan, in grey.
    if (m_window->m_showProgram->isChecked()) {
        painter.setPen(QPen(QColor(0x70, 0x70, 0x70), 2, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
        for (const route::RouteLeg& leg : m_window->m_programRoute.Legs()) {
            QPolygonF line;
            for (const route::RoutePoint& at : leg.points)
                line << map(at.x, at.y);
            painter.drawPolyline(line);
            // A leg can have no points, and line.back() needs at least one.
            if (!line.isEmpty()) {
                painter.setBrush(QColor(0x70, 0x70, 0x70));
                painter.drawEllipse(line.back(), 3, 3);  // where the group ends
                painter.setBrush(Qt::NoBrush);
            }
        }
    }

    // Painted before the legs so that they stay readable on top. Redraw leaves the band at its
    // default when there are no legs, when one is refused or when the car's spread is not known.
    route::PaintErrorBand(painter, m_window->m_band, map, scale);

    // Each leg as the car drives it, its distance and time at its middle; a refused one as a
    // red dashed line to its waypoint with the words why.
    route::Pose from = p.start;
    const QFontMetricsF metrics(font());
    // Leg i ends at waypoint i. Redraw plans m_legs from the plan that Show has just stored, so
    // the two lists match by the time a paint event is handled.
    for (std::size_t i = 0; i < m_window->m_legs.size(); ++i) {
        const plan::PlannedLeg& leg = m_window->m_legs[i];
        const plan::Waypoint& to = p.waypoints[i];
        QPolygonF line;
        for (const route::Pose& at : leg.path)
            line << map(at.x, at.y);
        const bool refused = !leg.refusal.empty();
        if (refused) {
            // The planned path is replaced by a straight line from where the leg before ended, or
            // from the start for the first leg.
            line = QPolygonF{map(from.x, from.y), map(to.xMm, to.yMm)};
            painter.setPen(QPen(QColor(0xd0, 0x20, 0x20), 2.5, Qt::DashLine, Qt::RoundCap));
        } else {
            const bool chosen = static_cast<int>(i) == m_window->m_selected;
            // Legs are numbered from 1 for their colour. The waypoint rings below use the same
            // number, so a ring has a darker shade of the colour of the leg that ends there.
            painter.setPen(QPen(route::LegColour(static_cast<int>(i) + 1), chosen ? 5 : 3, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
        }
        painter.drawPolyline(line);
        // Halfway needs a point; a leg that is not refused but has no path gets its words at its
        // waypoint.
        const QPointF middle = line.isEmpty() ? map(to.xMm, to.yMm) : Halfway(line);
        // On a pale ground, so that the grid and the other legs do not run through the words.
        const QString words = m_window->LegText(static_cast<int>(i));
        // Kept inside the canvas: a leg near the right edge has its words to its left.
        QPointF at = middle + QPointF(6, -6);
        // On a canvas 500 pixels wide, words of 120 pixels start at 376 at the latest. The max is
        // applied last, so words wider than the canvas start at 2 and run off to the right rather
        // than to the left.
        at.setX(std::max(2.0, std::min(at.x(), width() - metrics.horizontalAdvance(words) - 4)));
        // boundingRect measures from the text's baseline origin, the same point drawText takes, so
        // moving it by `at` puts the ground exactly behind the words.
        const QRectF box = metrics.boundingRect(words).translated(at).adjusted(-2, -1, 2, 1);
        painter.fillRect(box, QColor(255, 255, 255, 200));
        painter.setPen(refused ? QColor(0xb0, 0x10, 0x10) : QColor(0x30, 0x30, 0x30));
        painter.drawText(at, words);
        // Kept for the next leg, whose dashed line starts here if it is refused.
        from = leg.end;
    }

    // The waypoints, numbered (or named), the chosen one filled.
    for (std::size_t i = 0; i < p.waypoints.size(); ++i) {
        const plan::Waypoint& w = p.waypoints[i];
        const QPointF at = map(w.xMm, w.yMm);
        painter.setPen(QPen(route::LegColour(static_cast<int>(i) + 1).darker(130), 2));
        painter.setBrush(static_cast<int>(i) == m_window->m_selected ? QBrush(QColor(0xff, 0xd0, 0x40))
                                                                     : QBrush(Qt::white));
        painter.drawEllipse(at, 6, 6);
        painter.setPen(Qt::black);
        const QString label =
            w.name.empty() ? QString::number(i + 1)
                           : QString::number(i + 1) + QLatin1Char(' ') + QString::fromStdString(w.name);
        painter.drawText(at + QPointF(8, metrics.ascent() + 2), label);
    }

    // The start: a ring, and the handle that turns it.
    const QPointF start = map(p.start.x, p.start.y);
    // HandleOf also serves the hit test in mousePressEvent, so the handle is taken where it is
    // drawn.
    const QPointF handle = HandleOf(p.start);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(QColor(0x40, 0xa0, 0x40));
    painter.drawEllipse(start, 8, 8);
    painter.drawLine(start, handle);
    painter.setBrush(Qt::white);
    painter.drawEllipse(handle, 5, 5);
    painter.drawText(start + QPointF(11, metrics.ascent() / 2), QStringLiteral("起点"));

    // Shows the first measured point while the second is awaited; after the second click the list
    // is empty again.
    for (const QPointF& at : m_scalePoints) {
        painter.setPen(QPen(QColor(0xc0, 0x00, 0xc0), 2));
        painter.drawLine(at + QPointF(-7, 0), at + QPointF(7, 0));
        painter.drawLine(at + QPointF(0, -7), at + QPointF(0, 7));
    }

    // Under the floor's left corner, clear of what is drawn on it.
    route::PaintScaleBar(
        painter,
        QRectF(floor.left() - 10, floor.top(), floor.width(), floor.height() + metrics.height() + 20), scale);
}

void CPlanWindow::FloorCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF px = event->position();
    const plan::Plan& p = m_window->m_plan;
    // While measuring, clicks go to the measurement before anything else, so a click on a waypoint
    // neither selects nor drags it.
    if (m_scaling) {
        m_scalePoints.push_back(px);
        if (m_scalePoints.size() == 2) {
            // The mode ends before the scale is applied, whatever ScalePicture does with the
            // points: a refused measurement has to be started again with the button.
            m_scaling = false;
            unsetCursor();
            // Converted with the layout as it is now, before ScalePicture changes the plan. The
            // distance is read at this second click, in centimetres, and passed on in millimetres.
            const QPointF a = Unmap(m_scalePoints[0]), b = Unmap(m_scalePoints[1]);
            m_scalePoints.clear();
            m_window->ScalePicture(a, b, m_window->m_pictureDistance->value() * 10.0);
        }
        update();
        return;
    }
    // Taken before anything moves, because mouseReleaseEvent returns to this plan to record the
    // drag as one step.
    m_before = p;
    m_moved = false;
    // The order of the tests settles overlaps: the heading handle first, then a waypoint, then the
    // start ring. A waypoint lying on the start can therefore still be taken and moved away.
    if (Distance(px, HandleOf(p.start)) <= kHitPx) {
        m_drag = Drag::Heading;
    } else if (const int hit = WaypointAt(px); hit >= 0) {
        m_drag = Drag::Waypoint;
        m_dragged = hit;
        m_window->Select(hit);
    } else if (Distance(px, Map(p.start.x, p.start.y)) <= kHitPx) {
        m_drag = Drag::Start;
    } else {
        // Nothing was hit, so a click within the floor adds a waypoint; one in the margin does
        // nothing. No drag begins, so moving on with the button down does not shift the new
        // waypoint.
        const QPointF at = Unmap(px);
        if (at.x() >= 0 && at.y() >= 0 && at.x() <= p.floorWidthMm && at.y() <= p.floorDepthMm)
            m_window->AddWaypoint(at.x(), at.y());
    }
}

void CPlanWindow::FloorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag == Drag::None)
        return;
    // Each move alters a copy and gives it to Show, which redraws without touching the undo stack.
    plan::Plan p = m_window->m_plan;
    const QPointF at = Unmap(event->position());
    // Holds a dragged waypoint or start on the floor when the pointer leaves it. The heading below
    // uses the unclamped position, so the handle can be turned from outside the floor.
    const double x = std::clamp(at.x(), 0.0, p.floorWidthMm);
    const double y = std::clamp(at.y(), 0.0, p.floorDepthMm);
    switch (m_drag) {
    case Drag::Waypoint:
        p.waypoints[m_dragged].xMm = x;
        p.waypoints[m_dragged].yMm = y;
        break;
    case Drag::Start:
        p.start.x = x;
        p.start.y = y;
        break;
    case Drag::Heading: {
        // Whole degrees: the heading is typed in whole degrees too.
        double heading =
            std::round(std::atan2(at.y() - p.start.y, at.x() - p.start.x) * 180.0 / std::numbers::pi);
        // atan2 gives -180 to 180 degrees and the plan keeps 0 to 359: a pointer straight below
        // the start gives -90, stored as 270.
        p.start.heading = heading < 0 ? heading + 360.0 : heading;
        break;
    }
    case Drag::None:
        break;
    }
    m_moved = true;
    m_window->Show(p);  // redrawn as it goes; the step is taken when the button is let go
}

void CPlanWindow::FloorCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None)
        return;
    // Ends the drag before anything else, so a move that comes later is ignored.
    const Drag drag = std::exchange(m_drag, Drag::None);
    if (!m_moved)
        return;
    // The plan before the drag is put back first, because Change compares with m_plan and stores
    // it as the step's earlier state; without that it would find no difference and record nothing.
    // `after` must be copied before Show overwrites m_plan. A drag that ends where it began leaves
    // no step.
    const plan::Plan after = m_window->m_plan;
    m_window->Show(m_before);
    const QString text = drag == Drag::Waypoint ? QStringLiteral("移动路点 %1").arg(m_dragged + 1)
                         : drag == Drag::Start  ? QStringLiteral("移动起点")
                                                : QStringLiteral("转动起点");
    m_window->Change(after, text);
}

void CPlanWindow::FloorCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    const int hit = WaypointAt(event->pos());
    if (hit < 0)
        return;
    // Selected first so that the name field, which the naming entry jumps to, belongs to the
    // waypoint that was clicked.
    m_window->Select(hit);
    QMenu menu(this);
    // The mark is copied, and the entries capture `hit` by value. exec blocks until the menu
    // closes, so an entry acts on the list as it was when the menu opened.
    const plan::LegMark now = m_window->m_plan.waypoints[hit].mark;
    for (const plan::LegMark mark : kMarks) {
        QAction* item = menu.addAction(QString::fromUtf8(MarkWord(mark)));
        item->setCheckable(true);
        item->setChecked(mark == now);
        connect(item, &QAction::triggered, this, [this, hit, mark] { m_window->SetMark(hit, mark); });
    }
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("命名…")), &QAction::triggered, this, [this] {
        m_window->m_name->setFocus();
        m_window->m_name->selectAll();
    });
    connect(menu.addAction(QStringLiteral("在前面插入路点")), &QAction::triggered, this,
            [this, hit] { m_window->InsertWaypoint(hit); });
    connect(menu.addAction(QStringLiteral("删除路点")), &QAction::triggered, this,
            [this, hit] { m_window->DeleteWaypoint(hit); });
    menu.exec(event->globalPos());
}

void CPlanWindow::FloorCanvas::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && m_window->m_selected >= 0) {
        m_window->DeleteWaypoint(m_window->m_selected);
        return;
    }
    // Escape gives up a measurement under way; at other times it goes to the base class like any
    // other key.
    if (event->key() == Qt::Key_Escape && m_scaling) {
        m_scaling = false;
        m_scalePoints.clear();
        unsetCursor();
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

CPlanWindow::CPlanWindow(const CProgramList& program, TakeProgram take, QWidget* parent)
    : QWidget(parent, Qt::Window), m_program(program), m_take(std::move(take))
{
    setWindowTitle(QStringLiteral("路线规划"));
    // A child with the Qt::Window flag does not take over its parent's font by itself.
    if (parent)
        setFont(parent->font());
    m_canvas = new FloorCanvas(this);

    // Ranges are in the units shown. Lengths are centimetres here and millimetres in the plan, so
    // values are multiplied by 10 on the way in and divided by 10 in FillFields.
    const auto spin = [this](const char* name, double least, double most, int decimals, const char* suffix) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(least, most);
        box->setDecimals(decimals);
        box->setSuffix(QString::fromUtf8(suffix));
        box->setKeyboardTracking(false);
        return box;
    };
    m_floorWidth = spin("floorWidth", 50, 10000, 0, " 厘米");
    m_floorDepth = spin("floorDepth", 50, 10000, 0, " 厘米");
    // The upper limits of x and y are only a starting point: FillFields narrows them to the
    // floor's size.
    m_startX = spin("startX", 0, 10000, 1, " 厘米");
    m_startY = spin("startY", 0, 10000, 1, " 厘米");
    m_startHeading = spin("startHeading", 0, 359, 0, " 度");
    // Stepping up from 359 goes on to 0, and down from 0 to 359.
    m_startHeading->setWrapping(true);
    // The fields scroll under the mouse wheel: a number or a list it passes over keeps its value.
    for (QWidget* field : {static_cast<QWidget*>(m_floorWidth), static_cast<QWidget*>(m_floorDepth),
                           static_cast<QWidget*>(m_startX), static_cast<QWidget*>(m_startY),
                           static_cast<QWidget*>(m_startHeading)}) {
        // StrongFocus leaves out focus by wheel, which a spin box accepts by default. Together
        // with the event filter this lets the wheel scroll the fields until one of them is clicked
        // or tabbed into.
        field->setFocusPolicy(Qt::StrongFocus);
        field->installEventFilter(this);
    }
    // editingFinished also comes when a field merely loses the focus; Change drops a plan equal to
    // the current one, so that leaves no step.
    const auto floorTyped = [this] { SetFloor(m_floorWidth->value() * 10.0, m_floorDepth->value() * 10.0); };
    connect(m_floorWidth, &QDoubleSpinBox::editingFinished, this, floorTyped);
    connect(m_floorDepth, &QDoubleSpinBox::editingFinished, this, floorTyped);
    const auto startTyped = [this] {
        SetStart({m_startX->value() * 10.0, m_startY->value() * 10.0, m_startHeading->value()});
    };
    for (QDoubleSpinBox* box : {m_startX, m_startY, m_startHeading})
        connect(box, &QDoubleSpinBox::editingFinished, this, startTyped);

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("waypoints"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("路点"), QStringLiteral("位置（厘米）"),
                                        QStringLiteral("走法"), QStringLiteral("这一段")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Selecting a row fills the fields with its waypoint. A change to the row already selected is
    // dropped.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row != m_selected)
            Select(row);
    });

    m_planName = new QLineEdit(this);
    m_planName->setObjectName(QStringLiteral("planName"));
    m_planName->setPlaceholderText(QStringLiteral("路线"));
    connect(m_planName, &QLineEdit::editingFinished, this, [this] { SetPlanName(m_planName->text()); });
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(QStringLiteral("路点的名字（生成程序时作组名）"));
    // With no waypoint selected there is nothing to name, and the text is ignored.
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        if (m_selected >= 0)
            SetName(m_selected, m_name->text());
    });
    m_mark = new QComboBox(this);
    m_mark->setObjectName(QStringLiteral("mark"));
    m_mark->setFocusPolicy(Qt::StrongFocus);
    m_mark->installEventFilter(this);
    for (const plan::LegMark mark : kMarks)
        m_mark->addItem(QString::fromUtf8(MarkWord(mark)));
    // activated comes only from the operator's choice and not from setCurrentIndex, so filling the
    // box from the plan does not set the mark again.
    connect(m_mark, &QComboBox::activated, this, [this](int index) {
        if (m_selected >= 0)
            SetMark(m_selected, kMarks[index]);
    });
    m_insert = new QPushButton(QStringLiteral("在前面插入"), this);
    m_insert->setObjectName(QStringLiteral("insert"));
    // m_selected is read at the click, not when the connection is made; -1 is turned away by the
    // range checks in InsertWaypoint and DeleteWaypoint.
    connect(m_insert, &QPushButton::clicked, this, [this] { InsertWaypoint(m_selected); });
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_delete->setObjectName(QStringLiteral("delete"));
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteWaypoint(m_selected); });

    const auto button = [this](const char* name, const char* text, std::function<void()> clicked) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, std::move(clicked));
        return b;
    };
    QPushButton* open = button("open", "打开…", [this] { OnOpen(); });
    QPushButton* save = button("save", "保存…", [this] { OnSave(); });
    QPushButton* picture = button("picture", "底图…", [this] { OnOpenPicture(); });
    // This distance belongs to the window and not to the plan: FillFields does not touch it, and
    // opening a plan leaves it as it is.
    m_pictureDistance = spin("pictureDistance", 1, 10000, 1, " 厘米");
    m_pictureDistance->setValue(100);
    m_pictureDistance->setFocusPolicy(Qt::StrongFocus);
    m_pictureDistance->installEventFilter(this);
    m_pictureScale = button("pictureScale", "量比例", [this] { m_canvas->StartScaling(); });
    m_pictureScale->setToolTip(QStringLiteral("在底图上点两个点，它们在地上相距左边写的距离"));
    QPushButton* fromProgram = button("fromProgram", "从程序取路点", [this] { WaypointsFromProgram(); });
    QPushButton* generate = button("generate", "生成程序", [this] { GenerateProgram(); });
    generate->setDefault(true);
    m_showProgram = new QCheckBox(QStringLiteral("画出控制程序的路线"), this);
    m_showProgram->setObjectName(QStringLiteral("showProgram"));
    m_showProgram->setChecked(true);
    // QWidget::update is overloaded; the empty qOverload picks the one without arguments, and the
    // signal's bool is dropped.
    connect(m_showProgram, &QCheckBox::toggled, m_canvas, qOverload<>(&QWidget::update));

    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("totals"));
    m_totals->setWordWrap(true);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_refusalLabel = new QLabel(this);
    m_refusalLabel->setObjectName(QStringLiteral("refusal"));
    m_refusalLabel->setWordWrap(true);
    QPalette red = m_refusalLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xb0, 0x10, 0x10));
    m_refusalLabel->setPalette(red);
    m_programText = new QPlainTextEdit(this);
    m_programText->setObjectName(QStringLiteral("programText"));
    m_programText->setReadOnly(true);
    m_programText->setPlaceholderText(QStringLiteral("“生成程序”生成的程序写在这里"));

    // Ctrl+Z and Ctrl+Y undo and redo the plan's steps here, as 撤销 and 重做 do the console's.
    QAction* undo = m_stack.createUndoAction(this, QStringLiteral("撤销"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Z"))});
    QAction* redo = m_stack.createRedoAction(this, QStringLiteral("重做"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcuts(
        {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    // The actions are in no menu or toolbar; adding them to the window is what makes their
    // shortcuts work.
    addAction(undo);
    addAction(redo);

    auto* floorRow = new QHBoxLayout;
    floorRow->addWidget(m_floorWidth);
    floorRow->addWidget(new QLabel(QStringLiteral("×"), this));
    floorRow->addWidget(m_floorDepth);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(m_startX);
    startRow->addWidget(m_startY);
    startRow->addWidget(m_startHeading);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("路线名"), m_planName);
    form->addRow(QStringLiteral("场地"), floorRow);
    form->addRow(QStringLiteral("起点 x, y, 朝向"), startRow);
    auto* pointRow = new QHBoxLayout;
    pointRow->addWidget(m_name, 1);
    pointRow->addWidget(m_mark);
    auto* pointButtons = new QHBoxLayout;
    pointButtons->addWidget(m_insert);
    pointButtons->addWidget(m_delete);
    pointButtons->addStretch(1);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(new QLabel(QStringLiteral("底图上两点相距"), this));
    pictureRow->addWidget(m_pictureDistance);
    pictureRow->addWidget(m_pictureScale);
    // The window's own actions stay in view below, whatever the fields above scroll to.
    auto* actions = new QHBoxLayout;
    actions->addWidget(open);
    actions->addWidget(save);
    actions->addWidget(picture);
    actions->addStretch(1);
    actions->addWidget(fromProgram);
    actions->addWidget(generate);

    auto* side = new QVBoxLayout;
    side->addLayout(form);
    side->addWidget(m_table, 2);
    side->addLayout(pointRow);
    side->addLayout(pointButtons);
    side->addLayout(pictureRow);
    side->addWidget(m_showProgram);
    side->addWidget(m_refusalLabel);
    side->addWidget(m_programText, 3);
    // The fields beside the floor in a wide window, under it in a narrow one (beside the
    // console on a screen that leaves it only a strip); where they do not fit, they scroll.
    auto* fields = new QWidget;
    // The container has no parent at first; the scroll area takes ownership of it in setWidget,
    // and the layout that holds the scroll area's splitter belongs to the window.
    fields->setLayout(side);
    m_fields = new QScrollArea;
    m_fields->setWidget(fields);
    m_fields->setWidgetResizable(true);
    m_fields->setFrameShape(QFrame::NoFrame);
    m_fields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Six lines each for the table and the program text: in a low window the fields then scroll
    // instead of squeezing these two to nothing.
    m_table->setMinimumHeight(fontMetrics().height() * 6);
    m_programText->setMinimumHeight(fontMetrics().height() * 6);
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(m_canvas);
    m_split->addWidget(m_fields);
    m_split->setStretchFactor(0, 3);
    m_split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_split, 1);
    layout->addWidget(m_totals);
    layout->addWidget(m_error);
    layout->addLayout(actions);
    // Focus starts on the canvas and not in a text field, whose text FillFields leaves alone while
    // it has the focus.
    m_canvas->setFocus();

    // Refresh returns early when the console's program has no groups, so Redraw follows in any
    // case to fill the labels and fields.
    Refresh();
    Redraw();
}

// Runs while the members still exist. findChildren also finds nested children, so an
// editingFinished sent as a field is torn down no longer reaches SetFloor, SetName and the others
// on a window that is partly gone.
CPlanWindow::~CPlanWindow()
{
    // The fields lose the focus as they go, and would take what they hold as an edit.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

// The car decides both how the console's program drives and how the plan's legs are planned, so
// both are worked out again.
void CPlanWindow::SetCar(const profile::CarProfile& car)
{
    if (car == m_car)
        return;
    m_car = car;
    DriveProgram();
    Redraw();
}

void CPlanWindow::Refresh()
{
    // Compares the program's groups with those kept from last time, so calling this without a
    // change costs no new drive. The plan's own legs do not depend on the program, and Redraw is
    // not needed.
    std::vector<route::RouteGroup> groups = route::RouteGroupsOf(m_program.Record());
    if (groups == m_programGroups)
        return;
    m_programGroups = std::move(groups);
    DriveProgram();
}

// The route depends on the car, the groups and the plan's start. SetCar, Refresh and Show each
// call this when theirs changes; a new way to change one of them must do so too.
void CPlanWindow::DriveProgram()
{
    // The program from the plan's start, as the car of the profile drives it.
    m_programRoute = profile::RouteOf(m_car, m_programGroups, m_plan.start);
    m_canvas->update();
}

void CPlanWindow::PlaceBeside(const QWidget& console, const QRect& keep)
{
    // As high as the console, and wide enough for the fields beside the floor where there is room.
    const int high = console.frameGeometry().height();
    // A console 900 pixels high asks for 1350 x 900, one 500 high for the floor values 1000 x 640.
    const QSize want(std::max(1000, high * 3 / 2), std::max(640, high));
    placement::PlaceOwnWindow(*this, console, keep, want.expandedTo(minimumSizeHint()),
                              QSize(400, 600).expandedTo(minimumSizeHint()));
    // Most of it for the floor at first; the operator drags the line between to change that.
    const Qt::Orientation way = FieldsWay(size());
    // Turned before the sizes are set, since setSizes counts along the splitter's direction.
    // size() is already what PlaceOwnWindow granted, which can be less than was wanted.
    m_split->setOrientation(way);
    const int along = way == Qt::Vertical ? height() : width();
    m_split->setSizes({along * 3 / 5, along * 2 / 5});
}

bool CPlanWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A wheel over a field without the keyboard scrolls the fields, as over the rest of them.
    if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
        !static_cast<QWidget*>(watched)->hasFocus()) {
        // The scroll bar gets the event at once, and returning true keeps it from the field, whose
        // value would otherwise change under the wheel.
        QCoreApplication::sendEvent(m_fields->verticalScrollBar(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Side by side needs a width of at least 1000 and no less than the height: 1200 x 900 qualifies,
// 1200 x 1400 and 900 x 600 are stacked.
Qt::Orientation CPlanWindow::FieldsWay(const QSize& size)
{
    return size.width() >= 1000 && size.width() >= size.height() ? Qt::Horizontal : Qt::Vertical;
}

void CPlanWindow::resizeEvent(QResizeEvent* event)
{
    const Qt::Orientation way = FieldsWay(size());
    if (m_split->orientation() != way)
        m_split->setOrientation(way);
    QWidget::resizeEvent(event);
}

// The way to change the plan with undo. When it returns after a push, m_plan already is `plan`,
// because push runs the step's redo at once; steps that had been undone are discarded by the push.
void CPlanWindow::Change(const plan::Plan& plan, const QString& text)
{
    // Keeps steps that change nothing off the stack, so callers need not compare for themselves.
    if (plan == m_plan)
        return;
    m_stack.push(new PlanStep(this, m_plan, plan, text));
}

// Makes `plan` the current one without recording a step; for PlanStep and for the moves of a drag.
// Other edits go through Change, or they could not be undone.
void CPlanWindow::Show(const plan::Plan& plan)
{
    // Compared before m_plan is overwritten, while the old start is still known.
    const bool startMoved = plan.start.x != m_plan.start.x || plan.start.y != m_plan.start.y ||
                            plan.start.heading != m_plan.start.heading;
    m_plan = plan;
    // The list can have become shorter, as when an added waypoint is undone: with index 2 selected
    // and two waypoints left, the selection becomes 1; with none left it becomes -1.
    if (m_selected >= static_cast<int>(m_plan.waypoints.size()))
        m_selected = static_cast<int>(m_plan.waypoints.size()) - 1;
    // DriveProgram reads m_plan.start, so it has to come after the assignment. Waypoints do not
    // affect the console's program, and moving them skips this.
    if (startMoved)
        DriveProgram();
    Redraw();
}

// Works out what is derived from m_plan and m_car. The order matters: legs first, then the band
// made from them, then the texts and fields, which read both.
void CPlanWindow::Redraw()
{
    m_legs = plan::PlanLegs(m_plan, m_car);
    m_legGroups.clear();
    bool refused = false;
    for (std::size_t i = 0; i < m_legs.size(); ++i) {
        // Each leg becomes a group named by its number, the form ErrorBandOf and TotalsText take.
        m_legGroups.push_back({std::to_string(i + 1), m_legs[i].steps});
        refused = refused || !m_legs[i].refusal.empty();
    }
    m_band = {};
    // The band is computed only when each leg can be driven; otherwise it stays empty, which
    // ErrorText takes as its sign.
    if (!refused && !m_legGroups.empty() && m_car.SpreadKnown()) {
        m_band = profile::ErrorBandOf(m_car, m_legGroups, m_plan.start);
    }
    // The picture behind the floor, read again only when it is another file.
    const QString pictureFile = m_plan.picture ? QString::fromStdString(m_plan.picture->file) : QString();
    // Redraw runs on each mouse move of a drag, so the picture is not read from disk again while
    // its name stays the same. A file that failed to load is not tried again until the name
    // changes either.
    if (pictureFile != m_canvas->m_pictureFile) {
        m_canvas->m_pictureFile = pictureFile;
        m_canvas->m_picture = pictureFile.isEmpty() ? QImage() : QImage(pictureFile);
    }
    m_totals->setText(Totals());
    m_error->setText(ErrorText());
    FillFields();
    m_canvas->update();
}

void CPlanWindow::FillFields()
{
    // Setting the values would otherwise count as edits or selections: setCurrentCell, for one,
    // would call Select and come back here. The line edits need no blocker, since setText does not
    // emit editingFinished.
    const QSignalBlocker blocks[] = {QSignalBlocker(m_floorWidth),   QSignalBlocker(m_floorDepth),
                                     QSignalBlocker(m_startX),       QSignalBlocker(m_startY),
                                     QSignalBlocker(m_startHeading), QSignalBlocker(m_table),
                                     QSignalBlocker(m_mark)};
    // A name being typed is not overwritten by a redraw; the same goes for the waypoint's name
    // below.
    if (!m_planName->hasFocus())
        m_planName->setText(QString::fromStdString(m_plan.name));
    m_floorWidth->setValue(m_plan.floorWidthMm / 10.0);
    m_floorDepth->setValue(m_plan.floorDepthMm / 10.0);
    // The limits go before the values, because setValue cuts a value to the range in force: on a
    // floor just made wider, a start beyond the old edge would be shown wrongly.
    m_startX->setMaximum(m_plan.floorWidthMm / 10.0);
    m_startY->setMaximum(m_plan.floorDepthMm / 10.0);
    m_startX->setValue(m_plan.start.x / 10.0);
    m_startY->setValue(m_plan.start.y / 10.0);
    m_startHeading->setValue(m_plan.start.heading);
    m_table->setRowCount(static_cast<int>(m_plan.waypoints.size()));
    for (int i = 0; i < m_table->rowCount(); ++i) {
        const plan::Waypoint& w = m_plan.waypoints[i];
        // The trim removes the space left after the number when a waypoint has no name.
        const QString cells[] = {
            (QString::number(i + 1) + QLatin1Char(' ') + QString::fromStdString(w.name)).trimmed(),
            QStringLiteral("%1, %2").arg(Cm(w.xMm), Cm(w.yMm)), QString::fromUtf8(MarkWord(w.mark)),
            LegText(i)};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column == 3)
                item->setToolTip(cells[column]);
            if (column == 3 && i < static_cast<int>(m_legs.size()) && !m_legs[i].refusal.empty())
                item->setForeground(QColor(0xb0, 0x10, 0x10));
            // The table owns the item and deletes the one it replaces.
            m_table->setItem(i, column, item);
        }
    }
    // With m_selected at -1 no cell is current.
    m_table->setCurrentCell(m_selected, 0);
    const bool chosen = m_selected >= 0;
    m_name->setEnabled(chosen);
    m_mark->setEnabled(chosen);
    m_insert->setEnabled(chosen);
    m_delete->setEnabled(chosen);
    if (chosen) {
        if (!m_name->hasFocus())
            m_name->setText(QString::fromStdString(m_plan.waypoints[m_selected].name));
        m_mark->setCurrentIndex(static_cast<int>(
            std::find(std::begin(kMarks), std::end(kMarks), m_plan.waypoints[m_selected].mark) -
            std::begin(kMarks)));
    } else {
        m_name->clear();
    }
    m_pictureScale->setEnabled(m_plan.picture.has_value());
}

// An index outside the list, such as the table's -1 for no row, becomes -1, so m_selected is
// always usable as an index when it is not negative. Selecting is no edit and leaves no undo step.
void CPlanWindow::Select(int index)
{
    m_selected = index >= 0 && index < static_cast<int>(m_plan.waypoints.size()) ? index : -1;
    FillFields();
    m_canvas->update();
}

void CPlanWindow::AddWaypoint(double xMm, double yMm)
{
    plan::Plan p = m_plan;
    p.waypoints.push_back({xMm, yMm, plan::LegMark::Straight, {}});
    // Set ahead of Change, whose push already redraws: the new waypoint then appears selected at
    // once.
    m_selected = static_cast<int>(p.waypoints.size()) - 1;
    Change(p, QStringLiteral("添加路点 %1").arg(p.waypoints.size()));
}

void CPlanWindow::InsertWaypoint(int index)
{
    if (index < 0 || index >= static_cast<int>(m_plan.waypoints.size()))
        return;
    plan::Plan p = m_plan;
    const plan::Waypoint& to = p.waypoints[index];
    // The leg to waypoint `index` starts at the waypoint before it, or at the start for index 0.
    // From a start at (0,0) to a first waypoint at (2000,1000), the new one lies at (1000,500).
    const double fromX = index > 0 ? p.waypoints[index - 1].xMm : p.start.x;
    const double fromY = index > 0 ? p.waypoints[index - 1].yMm : p.start.y;
    // The new leg is driven as the one it splits.
    const plan::Waypoint middle{(fromX + to.xMm) / 2.0, (fromY + to.yMm) / 2.0, to.mark, {}};
    // `to` refers into this vector and is no longer valid after the insertion, so `middle` is
    // built first. The new waypoint takes `index`, and the old one moves to index + 1.
    p.waypoints.insert(p.waypoints.begin() + index, middle);
    m_selected = index;
    Change(p, QStringLiteral("插入路点 %1").arg(index + 1));
}

// Takes the position as given; keeping a waypoint on the floor is done by the mouse drag, not
// here.
void CPlanWindow::MoveWaypoint(int index, double xMm, double yMm)
{
    if (index < 0 || index >= static_cast<int>(m_plan.waypoints.size()))
        return;
    plan::Plan p = m_plan;
    p.waypoints[index].xMm = xMm;
    p.waypoints[index].yMm = yMm;
    Change(p, QStringLiteral("移动路点 %1").arg(index + 1));
}

void CPlanWindow::DeleteWaypoint(int index)
{
    if (index < 0 || index >= static_cast<int>(m_plan.waypoints.size()))
        return;
    plan::Plan p = m_plan;
    p.waypoints.erase(p.waypoints.begin() + index);
    // Selects the waypoint that moved into the gap, or the new last one: deleting index 3 of four
    // selects 2, and deleting the only one gives -1.
    m_selected = std::min(index, static_cast<int>(p.waypoints.size()) - 1);
    Change(p, QStringLiteral("删除路点 %1").arg(index + 1));
}

// The mark says how the leg that ends at this waypoint is driven, which is why the step's text
// speaks of the leg.
void CPlanWindow::SetMark(int index, plan::LegMark mark)
{
    if (index < 0 || index >= static_cast<int>(m_plan.waypoints.size()))
        return;
    plan::Plan p = m_plan;
    p.waypoints[index].mark = mark;
    Change(p, QStringLiteral("第 %1 段%2").arg(index + 1).arg(QString::fromUtf8(MarkWord(mark))));
}

namespace {

// Why a program could not hold `name` as a group's or its own name (GBK in a field of 30 bytes,
// as the plan file's reader holds them too), or empty when it can.
QString ProgramNameWords(const QString& name, const QString& what)
{
    if (const QString lacking = UnstorableInGbk(name); !lacking.isEmpty())
        return QStringLiteral("%1中有 GBK 中没有的字符，程序中存不下：%2").arg(what, lacking);
    // Counted in GBK bytes, not characters: at most 29 of the 30 fit, so 14 Chinese characters of
    // two bytes each (28) pass and 15 (30) are refused.
    if (const std::size_t bytes = ToGbk(name).size(); bytes > static_cast<std::size_t>(kTextField - 1))
        return QStringLiteral("%1太长：GBK 编码为 %2 字节，最多 %3 字节")
            .arg(what)
            .arg(bytes)
            .arg(kTextField - 1);
    return {};
}

}  // namespace

bool CPlanWindow::SetName(int index, const QString& name)
{
    if (index < 0 || index >= static_cast<int>(m_plan.waypoints.size()))
        return false;
    // One a program could not hold would be refused when the plan is read back: refused here,
    // before it is saved.
    const QString trimmed = name.trimmed();
    // Called with empty words too, which clears an earlier refusal; m_refusal then tells whether
    // this name was accepted.
    ShowRefusal(ProgramNameWords(trimmed, QStringLiteral("路点的名字")));
    if (!m_refusal.isEmpty())
        return false;
    plan::Plan p = m_plan;
    p.waypoints[index].name = trimmed.toStdString();
    Change(p, QStringLiteral("路点 %1 命名").arg(index + 1));
    // True means the name is acceptable, also when it equals the old one and no step was made.
    return true;
}

// Same rule as for a waypoint's name. A refusal leaves the plan as it was, while the field keeps
// what was typed.
bool CPlanWindow::SetPlanName(const QString& name)
{
    const QString trimmed = name.trimmed();
    ShowRefusal(ProgramNameWords(trimmed, QStringLiteral("路线名")));
    if (!m_refusal.isEmpty())
        return false;
    plan::Plan p = m_plan;
    p.name = trimmed.toStdString();
    Change(p, QStringLiteral("路线名"));
    return true;
}

// Millimetres and degrees. Show notices that the start moved and drives the console's program from
// the new place.
void CPlanWindow::SetStart(const route::Pose& start)
{
    plan::Plan p = m_plan;
    p.start = start;
    Change(p, QStringLiteral("起点"));
}

// Only the size changes here: the waypoints and the start keep their millimetre positions.
void CPlanWindow::SetFloor(double widthMm, double depthMm)
{
    plan::Plan p = m_plan;
    p.floorWidthMm = widthMm;
    p.floorDepthMm = depthMm;
    Change(p, QStringLiteral("场地大小"));
}

QString CPlanWindow::LegText(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_legs.size()))
        return {};
    const plan::PlannedLeg& leg = m_legs[index];
    // A refused leg shows its reason in place of figures, on the canvas and in the table alike.
    if (!leg.refusal.empty())
        return QString::fromStdString(leg.refusal);
    // A leg of 1530 mm taking 4200 ms reads 1.53 metres and 4.2 seconds.
    return QStringLiteral("%1 米，%2 秒")
        .arg(leg.distanceMm / 1000.0, 0, 'f', 2)
        .arg(leg.ms / 1000.0, 0, 'f', 1);
}

QString CPlanWindow::Totals() const
{
    if (m_legs.empty())
        return QStringLiteral("在场地上单击，添加路点。");
    return QString::fromStdString(profile::TotalsText(m_car, m_legGroups));
}

QString CPlanWindow::ErrorText() const
{
    if (m_legs.empty())
        return {};
    // With legs present and the spread known, Redraw skips the band only for a refused leg, so an
    // empty one is explained that way. An unknown spread is left to EndErrorWords.
    if (m_car.SpreadKnown() && m_band.Empty())
        return QStringLiteral("有一段走不了：终点误差要等每一段都走得了才算得出。");
    return EndErrorWords(m_car, m_band);
}

QString CPlanWindow::ProgramTextShown() const
{
    return m_programText->toPlainText();
}

QString CPlanWindow::Refusal() const
{
    return m_refusal;
}

// Empty words clear the label. The text is kept in m_refusal as well, where SetName and
// SetPlanName read the outcome of their check.
void CPlanWindow::ShowRefusal(const QString& words)
{
    m_refusal = words;
    m_refusalLabel->setText(words);
    // In view, however the fields were scrolled.
    if (!words.isEmpty())
        m_fields->ensureWidgetVisible(m_refusalLabel);
}

bool CPlanWindow::GenerateProgram()
{
    // Holds either the compiled plan or the words why there is none; on a refusal the old program
    // text is cleared so that it is not taken for this plan's.
    const std::variant<plan::Compiled, std::string> compiled = plan::Compile(m_plan, m_car);
    if (const std::string* words = std::get_if<std::string>(&compiled)) {
        m_programText->clear();
        ShowRefusal(QStringLiteral("没有生成程序：") + QString::fromStdString(*words));
        return false;
    }
    auto program = std::make_unique<ProgramRecord>();
    plan::ToProgram(std::get<plan::Compiled>(compiled), *program);
    std::string refusal;
    // Shown before the question, so the operator can read the generated program when choosing; it
    // stays there if the answer is to cancel.
    m_programText->setPlainText(QString::fromStdString(scripttext::ProgramText(*program, &refusal)));
    m_fields->ensureWidgetVisible(m_programText);
    bool join = false;
    // An empty console program needs no question: join stays false.
    if (const std::uint32_t has = m_program.Record().header.count; has > 0) {
        const int answer = AskQuestion(
            QStringLiteral("控制程序中已有 %1 组。生成的 %2 组替换它，还是接在它的后面？")
                .arg(has)
                .arg(program->header.count),
            {QStringLiteral("替换"), QStringLiteral("接在后面"), QStringLiteral("取消")}, 0, this, 2);
        // The answer is the button's index: 0 replaces, 1 appends, anything else leaves the
        // console's program alone.
        if (answer != 0 && answer != 1)
            return false;
        join = answer == 1;
    }
    // Empty words mean the program was taken. Passing them to ShowRefusal in either case also
    // clears an older refusal.
    const QString words = m_take(*program, join);
    ShowRefusal(words);
    return words.isEmpty();
}

bool CPlanWindow::WaypointsFromProgram()
{
    // Uses the groups as the last Refresh read them, the same ones the canvas draws.
    if (m_programGroups.empty()) {
        ShowRefusal(QStringLiteral("控制程序是空的，没有路点可取。"));
        return false;
    }
    const std::optional<std::vector<plan::Waypoint>> points =
        plan::WaypointsOf(m_programGroups, m_plan.start, m_car);
    if (!points) {
        ShowRefusal(QStringLiteral("控制程序中有的组不是“原地转弯再直行”或一段弧线，取不出路点。"));
        return false;
    }
    // Replaces the whole list of waypoints and keeps the start, floor and picture; one undo brings
    // the old waypoints back.
    plan::Plan p = m_plan;
    p.waypoints = *points;
    ShowRefusal({});
    // The old index would point at an unrelated waypoint of the new list.
    m_selected = -1;
    Change(p, QStringLiteral("从程序取路点"));
    return true;
}

bool CPlanWindow::OpenPlan(const QString& path)
{
    plan::Plan read;
    std::string error;
    // Read into a separate plan, so a file that fails leaves the window's plan and undo steps
    // untouched.
    if (!plan::ReadPlanFile(QFile::encodeName(path).toStdString(), &read, &error)) {
        ShowMessage(QString::fromStdString(error) + QStringLiteral("\n未打开。"), this);
        return false;
    }
    // The window keeps the picture's file whole; the plan file names it from its own folder.
    m_planFolder = QFileInfo(path).absolutePath();
    // For a plan in /plans, the picture img/floor.png becomes /plans/img/floor.png; a name that is
    // already absolute stays as it is.
    if (read.picture)
        read.picture->file =
            QDir(m_planFolder).absoluteFilePath(QString::fromStdString(read.picture->file)).toStdString();
    m_selected = -1;
    // Opening is an ordinary step, so undo returns to the plan that was there before.
    Change(read, QStringLiteral("打开 %1").arg(QFileInfo(path).fileName()));
    // Marked after the push, which would otherwise move the stack off its clean state.
    m_stack.setClean();
    // Checked only now because the picture is loaded by the Redraw that Change sets off. The plan
    // is open either way.
    if (read.picture && m_canvas->m_picture.isNull())
        ShowMessage(
            QStringLiteral("底图“%1”读不出，场地上不画它。").arg(QString::fromStdString(read.picture->file)),
            this);
    return true;
}

bool CPlanWindow::SavePlan(const QString& path)
{
    // A copy, so that the relative picture name goes only into the file and the window's plan
    // keeps the absolute one. Relative names let the plan and its picture be moved together.
    plan::Plan written = m_plan;
    const QString folder = QFileInfo(path).absolutePath();
    if (written.picture)
        written.picture->file =
            QDir(folder).relativeFilePath(QString::fromStdString(written.picture->file)).toStdString();
    std::string reason;
    if (!route::WriteFileAtomically(QFile::encodeName(path).toStdString(), plan::WritePlan(written),
                                    &reason)) {
        ShowMessage(QString::fromStdString(reason), this);
        return false;
    }
    m_planFolder = folder;
    // Reached only after a successful write; a failed one leaves the clean mark and m_planFolder
    // as they were.
    m_stack.setClean();
    return true;
}

bool CPlanWindow::OpenPicture(const QString& path)
{
    // Loaded here to check that it can be read and to learn its width; the canvas gets its own
    // copy in Redraw.
    const QImage image(path);
    if (image.isNull()) {
        ShowMessage(QStringLiteral("“%1”不是读得出的图片。").arg(QDir::toNativeSeparators(path)), this);
        return false;
    }
    // The two points become the ends of the picture's top edge, with the floor's width as their
    // distance: 800 pixels on a floor 4000 mm wide gives 5 mm a pixel.
    plan::Plan p = m_plan;
    // At first as wide as the floor: 量比例 puts it to scale.
    p.picture = plan::FloorPicture{QFileInfo(path).absoluteFilePath().toStdString(),
                                   0.0,
                                   0.0,
                                   static_cast<double>(image.width()),
                                   0.0,
                                   p.floorWidthMm};
    Change(p, QStringLiteral("底图"));
    return true;
}

// Takes the two clicks in floor millimetres under the present scale and the real distance between
// them. At 5 mm a pixel, clicks 1000 mm apart are 200 pixels apart; if the real distance is 1500
// mm, the new scale is 7.5 mm a pixel.
void CPlanWindow::ScalePicture(const QPointF& aMm, const QPointF& bMm, double distanceMm)
{
    if (!m_plan.picture || distanceMm <= 0)
        return;
    const plan::FloorPicture& now = *m_plan.picture;
    const double pixels = std::hypot(now.bx - now.ax, now.by - now.ay);
    // Both the old scale and the new one divide by a distance in pixels, so two clicks on one spot
    // change nothing.
    if (pixels <= 0 || now.distanceMm <= 0 || Distance(aMm, bMm) <= 0)
        return;
    // Floor millimetres to the picture's pixels as it lies now: its top left on the floor's.
    const double mmPerPixel = now.distanceMm / pixels;
    const auto pixel = [&](const QPointF& mm) {
        // Picture rows count down from the top, so y is turned over: on a floor 3000 mm deep at 5
        // mm a pixel, y = 2500 is row 100.
        return QPointF(mm.x() / mmPerPixel, (m_plan.floorDepthMm - mm.y()) / mmPerPixel);
    };
    const QPointF a = pixel(aMm), b = pixel(bMm);
    plan::Plan p = m_plan;
    // The points are stored in picture pixels and not in floor millimetres, so they keep marking
    // the same spots of the picture under the new scale.
    p.picture = plan::FloorPicture{now.file, a.x(), a.y(), b.x(), b.y(), distanceMm};
    Change(p, QStringLiteral("底图比例"));
}

QWidget* CPlanWindow::Canvas() const
{
    return m_canvas;
}

// Pixels relative to the canvas, not to this window; OnFloor takes the same.
QPointF CPlanWindow::OnCanvas(double xMm, double yMm) const
{
    return m_canvas->Map(xMm, yMm);
}

QPointF CPlanWindow::OnFloor(const QPointF& canvasPx) const
{
    return m_canvas->Unmap(canvasPx);
}

namespace {

// The file the operator chooses, absolute; nothing when cancelled. A file chosen for the plan
// does not move where the console keeps its groups and programs.
std::optional<QString> ChooseFile(bool open, const QString& ext, const QString& name, const char* filter,
                                  QWidget* owner)
{
    // Remembered because using the dialog can change the process's current folder.
    const QString here = QDir::currentPath();
    CFileDialog dialog(open, ext, name, open ? kOfnHideReadOnly | kOfnFileMustExist : kOfnHideReadOnly,
                       QString::fromUtf8(filter), owner);
    const int result = dialog.DoModal();
    // Restored before the result is looked at, so cancelling puts the folder back too.
    QDir::setCurrent(here);
    if (result != IDOK)
        return std::nullopt;
    return QDir(here).absoluteFilePath(dialog.GetPathName());
}

}  // namespace

void CPlanWindow::OnOpen()
{
    if (const std::optional<QString> file = ChooseFile(true, QStringLiteral("txt"), {}, kPlanFilter, this))
        OpenPlan(*file);
}

void CPlanWindow::OnSave()
{
    // The suggested file name is the plan's name, or the same word the empty name field shows as
    // its placeholder.
    const QString name = m_plan.name.empty() ? QStringLiteral("路线") : QString::fromStdString(m_plan.name);
    if (const std::optional<QString> file =
            ChooseFile(false, QStringLiteral("txt"), name + QStringLiteral(".txt"), kPlanFilter, this))
        SavePlan(*file);
}

void CPlanWindow::OnOpenPicture()
{
    if (const std::optional<QString> file = ChooseFile(true, QStringLiteral("png"), {}, kPictureFilter, this))
        OpenPicture(*file);
}
