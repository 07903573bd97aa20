// The 车队 window: rows that follow the fleet's snapshots, the roster file, and the requests
// 全部执行, 全部中止, 识别 and 继续 handed to the fleet.
#include "fleetwindow.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "carchoice.h"
#include "link/driveclock.h"
#include "link/portname.h"
#include "placement.h"
#include "res/resource.h"
#include "route/groups.h"
#include "route/routefile.h"
#include "script/gbktext.h"
#include "seams.h"

namespace {

// How the link's state reads in a row.
QString LinkWords(fleet::CarLink link)
{
    // Disconnected leaves the switch for the last return, so that each path yields a text. Without
    // a default label, a compiler can warn when a new enumerator is not handled here.
    switch (link) {
    case fleet::CarLink::Unconnected:
        return QStringLiteral("未连接");
    case fleet::CarLink::Connecting:
        return QStringLiteral("正在连接");
    case fleet::CarLink::Connected:
        return QStringLiteral("已连接");
    case fleet::CarLink::Disconnected:
        break;
    }
    return QStringLiteral("已断开");
}

// How a run ended, as short as a row's cell is (the run line says the rest, as its tooltip).
QString EndWords(RunEnd end)
{
    switch (end) {
    case RunEnd::Completed:
        return QStringLiteral("执行完毕");
    case RunEnd::Aborted:
        return QStringLiteral("已中止");
    case RunEnd::DeviceLost:
        return QStringLiteral("已断开");
    case RunEnd::NoAnswer:
        return QStringLiteral("没有应答");
    case RunEnd::Failed:
        break;
    }
    return QStringLiteral("串口出错");
}

// The roster and the fleet's names are UTF-8 in std::string, the widgets take QString; the length
// is passed along, so the text need not end at a null byte.
QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8000 gives 255, 128,
// 0. Higher bits are ignored.
QColor RgbColour(std::uint32_t rgb)
{
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

}  // namespace

// A row's own background (the car's colour, the flash of 识别) stays seen on the chosen row:
// drawn first, the selection over it in a see-through highlight.
class RowBackgrounds : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, background.value<QBrush>());
        QStyleOptionViewItem see = option;
        QColor highlight = see.palette.color(QPalette::Highlight);
        // 70 of 255 is a little over a quarter opaque, so the colour filled in above still shows
        // through the selection.
        highlight.setAlpha(70);
        see.palette.setColor(QPalette::Highlight, highlight);
        // The usual highlighted text colour is meant for a solid highlight; over this thin one the
        // normal text colour stays readable.
        see.palette.setColor(QPalette::HighlightedText, see.palette.color(QPalette::Text));
        QStyledItemDelegate::paint(painter, see, index);
    }
};

// Every car's route and error band on one floor, in the car's colour: the same program driven
// by each car's own profile, the cars side by side half a metre apart, in the rows' order, as
// the virtual class's window stands them, so that no car's route hides another's.
class CFleetWindow::Floor : public QWidget {
public:
    explicit Floor(CFleetWindow* window) : QWidget(window), m_window(window)
    {
        setObjectName(QStringLiteral("floor"));
        setMinimumSize(200, 120);
    }

    // Works the routes out once and keeps them, so that a repaint or a resize only scales stored
    // points. It has to run again after a change to the rows, their order, their profiles or the
    // program; Show does so at its end, RefreshRoutes from outside.
    void Refresh()
    {
        m_routes.clear();
        for (std::size_t i = 0; i < m_window->m_rows.size(); ++i) {
            const Row& row = m_window->m_rows[i];
            const std::shared_ptr<const ProgramRecord> program =
                m_window->m_program ? m_window->m_program(row.profile) : nullptr;
            // A row without a program draws nothing, but its place stays free because the start is
            // counted from the row number: with rows 0 and 2 drawn, they start at 0 and 1000 mm.
            if (!program)
                continue;
            const std::vector<route::RouteGroup> groups = route::RouteGroupsOf(*program);
            route::Route drawn = profile::RouteOf(row.profile, groups);
            drawn.SetErrorBand(profile::ErrorBandOf(row.profile, groups));
            m_routes.push_back({std::move(drawn), m_window->ColourAt(static_cast<int>(i)), kApartMm * i});
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Qt::white);
        // Everything any car touches, at least a metre square about the start.
        double minX = -500, minY = -500, maxX = 500, maxY = 500;
        // Widens the bounds to hold a circle of radius r about the point; r is 0 for a bare point.
        // A band circle of 40 mm at x = 600 moves maxX to at least 640.
        const auto take = [&](double x, double y, double r) {
            minX = std::min(minX, x - r);
            maxX = std::max(maxX, x + r);
            minY = std::min(minY, y - r);
            maxY = std::max(maxY, y + r);
        };
        for (const auto& [drawn, colour, startX] : m_routes) {
            take(startX, 0, 0);
            for (const route::RouteLeg& leg : drawn.Legs())
                for (const route::RoutePoint& p : leg.points)
                    take(startX + p.x, p.y, 0);
            const route::ErrorBand& band = drawn.Band();
            for (std::size_t i = 0; i < band.centres.size(); ++i)
                take(startX + band.centres[i].x, band.centres[i].y, band.radiiMm[i]);
        }
        // The margin is 8 % of the longer side, and the smaller of the two scales fits both
        // directions without distortion. With nothing beyond the first square metre the margin is
        // 80 mm, so 1160 mm must fit; an area of 580 by 580 pixels then gives 0.5 pixels a
        // millimetre.
        const double margin = 0.08 * std::max(maxX - minX, maxY - minY);
        const QRectF area = QRectF(rect()).adjusted(6, 6, -6, -6);
        const double scale =
            std::min(area.width() / (maxX - minX + 2 * margin), area.height() / (maxY - minY + 2 * margin));
        // The pixel where the floor's (0, 0) falls, chosen so that the middle of the bounds lands
        // in the middle of the area. With x from -500 to 1500 at 0.5 pixels a millimetre, it lies
        // 250 pixels left of the centre.
        const QPointF origin(area.center().x() - (minX + maxX) / 2 * scale,
                             area.center().y() + (minY + maxY) / 2 * scale);
        // The floor's y grows upwards and the widget's downwards, hence the minus sign.
        const auto map = [&](double x, double y) {
            return QPointF(origin.x() + x * scale, origin.y() - y * scale);
        };
        // A line every metre, to read the floor by.
        painter.setPen(QPen(QColor(0xd8, 0xd8, 0xd8), 1));
        // Starts at the first whole metre inside the left edge: from -580, ceil(-0.58) gives 0, so
        // the lines fall on the floor's own metres however the picture is scaled.
        for (double x = std::ceil((minX - margin) / 1000) * 1000; x <= maxX + margin; x += 1000)
            painter.drawLine(map(x, minY - margin), map(x, maxY + margin));
        for (double y = std::ceil((minY - margin) / 1000) * 1000; y <= maxY + margin; y += 1000)
            painter.drawLine(map(minX - margin, y), map(maxX + margin, y));
        for (const auto& [drawn, colour, startX] : m_routes) {
            const route::ErrorBand& band = drawn.Band();
            QPainterPath shape;
            // Neighbouring circles of the band overlap. Under Qt's default odd-even rule a spot
            // inside two of them would become a hole; the winding rule unites them into one filled
            // shape.
            shape.setFillRule(Qt::WindingFill);
            for (std::size_t i = 0; i < band.centres.size(); ++i) {
                // At least half a pixel, so that a band of radius 0, or one scaled down very far,
                // still leaves a trace.
                const double r = std::max(band.radiiMm[i] * scale, 0.5);
                shape.addEllipse(map(startX + band.centres[i].x, band.centres[i].y), r, r);
            }
            QColor fill = colour;
            fill.setAlpha(50);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawPath(shape.simplified());
            painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            for (const route::RouteLeg& leg : drawn.Legs()) {
                QPolygonF line;
                for (const route::RoutePoint& p : leg.points)
                    line << map(startX + p.x, p.y);
                painter.drawPolyline(line);
            }
            painter.drawEllipse(map(startX, 0), 4, 4);  // where the car starts
        }
    }

private:
    static constexpr double kApartMm = 500.0;
    // The route stays in the car's own coordinates, starting at 0; startX is added only while
    // measuring and drawing, so whatever reads these points must add it too.
    struct Drawn {
        route::Route route;
        QColor colour;
        double startX;  // mm, on the floor
    };
    // Also the parent widget, which destroys the floor with itself, so the pointer stays valid for
    // as long as the floor lives.
    CFleetWindow* m_window;
    std::vector<Drawn> m_routes;
};

// Builds the widgets from top to bottom and connects them to the methods below. Nothing is asked
// of the fleet here: the requests are only stored, and the table starts without rows until AddCar
// or OpenRoster fills it.
CFleetWindow::CFleetWindow(Requests requests, ProgramFor program, std::unique_ptr<CDriveClock> clock,
                           QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_requests(std::move(requests)),
      m_program(std::move(program)),
      m_clock(std::move(clock))
{
    setWindowTitle(QStringLiteral("车队"));
    setObjectName(QStringLiteral("fleetWindow"));
    m_showSoon = new QTimer(this);
    m_showSoon->setSingleShot(true);
    m_showSoon->setInterval(kShowEveryMs);
    connect(m_showSoon, &QTimer::timeout, this, &CFleetWindow::ShowChangedRows);
    auto* layout = new QVBoxLayout(this);

    auto* files = new QHBoxLayout;
    m_title = new QLabel(this);
    files->addWidget(m_title, 1);
    // The layout only places the button; the window is its parent and also the context of the
    // connection, so the handler cannot run once the window is gone. The name becomes the object
    // name by which the button can be found.
    const auto button = [this](QBoxLayout* into, const QString& text, const char* name, auto&& onClick) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, onClick);
        into->addWidget(b);
        return b;
    };
    button(files, QStringLiteral("打开车队…"), "openRoster", [this] {
        CFileDialog dialog(true, QStringLiteral("txt"), QString(), kOfnFileMustExist | kOfnHideReadOnly,
                           QStringLiteral("车队文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||"), this);
        if (dialog.DoModal() == IDOK)
            OpenRoster(dialog.GetPathName());
    });
    button(files, QStringLiteral("保存车队…"), "saveRoster", [this] {
        CFileDialog dialog(false, QStringLiteral("txt"), m_rosterPath, kOfnHideReadOnly,
                           QStringLiteral("车队文件 (*.txt)|*.txt||"), this);
        if (dialog.DoModal() == IDOK)
            SaveRoster(dialog.GetPathName());
    });
    layout->addLayout(files);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("选"), QStringLiteral("颜色"), QStringLiteral("名称"),
                                        QStringLiteral("端口"), QStringLiteral("车型"),
                                        QStringLiteral("连接"), QStringLiteral("应答"),
                                        QStringLiteral("进度"), QStringLiteral("结果")});
    m_table->verticalHeader()->hide();
    // The table does not take ownership of a delegate set on it, so the table is made its parent
    // to have it deleted.
    m_table->setItemDelegate(new RowBackgrounds(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every column as wide as what it shows, so that a narrow window scrolls rather than cuts.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // itemChanged comes for the user's edits and also for what ShowRow writes itself. m_showing
    // tells them apart; without it, filling a row would be taken for an edit and lead back into
    // ShowRow.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_showing)
            return;
        const int row = item->row();
        if (item->column() == ColChosen)
            Choose(row, item->checkState() == Qt::Checked);
        else if (item->column() == ColName)
            RenameCar(row, item->text());
        else if (item->column() == ColPort)
            SetPort(row, item->text());
    });
    layout->addWidget(m_table, 1);

    auto* edits = new QHBoxLayout;
    // Asked at the click, not now, since the current row changes. It is -1 when there is none,
    // which the methods called with it turn away by their range check.
    const auto current = [this] { return m_table->currentRow(); };
    button(edits, QStringLiteral("添加"), "addCar", [this] { AddCar(); });
    button(edits, QStringLiteral("删除"), "removeCar", [this, current] { RemoveCar(current()); });
    button(edits, QStringLiteral("上移"), "moveUp", [this, current] { MoveCar(current(), -1); });
    button(edits, QStringLiteral("下移"), "moveDown", [this, current] { MoveCar(current(), +1); });
    edits->addStretch(1);
    layout->addLayout(edits);
    // What acts on the chosen car, and on a loss.
    auto* car = new QHBoxLayout;
    button(car, QStringLiteral("识别"), "identify", [this, current] { Identify(current()); });
    button(car, QStringLiteral("继续"), "resume", [this, current] { Resume(current()); });
    m_sameStop = new QCheckBox(QStringLiteral("同停"), this);
    m_sameStop->setToolTip(QStringLiteral("一辆小车断开时，全部小车停下。"));
    m_sameStop->setObjectName(QStringLiteral("sameStop"));
    // toggled also comes when Show sets the box from m_stopAllOnLoss; the check keeps that from
    // going out as a new request.
    connect(m_sameStop, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            SetStopAllOnLoss(on);
    });
    car->addWidget(m_sameStop);
    car->addStretch(1);
    layout->addLayout(car);

    auto* run = new QHBoxLayout;
    button(run, QStringLiteral("全部执行"), "startAll", [this] { StartAll(); });
    button(run, QStringLiteral("全部中止"), "stopAll", [this] { StopAll(); });
    button(run, QStringLiteral("全部检查"), "checkAll", [this] { CheckAll(); });
    m_statusLine = new QLabel(this);
    m_statusLine->setWordWrap(true);
    run->addWidget(m_statusLine, 1);
    layout->addLayout(run);

    m_floor = new Floor(this);
    layout->addWidget(m_floor, 1);
    resize(640, 600);
    // Comes last because Show writes to the title, the box, the table and the floor, which must
    // exist by then.
    Show();
}

// Closing the window leaves the cars as they are: the fleet goes with the console, whose exit
// stops every car; 全部中止 and the stop key stop them before.
CFleetWindow::~CFleetWindow() = default;

void CFleetWindow::PlaceBeside(const QWidget& console, const QRect& keep)
{
    placement::PlaceOwnWindow(*this, console, keep, size(), minimumSizeHint());
}

void CFleetWindow::RefreshRoutes()
{
    m_floor->Refresh();
}

// The fleet names a car by its id, since row numbers shift when cars are moved or removed. The
// result holds only until the next such change; -1 means that no row has this car, and callers
// must check for it before indexing.
int CFleetWindow::RowOf(fleet::CarId car) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == car)
            return static_cast<int>(i);
    return -1;
}

void CFleetWindow::OnCarChanged(fleet::CarId car, const fleet::CarState& state)
{
    const int row = RowOf(car);
    if (row < 0)
        return;
    // The state is stored at once, so that Resume and the other methods see the newest one; only
    // the drawing waits for the timer. Several snapshots of one car within the interval leave one
    // entry in m_unshown and cost one ShowRow.
    m_rows[row].state = state;
    if (std::find(m_unshown.begin(), m_unshown.end(), row) == m_unshown.end())
        m_unshown.push_back(row);
    // A running timer is not started again: a steady flow of snapshots would otherwise keep
    // pushing the drawing off.
    if (!m_showSoon->isActive())
        m_showSoon->start();
}

void CFleetWindow::ShowChangedRows() const
{
    // The list is emptied before the rows are drawn. It holds row numbers, which may be out of
    // date after a move or a removal; those redraw the whole table through Show, so an old number
    // merely draws another row once more or fails the range check.
    for (const int row : std::exchange(m_unshown, {}))
        if (row < static_cast<int>(m_rows.size()))
            ShowRow(row);
}

void CFleetWindow::OnIdentified(fleet::CarId car)
{
    const int row = RowOf(car);
    if (row < 0)
        return;
    // The row lights while the car's outputs do.
    m_rows[row].flashUntil = m_clock->NowMs() + CDriveController::kIdentifyMs;
    // Draws the row at once instead of through m_unshown, so that the light does not wait for the
    // timer.
    ShowRow(row);
    ScheduleFlash();
}

// Waits for one moment at a time, the earliest end of a flash, and is called again after it. With
// rows ending at 1500 and 2000, it wakes at 1500, clears the first, then sets the wake for 2000;
// when no row flashes, it cancels the wake and the chain ends.
void CFleetWindow::ScheduleFlash()
{
    std::optional<qint64> next;
    for (const Row& row : m_rows)
        if (row.flashUntil && (!next || *row.flashUntil < *next))
            next = row.flashUntil;
    if (!next) {
        m_clock->CancelWake();
        return;
    }
    m_clock->WakeAt(*next, [this] {
        const qint64 now = m_clock->NowMs();
        // Goes through the rows afresh, because they may have moved since the wake was set; rows
        // whose ends have both passed go out together.
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].flashUntil && *m_rows[i].flashUntil <= now) {
                m_rows[i].flashUntil.reset();
                ShowRow(static_cast<int>(i));
            }
        ScheduleFlash();
    });
}

void CFleetWindow::OnActionRefused(fleet::CarId car, const QString& message)
{
    // A car without a row has no name to put in front, so its message is shown alone.
    const int row = RowOf(car);
    Say(row < 0 ? message : QStringLiteral("%1：%2").arg(Utf8(m_rows[row].car.name), message));
}

void CFleetWindow::StartAll()
{
    // A chosen car without a program is put in with a null one, and Start then turns the whole
    // list down. The last value, 0, is the group to begin with.
    std::vector<fleet::CarStart> cars;
    for (const Row& row : m_rows)
        if (row.chosen)
            cars.push_back({row.id, m_program ? m_program(row.profile) : nullptr, 0});
    if (cars.empty()) {
        Say(QStringLiteral("没有选中的小车。请在“选”一栏勾选要执行的小车。"));
        return;
    }
    Start(cars);
}

void CFleetWindow::Resume(int row)
{
    if (row < 0 || row >= Rows())
        return;
    const Row& car = m_rows[row];
    // resumeAt is empty when there is nothing to go on with. It counts groups from 0, while the
    // row shows it from 1: a value of 4 reads 可从第 5 项继续 and is handed on as 4.
    if (!car.state.resumeAt) {
        Say(QStringLiteral("%1 没有可以继续的运行。").arg(Utf8(car.car.name)));
        return;
    }
    Start({{car.id, m_program ? m_program(car.profile) : nullptr, *car.state.resumeAt}});
}

// The first half of a start: it asks the fleet to open the connections, and OnStartPrepared
// decides on the outcome. One car without a program refuses the start for the whole list, before
// anything is asked of the fleet.
void CFleetWindow::Start(const std::vector<fleet::CarStart>& cars)
{
    for (const fleet::CarStart& car : cars)
        if (!car.program) {
            Say(QStringLiteral("没有可执行的控制程序。"));
            return;
        }
    // The count and the status line are set before the request, so that they are right, and the
    // line does not cover a later one, even if the answer comes within the call.
    m_starting = cars.size();
    Say(QStringLiteral("正在打开 %1 辆小车的连接…").arg(cars.size()));
    m_requests.prepareStart(cars);
}

// The second half of a start. Each path ends in exactly one of go and cancelStart; a new path must
// keep to that, or the prepared start is left undecided.
void CFleetWindow::OnStartPrepared(const std::vector<fleet::CarRefusal>& refused)
{
    if (refused.empty()) {
        m_requests.go();
        Say(QStringLiteral("已全部启动。"));
        return;
    }
    // Nothing has moved yet: the operator says whether the others go without these.
    QStringList named;
    for (const fleet::CarRefusal& car : refused) {
        const int row = RowOf(car.car);
        named << QStringLiteral("%1：%2").arg(row < 0 ? QString::number(car.car) : Utf8(m_rows[row].car.name),
                                              car.message);
    }
    // Compared with the number Start asked for: 1 refused of 3 leaves others to ask about, 3 of 3
    // leaves none, and then there is only a message and no question.
    const bool othersOpen = refused.size() < m_starting;
    const QString text =
        QStringLiteral("这些小车的连接打不开，还没有任何小车开始动：\n%1").arg(named.join(QLatin1Char('\n')));
    if (!othersOpen) {
        ShowMessage(text, this);
        m_requests.cancelStart();
        Say(QStringLiteral("没有启动。"));
        return;
    }
    const int answer = AskQuestion(text + QStringLiteral("\n\n其余的小车要启动吗？"),
                                   {QStringLiteral("启动其余"), QStringLiteral("全部不启动")}, 1, this, 1);
    // Only the first button starts the cars; whatever else the question returns cancels.
    if (answer == 0) {
        m_requests.go();
        Say(QStringLiteral("已启动其余的小车。"));
    } else {
        m_requests.cancelStart();
        Say(QStringLiteral("没有启动。"));
    }
}

void CFleetWindow::StopAll()
{
    m_requests.stopAll();
    Say(QStringLiteral("已全部中止。"));
}

void CFleetWindow::CheckAll()
{
    // Each car's delay shows in its row as it comes, and holds back the next start's first
    // frames so that they reach the cars together.
    m_requests.checkAll();
    Say(QStringLiteral("连接检查已发给每辆小车：应答的毫秒数显示在“应答”一栏。"));
}

void CFleetWindow::Identify(int row)
{
    if (row < 0 || row >= Rows())
        return;
    m_requests.identify(m_rows[row].id);
}

void CFleetWindow::SetStopAllOnLoss(bool on)
{
    // Kept here for the roster file and passed on to the fleet. Show then sets the box for callers
    // other than the box itself.
    m_stopAllOnLoss = on;
    m_requests.stopAllOnLoss(on);
    Show();
}

// Tries numbers from one past the row count. With 小车 1 and 小车 3 in the table it begins at 3, finds
// that taken and settles on 4, with COM4. From 9 on the port is left empty for the user to fill
// in.
fleet::CarId CFleetWindow::AddCar()
{
    // The next number no car is named by; COMn while the console's ports have one.
    int n = Rows() + 1;
    const auto taken = [this](const std::string& name) {
        return std::any_of(m_rows.begin(), m_rows.end(),
                           [&](const Row& row) { return row.car.name == name; });
    };
    while (taken(QStringLiteral("小车 %1").arg(n).toStdString()))
        ++n;
    Row row;
    row.car.name = QStringLiteral("小车 %1").arg(n).toStdString();
    row.car.port = n <= 8 ? QStringLiteral("COM%1").arg(n).toStdString() : std::string();
    // The index is the place the new car is about to take, one past the present last car, so this
    // must come before the push_back below.
    row.car.colour = roster::ColourOf(Roster(), m_rows.size());
    row.id = m_requests.addCar({Utf8(row.car.name), Utf8(row.car.port)});
    row.state.entry = {Utf8(row.car.name), Utf8(row.car.port)};
    m_rows.push_back(std::move(row));
    Show();
    // Only after Show does the table have the new row that is made current here.
    m_table->setCurrentCell(Rows() - 1, ColName);
    return m_rows.back().id;
}

void CFleetWindow::RemoveCar(int row)
{
    if (row < 0 || row >= Rows())
        return;
    // The fleet is told first, because the id is lost with the row on the next line.
    m_requests.removeCar(m_rows[row].id);
    m_rows.erase(m_rows.begin() + row);
    Show();
}

// Takes over a name typed in the table or given by a caller. An empty name or one another car has
// is refused with a message, and an unchanged one sends no request. Each of these ends in ShowRow,
// which puts the stored name back over the typed text.
void CFleetWindow::RenameCar(int row, const QString& name)
{
    if (row < 0 || row >= Rows())
        return;
    const QString trimmed = name.trimmed();
    const std::string utf8 = trimmed.toStdString();
    // Rows are compared by address, so that a car's own present name does not count as taken.
    const bool taken = std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& other) {
        return &other != &m_rows[row] && other.car.name == utf8;
    });
    if (trimmed.isEmpty() || taken) {
        Say(trimmed.isEmpty() ? QStringLiteral("小车要有名称。")
                              : QStringLiteral("已经有一辆小车叫“%1”，请换一个名称。").arg(trimmed));
    } else if (utf8 != m_rows[row].car.name) {
        m_rows[row].car.name = utf8;
        m_requests.rename(m_rows[row].id, trimmed);
    }
    ShowRow(row);
}

// Works as RenameCar does: a port that ReadPortName refuses is explained in the status line, and
// ShowRow restores the stored one. The fleet hears only of a port that differs.
void CFleetWindow::SetPort(int row, const QString& port)
{
    if (row < 0 || row >= Rows())
        return;
    const QString trimmed = port.trimmed();
    QString why;
    if (!ReadPortName(trimmed, &why)) {
        Say(QStringLiteral("%1：%2").arg(Utf8(m_rows[row].car.name), why));
    } else if (trimmed.toStdString() != m_rows[row].car.port) {
        m_rows[row].car.port = trimmed.toStdString();
        m_requests.setPort(m_rows[row].id, trimmed);
    }
    ShowRow(row);
}

void CFleetWindow::MoveCar(int row, int by)
{
    const int to = row + by;
    if (row < 0 || row >= Rows() || to < 0 || to >= Rows())
        return;
    // The whole row changes place, with its id, state, tick and any flash, so the fleet need not
    // be told. The order counts for the floor, where the start follows the row number, and for the
    // saved file.
    std::swap(m_rows[row], m_rows[to]);
    Show();
    m_table->setCurrentCell(to, ColName);
}

void CFleetWindow::Choose(int row, bool chosen)
{
    if (row < 0 || row >= Rows())
        return;
    m_rows[row].chosen = chosen;
    ShowRow(row);
}

QColor CFleetWindow::ColourAt(int row) const
{
    return RgbColour(m_rows[row].car.colour);
}

// Builds the roster from the rows as they stand now. It works on copies, so the colour mark set
// below does not stay in m_rows and is worked out anew each time.
roster::Roster CFleetWindow::Roster() const
{
    roster::Roster out;
    out.name = m_rosterName.toStdString();
    out.stopAllOnLoss = m_stopAllOnLoss;
    for (const Row& row : m_rows)
        out.cars.push_back(row.car);
    // A car keeps the colour it was shown in: one the palette gave it by its place is written
    // out once the car has moved from that place.
    for (std::size_t i = 0; i < out.cars.size(); ++i) {
        roster::RosterCar& car = out.cars[i];
        if (!car.colourSet) {
            // An empty roster names no colours, so ColourOf gives the palette's own for place i. A
            // car coloured by place 2 and moved to place 0 differs from that place's colour, which
            // sets the mark; moved back, it matches again.
            roster::Roster palette;
            car.colourSet = roster::ColourOf(palette, i) != car.colour;
        }
    }
    return out;
}

bool CFleetWindow::OpenRoster(const QString& path)
{
    // Read into a local roster first: when the file is refused, the cars now in the window and in
    // the fleet stay as they were.
    roster::Roster read;
    std::string error;
    const std::string fsPath = QFile::encodeName(path).toStdString();
    if (!roster::ReadRosterFile(fsPath, &read, &error)) {
        ShowMessage(QStringLiteral("打不开车队文件：%1").arg(Utf8(error)), this);
        return false;
    }
    // The old cars leave the fleet before the rows with their ids are cleared, and before the new
    // ones come in.
    for (const Row& row : m_rows)
        m_requests.removeCar(row.id);
    m_rows.clear();
    QStringList unread;
    for (std::size_t i = 0; i < read.cars.size(); ++i) {
        Row row;
        row.car = read.cars[i];
        row.car.colour = roster::ColourOf(read, i);
        row.profileFile = Utf8(roster::ProfilePathOf(fsPath, row.car));
        QString why;
        // A profile that cannot be read does not stop the roster from opening. The car gets the
        // built-in one, and the reasons are gathered for a single message at the end, once the new
        // rows are shown.
        if (!ReadCarFile(row.profileFile, &row.profile, &why)) {
            unread << QStringLiteral("%1：%2").arg(Utf8(row.car.name), why);
            row.profile = profile::BuiltIn();
        }
        const fleet::CarEntry entry{Utf8(row.car.name), Utf8(row.car.port)};
        row.id = m_requests.addCar(entry);
        row.state.entry = entry;
        m_rows.push_back(std::move(row));
    }
    m_rosterName = Utf8(read.name);
    m_rosterPath = path;
    m_stopAllOnLoss = read.stopAllOnLoss;
    m_requests.stopAllOnLoss(m_stopAllOnLoss);
    Show();
    if (!unread.isEmpty())
        ShowMessage(QStringLiteral("这些小车的车型读不出，路线按内置车型画：\n%1")
                        .arg(unread.join(QLatin1Char('\n'))),
                    this);
    return true;
}

bool CFleetWindow::SaveRoster(const QString& path)
{
    // What the reader would refuse (two cars on one port) is not written: said, and the file
    // before stays. Replaced whole, so that a failed save leaves the roster before in place.
    const std::string text = roster::WriteRoster(Roster());
    // Reads the finished text back with the roster reader; the result holds either a roster or a
    // TextError, and only the error matters here.
    const auto back = roster::ReadRoster(text);
    if (const auto* error = std::get_if<profile::TextError>(&back)) {
        ShowMessage(QStringLiteral("车队不能这样保存：%1").arg(Utf8(error->message)), this);
        return false;
    }
    std::string reason;
    if (!route::WriteFileAtomically(QFile::encodeName(path).toStdString(), text, &reason)) {
        ShowMessage(Utf8(reason), this);
        return false;
    }
    // Set only after a successful write; 保存车队… proposes this path the next time.
    m_rosterPath = path;
    return true;
}

QString CFleetWindow::Cell(int row, int column) const
{
    // Draws the waiting rows first, so that the text returned matches the latest snapshot instead
    // of what the timer has last shown.
    ShowChangedRows();
    const QTableWidgetItem* item = m_table->item(row, column);
    return item ? item->text() : QString();
}

bool CFleetWindow::Flashing(int row) const
{
    // The row must exist, as there is no range check here. The flash counts as on until
    // ScheduleFlash's wake has cleared it.
    return m_rows[row].flashUntil.has_value();
}

QString CFleetWindow::StatusText() const
{
    return m_status;
}

void CFleetWindow::Say(const QString& text)
{
    m_status = text;
    m_statusLine->setText(text);
}

void CFleetWindow::Show()
{
    // Keeps setChecked from being taken for a click. The flag is dropped before the loop because
    // ShowRow sets and clears it itself; it does not nest, so nothing after a ShowRow call is
    // covered by it any more.
    m_showing = true;
    m_title->setText(m_rosterName.isEmpty()
                         ? QStringLiteral("车队（%1 辆）").arg(Rows())
                         : QStringLiteral("车队 %1（%2 辆）").arg(m_rosterName).arg(Rows()));
    m_sameStop->setChecked(m_stopAllOnLoss);
    m_table->setRowCount(Rows());
    m_showing = false;
    for (int row = 0; row < Rows(); ++row)
        ShowRow(row);
    // Works out the routes of the whole fleet again, which is why a change that touches no route
    // goes through ShowRow alone.
    m_floor->Refresh();
}

void CFleetWindow::ShowRow(int row) const
{
    const Row& car = m_rows[row];
    const fleet::CarState& state = car.state;
    m_showing = true;
    // Makes the cell's item on first use and reuses it afterwards; the table owns it. The flags
    // are written each time, so a column that needs others, as the tick does, must set them after
    // this call.
    const auto set = [this, row](int column, const QString& text, bool editable = false) {
        QTableWidgetItem* item = m_table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            m_table->setItem(row, column, item);
        }
        item->setText(text);
        item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return item;
    };
    QTableWidgetItem* chosen = set(ColChosen, QString());
    chosen->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    chosen->setCheckState(car.chosen ? Qt::Checked : Qt::Unchecked);
    set(ColColour, QString())->setBackground(ColourAt(row));
    set(ColName, Utf8(car.car.name), true);
    set(ColPort, Utf8(car.car.port), true);
    set(ColProfile, car.profileFile.isEmpty() ? QStringLiteral("内置") : Utf8(car.profile.name));
    set(ColLink, LinkWords(state.link));
    set(ColDelay, state.checkMs ? QStringLiteral("%1 毫秒").arg(*state.checkMs) : QStringLiteral("—"));
    // The first case that fits wins: a running car shows its group, then a waiting one 等待启动, then
    // a stopped one where it can go on. Groups count from 0, so group 4 of 12 reads 第 5/12 项.
    // Otherwise the cell is empty.
    QString place;
    if (state.drive.phase == DrivePhase::Running && state.drive.group >= 0)
        place = QStringLiteral("第 %1/%2 项").arg(state.drive.group + 1).arg(state.drive.groups);
    else if (state.held || state.preparing)
        place = QStringLiteral("等待启动");
    else if (state.resumeAt)
        place = QStringLiteral("可从第 %1 项继续").arg(*state.resumeAt + 1);
    set(ColPlace, place);
    // How the last run ended, once no run is on its way: a new run's row shows no old end.
    const bool underway = state.drive.phase == DrivePhase::Running || state.held || state.preparing;
    set(ColEnd, state.end && !underway ? EndWords(*state.end) : QString());
    // The whole row says what failed last, and lights while 识别 lights the car.
    const QString tip = state.failure.isEmpty() ? FromGbk(state.drive.runLine) : state.failure;
    // The calls above have made an item in each column, so item() is not null here; a new column
    // needs its own call to set before this loop.
    for (int column = 0; column < ColumnCount; ++column) {
        QTableWidgetItem* item = m_table->item(row, column);
        item->setToolTip(tip);
        // The colour cell keeps the car's colour during a flash. The others are set back to
        // transparent when none is on, which is how the yellow goes away.
        if (column != ColColour)
            item->setBackground(car.flashUntil ? QColor(0xff, 0xe0, 0x40) : QColor(Qt::transparent));
    }
    m_showing = false;
}
