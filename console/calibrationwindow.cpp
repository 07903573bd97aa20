/*
 * Guides the operator through measuring a car and turns the measurements into a car profile. Plan
 * lists the runs; Go drives the current one through m_test, OnSnapshot notes its end, Enter
 * records what was measured and Advance moves to the next gap. When no gap is left, Go drives a
 * square each way, and the two end points correct the left and right turn rates. The state lies in
 * m_current, m_moving, m_awaiting and m_squareWay, and Show redraws the window from it after a
 * change. Figures are not stored: Measured works them out from m_runs each time.
 */
#include "calibrationwindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "placement.h"
#include "res/resource.h"
#include "script/directions.h"
#include "seams.h"

namespace {

using Kind = CCalibrationWindow::Kind;

// Two durations each, three times: the fit of speed and lag needs two, the spread three.
constexpr std::uint16_t kStraightMs[2] = {1500, 3000};
constexpr std::uint16_t kTurnMs[2] = {1000, 2000};
// An arc takes its lag from its straight direction: the longer it runs, the less an error
// in that lag changes its rates.
constexpr std::uint16_t kArcMs = 3000;
constexpr int kTimes = 3;

// A code that is not on the pad gives an empty string.
QString Word(std::uint16_t code)
{
    const PadButton* d = FindPadDirection(code);
    return d ? QString::fromUtf8(d->padWord) : QString();
}

QString Number(double v)
{
    return QString::number(v, 'f', 1);
}

// A measurement as typed: a number, with a decimal point or comma.
std::optional<double> ReadNumber(const QString& typed)
{
    QString text = typed.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The pointer goes into the profile passed in and is good only while its list of directions stays
// unchanged. Measured dereferences it without a test, so the start profile must have an entry for
// each code that is measured or corrected.
profile::DirectionFigures* FindMutable(profile::CarProfile& car, std::uint16_t code)
{
    for (auto& d : car.directions)
        if (d.code == code)
            return &d;
    return nullptr;
}

// The runs of one direction as the fit takes them: millimetres (or degrees) by duration.
std::vector<profile::Run> FitRuns(const std::vector<CCalibrationWindow::CalibrationRun>& runs,
                                  std::uint16_t code, std::vector<int>* indices)
{
    // out and indices grow together: entry k of the fit's input is run indices[k]. A run left out
    // by the operator is still passed, with used false, but one without a measurement is skipped.
    // Straight runs are typed in centimetres, so 75 becomes 750 mm; degrees stay as they are.
    std::vector<profile::Run> out;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
        const auto& r = runs[i];
        if (r.code != code || !r.measured)
            continue;
        const double value = r.kind == Kind::Straight ? *r.measured * 10.0 : *r.measured;
        out.push_back({static_cast<double>(r.ms), value, r.used});
        indices->push_back(i);
    }
    return out;
}

CCalibrationWindow::CalibrationRun PlanRun(std::uint16_t code, std::uint16_t ms, Kind kind)
{
    CCalibrationWindow::CalibrationRun run;
    run.code = code;
    run.ms = ms;
    run.kind = kind;
    return run;
}

// The fit of each of 前, 后, 左 and 右 that its runs measured so far determine, with the
// indices of those runs (the fit's outliers are named by them).
struct DirectionFit {
    std::uint16_t code;
    profile::RateFit fit;
    std::vector<int> indices;
};
std::vector<DirectionFit> FitsOf(const std::vector<CCalibrationWindow::CalibrationRun>& runs)
{
    std::vector<DirectionFit> fits;
    // A direction whose runs do not yet determine a fit is simply absent from the result, so
    // callers must go by code and not by position.
    for (std::uint16_t code :
         {direction::kForward, direction::kBackward, direction::kLeft, direction::kRight}) {
        std::vector<int> indices;
        if (const std::optional<profile::RateFit> fit = profile::FitRateAndLag(FitRuns(runs, code, &indices)))
            fits.push_back({code, *fit, std::move(indices)});
    }
    return fits;
}

// The mean of a figure measured more than once, with its spread over the runs (unknown from one).
profile::Figure MeanOf(const std::vector<double>& values)
{
    // values must not be empty, as the mean divides by its size; Measured skips a diagonal without
    // usable arcs before it calls this.
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (double v : values)
        sum += v;
    const double mean = sum / n;
    if (values.size() < 2)
        return {mean, std::nullopt};
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    // The sample deviation, dividing by n - 1: for 100, 110 and 120 the mean is 110, the squares
    // add up to 200, and the spread is the root of 200 / 2, which is 10.
    return {mean, std::sqrt(squares / (n - 1))};
}

// The name a calibration offers for the car it makes: the start's, unless that is the built-in car.
QString StartName(const profile::CarProfile& start)
{
    return start.name == profile::BuiltIn().name ? QStringLiteral("我的小车")
                                                 : QString::fromStdString(start.name);
}

// The straight direction whose lag a diagonal's single arc is taken with.
std::uint16_t StraightOf(std::uint16_t diagonal)
{
    // Anything without the forward bit gives backward, so the result means something only for a
    // diagonal.
    return diagonal & direction::kForward ? direction::kForward : direction::kBackward;
}

}  // namespace

// Lists the runs in the order they are driven: 2 directions × 2 durations × 3 times make 12
// straight runs, then 12 turns, then 3 arcs for each diagonal. The arcs come last because their
// rates are worked out with the lag the straight runs give.
std::vector<CCalibrationWindow::CalibrationRun> CCalibrationWindow::Plan()
{
    std::vector<CalibrationRun> plan;
    for (std::uint16_t code : {direction::kForward, direction::kBackward})
        for (std::uint16_t ms : kStraightMs)
            for (int i = 0; i < kTimes; ++i)
                plan.push_back(PlanRun(code, ms, Kind::Straight));
    for (std::uint16_t code : {direction::kLeft, direction::kRight})
        for (std::uint16_t ms : kTurnMs)
            for (int i = 0; i < kTimes; ++i)
                plan.push_back(PlanRun(code, ms, Kind::Turn));
    // A diagonal is a code with a sideways bit and a lengthways bit both set; the plain directions
    // fail one of the two tests.
    for (const PadButton& d : kPadDirections)
        if ((d.code & (direction::kLeft | direction::kRight)) &&
            (d.code & (direction::kForward | direction::kBackward)))
            for (int i = 0; i < kTimes; ++i)
                plan.push_back(PlanRun(d.code, kArcMs, Kind::Arc));
    return plan;
}

CCalibrationWindow::CCalibrationWindow(const profile::CarProfile& start, TestStep test, StopCar stop,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_start(start),
      m_test(std::move(test)),
      m_stop(std::move(stop)),
      m_runs(Plan())
{
    setWindowTitle(QStringLiteral("标定"));
    // Closing only hides the window, so the measurements are still there when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_instruction = new QLabel(this);
    m_instruction->setWordWrap(true);
    m_instruction->setObjectName(QStringLiteral("instruction"));

    m_table = new QTableWidget(static_cast<int>(m_runs.size()), 3, this);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("方向"), QStringLiteral("时间"), QStringLiteral("量得")});
    m_table->verticalHeader()->setVisible(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A list to look at and click, never where the keys go: Space is the go, whatever is current.
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_first = new QLineEdit(this);
    m_first->setObjectName(QStringLiteral("measured"));
    m_second = new QLineEdit(this);
    m_second->setObjectName(QStringLiteral("chord"));
    m_second->setPlaceholderText(QStringLiteral("弦长（厘米）"));
    // Return goes on: it records what was typed when a measurement is awaited, else it is the go.
    const auto enter = [this] {
        if (ExpectsMeasurement())
            Enter(m_first->text(), m_second->text());
        else
            Go();
    };
    connect(m_first, &QLineEdit::returnPressed, this, enter);
    connect(m_second, &QLineEdit::returnPressed, this, enter);
    m_first->installEventFilter(this);
    m_second->installEventFilter(this);

    auto* go = new QPushButton(QStringLiteral("开始（空格）"), this);
    go->setObjectName(QStringLiteral("go"));
    connect(go, &QPushButton::clicked, this, &CCalibrationWindow::Go);
    auto* record = new QPushButton(QStringLiteral("记下"), this);
    connect(record, &QPushButton::clicked, this, [this] { Enter(m_first->text(), m_second->text()); });
    auto* stopButton = new QPushButton(QStringLiteral("中止"), this);
    stopButton->setObjectName(QStringLiteral("stop"));
    connect(stopButton, &QPushButton::clicked, this, &CCalibrationWindow::Stop);
    // currentRow is -1 when no row is chosen; Repeat and the handler of 不计 both refuse that.
    const auto chosen = [this] { return m_table->currentRow(); };
    auto* repeat = new QPushButton(QStringLiteral("重做这次"), this);
    connect(repeat, &QPushButton::clicked, this, [this, chosen] { Repeat(chosen()); });
    auto* leaveOut = new QPushButton(QStringLiteral("不计 / 计入这次"), this);
    connect(leaveOut, &QPushButton::clicked, this, [this, chosen] {
        const int i = chosen();
        // Passing the present used as out makes the button a toggle: a counted run has used true,
        // so it is left out, and the next click counts it again.
        if (i >= 0 && i < static_cast<int>(m_runs.size()))
            LeaveOut(i, m_runs[i].used);
    });
    // The walk's buttons are clicked, never where the keys go: after 重做这次 or 开始 by the
    // mouse the keyboard stays in 量得, where Space is the go and Return records what was typed
    // (a button holding the keyboard would take Space as another click of itself).
    for (QPushButton* button : {go, record, stopButton, repeat, leaveOut})
        button->setFocusPolicy(Qt::NoFocus);

    m_fits = new QLabel(this);
    m_fits->setObjectName(QStringLiteral("fits"));
    m_fits->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_side = new QSpinBox(this);
    m_side->setRange(20, 500);
    // Set before valueChanged is connected, so filling in the first value does not call
    // SetSquareSide.
    m_side->setValue(m_sideCm);
    m_side->setSuffix(QStringLiteral(" 厘米"));
    connect(m_side, &QSpinBox::valueChanged, this, &CCalibrationWindow::SetSquareSide);
    m_square = new QLabel(this);
    m_square->setWordWrap(true);

    m_startFigures = new QLabel(this);
    m_startFigures->setObjectName(QStringLiteral("start"));
    m_startFigures->setWordWrap(true);

    // A car measured again keeps its name unless the operator gives another.
    m_name = new QLineEdit(StartName(m_start), this);
    auto* save = new QPushButton(QStringLiteral("保存车型…"), this);
    connect(save, &QPushButton::clicked, this, &CCalibrationWindow::Save);

    auto* entryRow = new QHBoxLayout;
    entryRow->addWidget(new QLabel(QStringLiteral("量得："), this));
    entryRow->addWidget(m_first);
    entryRow->addWidget(m_second);
    entryRow->addWidget(record);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(go);
    buttons->addWidget(stopButton);
    buttons->addWidget(repeat);
    buttons->addWidget(leaveOut);
    auto* squareRow = new QHBoxLayout;
    squareRow->addWidget(new QLabel(QStringLiteral("方形边长："), this));
    squareRow->addWidget(m_side);
    squareRow->addStretch();
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(new QLabel(QStringLiteral("车型名称："), this));
    saveRow->addWidget(m_name);
    saveRow->addWidget(save);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_instruction);
    layout->addLayout(entryRow);
    layout->addLayout(buttons);
    layout->addWidget(m_table);
    layout->addWidget(m_fits);
    layout->addWidget(m_startFigures);
    layout->addLayout(squareRow);
    layout->addWidget(m_square);
    layout->addLayout(saveRow);
    // Show writes to the labels, both entry fields and the table, so it has to wait until all of
    // them exist.
    Show();
}

// Closing stops the car (closeEvent); a window destroyed with the console leaves that to the
// console's own exit, which stops whatever may still be on the car.
CCalibrationWindow::~CCalibrationWindow() = default;

void CCalibrationWindow::SetStart(const profile::CarProfile& start)
{
    // The start supplies the figures of directions not yet measured, so it is fixed while the car
    // moves or any run holds a measurement. Until then another start may replace it.
    const bool underWay = m_moving || std::any_of(m_runs.begin(), m_runs.end(), [](const CalibrationRun& r) {
                              return r.measured.has_value();
                          });
    if (underWay || start == m_start)
        return;
    m_start = start;
    // Only typing by the operator marks the field as modified, and setText clears that mark, so an
    // offered name can be replaced again by the next start.
    if (!m_name->isModified())
        m_name->setText(StartName(m_start));
    Show();
}

void CCalibrationWindow::PlaceBeside(const QWidget& console, const QRect& keep)
{
    // adjustSize first, because the size handed to the placement has to be the one the layout asks
    // for.
    adjustSize();
    placement::PlaceOwnWindow(*this, console, keep, size(), minimumSizeHint());
}

// The single go for the whole walk, reached from the button, Space and Return. Pressing it at the
// wrong moment does nothing: a moving car, an awaited measurement and a square whose end is still
// to be entered are each refused, which also makes a held key harmless.
void CCalibrationWindow::Go()
{
    if (m_moving)
        return;
    if (m_current >= 0) {
        if (m_awaiting)
            return;  // the last run's measurement first (or 重做这次)
        const CalibrationRun& run = m_runs[m_current];
        // A test step that is refused changes no state, so the same run can be started again.
        if (m_test(run.code, run.ms)) {
            m_moving = true;
            // Set at the start rather than the end of the run. ExpectsMeasurement hides it while
            // the car moves, and CarStopped takes it back if the run is cut short.
            m_awaiting = true;
        }
        Show();
        return;
    }
    // Every run measured: the square, clockwise first, then counter-clockwise.
    if (!m_squareWay && (!m_clockwiseEnd || !m_counterEnd)) {
        // true is clockwise. The first end still lacking decides the way, so a square that was
        // stopped is driven again from its first leg before the other one has its turn.
        m_squareWay = !m_clockwiseEnd;
        // The legs are worked out once for the square, from the figures as they stand now; a
        // change to the runs or the side while it is driven does not alter them.
        m_legs = SquareLegs(*m_squareWay);
        m_leg = 0;
        StartSquareLeg();
    }
    Show();
}

void CCalibrationWindow::StartSquareLeg()
{
    if (m_leg >= m_legs.size())
        return;
    // A refused leg abandons the square, since the remaining legs would no longer start from the
    // right place. m_squareWay is cleared so that Go can begin it anew.
    if (m_test(m_legs[m_leg].first, m_legs[m_leg].second))
        m_moving = true;
    else
        m_squareWay.reset();
}

void CCalibrationWindow::OnSnapshot(const DriveSnapshot& run)
{
    // Snapshots that arrive when this window has no step under way are ignored, and so are those
    // that say the step is still running. The first one with another phase ends the step.
    if (!m_moving || run.phase == DrivePhase::Testing)
        return;
    m_moving = false;
    if (m_squareWay) {
        // The square's legs follow each other on each one's answer: the operator started it.
        // The next goes out once the controller has finished telling of this one, unless the
        // car was stopped meanwhile.
        ++m_leg;
        if (m_leg < m_legs.size())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Both are asked again because events may have been handled since this was
                    // queued: a stop clears m_squareWay, and a leg already under way must not be
                    // started over.
                    if (m_squareWay && !m_moving) {
                        StartSquareLeg();
                        Show();
                    }
                },
                Qt::QueuedConnection);
    }
    Show();
}

void CCalibrationWindow::Stop()
{
    m_stop();
    CarStopped();
}

// Puts the walk back to standing still. A square is given up as a whole, but a run that had
// already ended keeps its awaited measurement, because only a moving car clears m_awaiting.
void CCalibrationWindow::CarStopped()
{
    const bool wasMoving = m_moving;
    m_moving = false;
    m_squareWay.reset();
    if (wasMoving)
        m_awaiting = false;  // the run was cut short: it is driven again
    Show();
}

void CCalibrationWindow::Enter(const QString& first, const QString& second)
{
    // The same condition under which ExpectsMeasurement awaits a square's end. Negative values are
    // allowed here, as they mean behind or to the right.
    if (m_squareWay && !m_moving && m_leg >= m_legs.size()) {
        const std::optional<double> forward = ReadNumber(first), left = ReadNumber(second);
        if (!forward || !left) {
            ShowMessage(QStringLiteral("请输入小车终点在起点前方和左方各多少厘米（后方、右方为负）。"), this);
            return;
        }
        EnterSquareEnd(*m_squareWay, *forward, *left);
        return;
    }
    if (m_current < 0 || !m_awaiting || m_moving)
        return;
    CalibrationRun& run = m_runs[m_current];
    const std::optional<double> value = ReadNumber(first);
    // A run without a chord gets 0 in its place, so the one test below serves all three kinds and
    // a forgotten second field stops only an arc.
    const std::optional<double> chord =
        run.kind == Kind::Arc ? ReadNumber(second) : std::optional<double>(0.0);
    if (!value || !chord || *value < 0 || *chord < 0) {
        ShowMessage(run.kind == Kind::Straight ? QStringLiteral("请输入小车走了多少厘米。")
                    : run.kind == Kind::Turn
                        ? QStringLiteral("请输入小车转了多少度。")
                        : QStringLiteral("请输入小车转了多少度，以及起点到终点的弦长（厘米）。"),
                    this);
        // m_awaiting and the typed text are left as they were, so the operator can correct the
        // entry.
        return;
    }
    // run refers into m_runs, so this is the write that makes the measurement count; Advance must
    // come after it, or it would find this run again.
    run.measured = *value;
    if (run.kind == Kind::Arc)
        run.chordCm = *chord;
    m_awaiting = false;
    m_first->clear();
    m_second->clear();
    Advance();
    Show();
}

bool CCalibrationWindow::ExpectsMeasurement() const
{
    if (m_moving)
        return false;
    // While runs remain, m_awaiting decides; after that only a square with its legs all driven
    // awaits something.
    return m_current >= 0 ? m_awaiting : m_squareWay && m_leg >= m_legs.size();
}

void CCalibrationWindow::Advance()
{
    // The search begins at the first run, not after the current one. With runs 1 to 5 measured and
    // run 2 repeated, entering run 2 leads on to run 6; -1 means the runs are done and the squares
    // follow.
    const auto next =
        std::find_if(m_runs.begin(), m_runs.end(), [](const CalibrationRun& r) { return !r.measured; });
    m_current = next == m_runs.end() ? -1 : static_cast<int>(next - m_runs.begin());
}

void CCalibrationWindow::Repeat(int index)
{
    if (m_moving || index < 0 || index >= static_cast<int>(m_runs.size()))
        return;
    // Without its measurement the run drops out of the fits at once. m_awaiting is cleared too, or
    // Go would refuse to drive it, and used stays as it was.
    m_runs[index].measured.reset();
    m_runs[index].chordCm.reset();
    m_awaiting = false;
    m_current = index;
    Show();
}

void CCalibrationWindow::LeaveOut(int index, bool out)
{
    if (index < 0 || index >= static_cast<int>(m_runs.size()))
        return;
    // The measurement itself is kept, so the run can be counted again later, and Advance does not
    // take it for one still to be driven.
    m_runs[index].used = !out;
    Show();
}

profile::CarProfile CCalibrationWindow::Profile() const
{
    // Measured writes to the list without testing the pointer, so one is passed even though it is
    // not wanted here.
    std::vector<std::uint16_t> codes;
    return Measured(&codes);
}

// Works out the car from the runs and appends the code of each direction that got its figures from
// them. It begins as a copy of the start, so a direction without enough runs keeps the start's
// figures. The order matters: the straight fits supply the lag the diagonals need, and the
// square's correction multiplies the fitted turn rates, so it comes last.
profile::CarProfile CCalibrationWindow::Measured(std::vector<std::uint16_t>* codes) const
{
    profile::CarProfile car = m_start;
    car.name = m_name ? m_name->text().toStdString() : m_start.name;
    // 前, 后, 左 and 右 by their fits.
    for (const DirectionFit& f : FitsOf(m_runs)) {
        const std::uint16_t code = f.code;
        codes->push_back(code);
        const profile::RateFit* fit = &f.fit;
        profile::DirectionFigures& d = *FindMutable(car, code);
        const profile::Figure rate{fit->rate, fit->rateSpread};
        if (code == direction::kLeft || code == direction::kRight) {
            d.turnDegPerS = rate;
            // A turn on the spot has no speed, and a straight run no turn. Both are written as
            // exactly zero with a spread of zero, replacing whatever the start had there.
            d.speedMmPerS = {0.0, 0.0};
        } else {
            d.speedMmPerS = rate;
            d.turnDegPerS = {0.0, 0.0};
        }
        d.lagMs = {fit->lagMs, fit->lagSpread};
    }
    // A diagonal's arcs, of one duration, with the lag of the straight direction it shares:
    // each arc's speed and turn rate, their mean the figure and their spread its spread.
    for (const PadButton& pad : kPadDirections) {
        // Read from car and not from m_start, so a lag fitted just above is used when there is
        // one. Pad directions without arcs pass through here too; they collect no speeds and are
        // skipped below.
        const double lag = car.Find(StraightOf(pad.code))->lagMs.value;
        std::vector<double> speeds, turns;
        for (const CalibrationRun& run : m_runs) {
            if (run.code != pad.code || run.kind != Kind::Arc || !run.measured || !run.chordCm || !run.used)
                continue;
            // The time the car really drove: with a lag of 200 ms, an arc of 3000 ms counts as 2.8
            // s. A lag as long as the run leaves nothing to divide by, and the run is passed over.
            const double seconds = (run.ms - lag) / 1000.0;
            if (seconds <= 0)
                continue;
            // A turn of 90 degrees with a chord of 100 cm is 1.571 rad and 1000 mm. The radius is
            // 1000 / (2 × 0.7071) = 707 mm and the arc 1111 mm, which over 2.8 s makes 397 mm/s
            // and 32.1 degrees per second. For a turn near zero the sine would bring 0 / 0, so the
            // chord is taken as the length.
            const double turn = *run.measured * std::numbers::pi / 180.0;
            const double chordMm = *run.chordCm * 10.0;
            // The arc is longer than its chord: radius = chord / (2 sin(turn/2)), length = radius × turn.
            speeds.push_back((turn > 1e-6 ? chordMm / (2.0 * std::sin(turn / 2.0)) * turn : chordMm) /
                             seconds);
            turns.push_back(*run.measured / seconds);
        }
        // No usable arc: the diagonal keeps the start's figures and its code is not reported as
        // measured.
        if (speeds.empty())
            continue;
        codes->push_back(pad.code);
        profile::DirectionFigures& d = *FindMutable(car, pad.code);
        d.speedMmPerS = MeanOf(speeds);
        d.turnDegPerS = MeanOf(turns);
        d.lagMs = car.Find(StraightOf(pad.code))->lagMs;
    }
    // Only the rates are scaled, not their spreads, and the diagonals are left alone. The
    // correction exists once both squares' ends are entered; Go starts no square after that, so
    // the squares it drives are timed without it.
    if (m_correction) {
        FindMutable(car, direction::kLeft)->turnDegPerS.value *= m_correction->left;
        FindMutable(car, direction::kRight)->turnDegPerS.value *= m_correction->right;
    }
    return car;
}

// Turns the side and a quarter turn into durations with the car's own figures. The fourth turn is
// included, so a perfect car ends where it began and facing the same way.
std::vector<std::pair<std::uint16_t, std::uint16_t>> CCalibrationWindow::SquareLegs(bool clockwise) const
{
    const profile::CarProfile car = Profile();
    const profile::DirectionFigures& ahead = *car.Find(direction::kForward);
    const profile::DirectionFigures& turn = *car.Find(clockwise ? direction::kRight : direction::kLeft);
    const auto ms = [](double v) {
        // A step's duration is a 16-bit number of milliseconds of at least 1; without the clamp a
        // slow car's long side would wrap round to a short one.
        return static_cast<std::uint16_t>(std::clamp(std::lround(v), 1L, 65535L));
    };
    // Distance over speed plus the lag: a side of 100 cm at 400 mm/s with a lag of 200 ms gives
    // 2500 + 200 = 2700 ms.
    const std::uint16_t sideMs = ms(m_sideCm * 10.0 / ahead.speedMmPerS.value * 1000.0 + ahead.lagMs.value);
    // Likewise 90 degrees at 120 degrees per second with the same lag gives 750 + 200 = 950 ms.
    const std::uint16_t turnMs = ms(90.0 / turn.turnDegPerS.value * 1000.0 + turn.lagMs.value);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> legs;
    for (int i = 0; i < 4; ++i) {
        legs.push_back({direction::kForward, sideMs});
        legs.push_back({clockwise ? direction::kRight : direction::kLeft, turnMs});
    }
    return legs;
}

void CCalibrationWindow::SetSquareSide(int cm)
{
    m_sideCm = cm;
    // Setting the spin box comes back here through valueChanged; by then the values agree, and the
    // comparison ends the round.
    if (m_side && m_side->value() != cm)
        m_side->setValue(cm);
}

bool CCalibrationWindow::EnterSquareEnd(bool clockwise, double forwardCm, double leftCm)
{
    // The ends are typed in centimetres, but the correction takes millimetres, as the side does
    // below.
    const profile::SquareEnd end{forwardCm * 10.0, leftCm * 10.0};
    (clockwise ? m_clockwiseEnd : m_counterEnd) = end;
    // Frees Go to start the square the other way round.
    m_squareWay.reset();
    m_first->clear();
    m_second->clear();
    // One square alone gives no correction. The side is the one set at this moment, so it has to
    // be the one both squares were driven with.
    if (m_clockwiseEnd && m_counterEnd)
        m_correction = profile::CorrectFromSquare(m_sideCm * 10.0, *m_clockwiseEnd, *m_counterEnd);
    Show();
    return true;
}

// The tests follow the order of the walk: moving, a run to drive or measure, a square's end to
// enter, a square to drive, finished. Each relies on the ones before it having failed.
QString CCalibrationWindow::Instruction() const
{
    if (m_moving)
        return QStringLiteral("小车正在走……（中止或 F12 让它停下）");
    if (m_current >= 0) {
        const CalibrationRun& run = m_runs[m_current];
        const QString step = QStringLiteral("第 %1 次（共 %2 次）：%3 %4 毫秒。")
                                 .arg(m_current + 1)
                                 .arg(m_runs.size())
                                 .arg(Word(run.code))
                                 .arg(run.ms);
        if (m_awaiting)
            return step +
                   (run.kind == Kind::Straight ? QStringLiteral("量出车头记号走了多少厘米，输入后按回车。")
                    : run.kind == Kind::Turn
                        ? QStringLiteral("量出车身转了多少度，输入后按回车。")
                        : QStringLiteral("量出车身转了多少度和起点到终点的弦长（厘米），输入后按回车。"));
        return step + (run.kind == Kind::Straight ? QStringLiteral("在地上车头处做记号，然后按“开始”或空格。")
                       : run.kind == Kind::Turn
                           ? QStringLiteral("在地上沿车身画一条线，然后按“开始”或空格。")
                           : QStringLiteral("在地上标出车头的位置，沿车身画一条线，然后按“开始”或空格。"));
    }
    if (m_squareWay)
        return QStringLiteral("输入小车终点在起点前方和左方各多少厘米（后方、右方为负），按回车。");
    // The way named here is chosen as Go chooses it: counter-clockwise once the clockwise end is
    // known. The two must agree, or the operator would mark the floor for the wrong square.
    if (!m_clockwiseEnd || !m_counterEnd)
        return QStringLiteral(
                   "各次都已量好。在地上标出起点和车头方向，按“开始”或空格，小车按%1走一个边长 %2 "
                   "厘米的方形。")
            .arg(m_clockwiseEnd ? QStringLiteral("逆时针") : QStringLiteral("顺时针"))
            .arg(m_sideCm);
    return QStringLiteral("标定完成。输入车型名称，按“保存车型…”。");
}

QString CCalibrationWindow::FitText() const
{
    QStringList lines;
    for (const DirectionFit& f : FitsOf(m_runs)) {
        // These rates come straight from the fits, so the square's correction does not show in
        // them; SquareText tells of it separately.
        const std::uint16_t code = f.code;
        const profile::RateFit* fit = &f.fit;
        const std::vector<int>& indices = f.indices;
        const bool turn = code == direction::kLeft || code == direction::kRight;
        QString line =
            QStringLiteral("%1：%2 %3 %4 ±%5，延迟 %6 毫秒 ±%7")
                .arg(Word(code), turn ? QStringLiteral("转速") : QStringLiteral("速度"), Number(fit->rate),
                     turn ? QStringLiteral("度每秒") : QStringLiteral("毫米每秒"), Number(fit->rateSpread),
                     Number(fit->lagMs), Number(fit->lagSpread));
        if (!fit->outliers.empty()) {
            QStringList named;
            // An outlier is a position in the fit's input, and indices leads back to the run. With
            // all backward runs measured, they are indices 6 to 11, so outlier 2 is index 8 and is
            // named as run 9, matching the table's row numbers.
            for (std::size_t o : fit->outliers)
                named << QString::number(indices[o] + 1);
            line += QStringLiteral("；偏离较大、未计入：第 %1 次").arg(named.join(QStringLiteral("、")));
        }
        lines << line;
    }
    // The diagonals' figures are taken from the finished profile, because they are means over arcs
    // and have no fit of their own.
    const profile::CarProfile car = Profile();
    for (const PadButton& pad : kPadDirections) {
        const auto measured = [&](const CalibrationRun& r) {
            return r.code == pad.code && r.kind == Kind::Arc && r.measured && r.used;
        };
        if (std::none_of(m_runs.begin(), m_runs.end(), measured))
            continue;
        const profile::DirectionFigures& d = *car.Find(pad.code);
        const auto spread = [](const profile::Figure& f) {
            // A figure from a single arc has no spread, and the ± is left out rather than shown as
            // zero.
            return f.spread ? QStringLiteral(" ±") + Number(*f.spread) : QString();
        };
        lines << QStringLiteral("%1：速度 %2 毫米每秒%3，转速 %4 度每秒%5")
                     .arg(Word(pad.code), Number(d.speedMmPerS.value), spread(d.speedMmPerS),
                          Number(d.turnDegPerS.value), spread(d.turnDegPerS));
    }
    return lines.join(QLatin1Char('\n'));
}

QString CCalibrationWindow::StartText() const
{
    std::vector<std::uint16_t> measured;
    // Called only for the list of measured codes; the profile it returns is not needed.
    Measured(&measured);
    const QString car = QString::fromStdString(m_start.name);
    QStringList kept;
    // In the order the walk measures them.
    std::vector<std::uint16_t> codes;
    // Each direction occurs several times in the plan and is taken at its first run only.
    for (const CalibrationRun& run : m_runs)
        if (std::find(codes.begin(), codes.end(), run.code) == codes.end())
            codes.push_back(run.code);
    for (std::uint16_t code : codes) {
        if (std::find(measured.begin(), measured.end(), code) != measured.end())
            continue;
        const profile::DirectionFigures& d = *m_start.Find(code);
        QStringList rates;
        // A rate of zero is left out, so a straight direction shows only a speed and a turn on the
        // spot only a turn rate, while a diagonal shows both.
        if (d.speedMmPerS.value != 0.0)
            rates << QStringLiteral("%1 毫米每秒").arg(Number(d.speedMmPerS.value));
        if (d.turnDegPerS.value != 0.0)
            rates << QStringLiteral("%1 度每秒").arg(Number(d.turnDegPerS.value));
        kept << QStringLiteral("%1 %2，延迟 %3 毫秒")
                    .arg(Word(code), rates.join(QStringLiteral("、")), Number(d.lagMs.value));
    }
    if (kept.isEmpty())
        return QStringLiteral("各方向都已量过，不再沿用车型“%1”的数字。").arg(car);
    return QStringLiteral("未量的方向沿用车型“%1”的数字：%2。").arg(car, kept.join(QStringLiteral("；")));
}

QString CCalibrationWindow::SquareText() const
{
    if (!m_correction)
        return QStringLiteral("方形检查：各次量好后进行，校正左转和右转的转速。");
    return QStringLiteral("方形检查：左转转速乘以 %1，右转转速乘以 %2。")
        .arg(m_correction->left, 0, 'f', 3)
        .arg(m_correction->right, 0, 'f', 3);
}

// Rebuilds the whole display from the state, so a method that changes the state only has to call
// this at its end. It changes neither the runs nor the walk's position, only the widgets and
// m_expected.
void CCalibrationWindow::Show()
{
    m_instruction->setText(Instruction());
    for (int i = 0; i < static_cast<int>(m_runs.size()); ++i) {
        const CalibrationRun& run = m_runs[i];
        QString measured;
        if (run.measured)
            measured = run.kind == Kind::Straight ? QStringLiteral("%1 厘米").arg(Number(*run.measured))
                       : run.kind == Kind::Turn
                           ? QStringLiteral("%1 度").arg(Number(*run.measured))
                           : QStringLiteral("%1 度，弦长 %2 厘米")
                                 .arg(Number(*run.measured), Number(run.chordCm.value_or(0)));
        if (!run.used)
            measured += QStringLiteral("（不计）");
        const QString cells[3] = {Word(run.code), QStringLiteral("%1 毫秒").arg(run.ms), measured};
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* item = m_table->item(i, c);
            // The cells are made on the first call and only given new text afterwards, which keeps
            // the chosen row.
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(i, c, item);
            }
            item->setText(cells[c]);
        }
    }
    const bool arc = m_current >= 0 && m_runs[m_current].kind == Kind::Arc;
    // An arc needs its chord and a square its second coordinate; for other runs the field is
    // hidden. It is shown from the start of a square, not only at its end.
    const bool second = arc || m_squareWay.has_value();
    // The keyboard stays in 量得 when the second field goes (after the last arc or a square's
    // ends), not on to the square's side, where Space would type over it instead of the go.
    if (!second && m_second->hasFocus())
        m_first->setFocus(Qt::OtherFocusReason);
    m_second->setVisible(second);
    m_second->setPlaceholderText(m_squareWay ? QStringLiteral("左方（厘米）")
                                             : QStringLiteral("弦长（厘米）"));
    m_first->setPlaceholderText(m_squareWay ? QStringLiteral("前方（厘米）")
                                : arc       ? QStringLiteral("转角（度）")
                                            : QString());
    m_fits->setText(FitText());
    m_startFigures->setText(StartText());
    m_square->setText(SquareText());
    // The run is done and its measurement awaited: the keyboard goes to the first of the figures
    // to type (an arc's turn, not the chord where the last arc's Return left it), so that the
    // operator types what the tape measure says without reaching for the mouse.
    const bool expects = ExpectsMeasurement();
    // The focus moves only when a measurement becomes due. Without the comparison, each later
    // call, such as after 不计, would pull the keyboard away from the field the operator is typing
    // in.
    if (expects && !m_expected)
        m_first->setFocus(Qt::OtherFocusReason);
    m_expected = expects;
}

bool CCalibrationWindow::Save()
{
    // The name typed for the car serves as the suggested file name; leaving the dialog in any way
    // but OK writes nothing.
    CFileDialog dialog(false, QStringLiteral("txt"), m_name->text() + QStringLiteral(".txt"), 0,
                       QStringLiteral("车型文件 (*.txt)|*.txt||"), this);
    if (dialog.DoModal() != IDOK)
        return false;
    return SaveTo(dialog.GetPathName());
}

bool CCalibrationWindow::SaveTo(const QString& path)
{
    const profile::CarProfile car = Profile();
    // The text is read back before the file is touched, so figures the reader refuses leave an
    // existing file as it was.
    const std::string text = profile::WriteProfile(car);
    // What the reader would refuse is not written: a lag below zero, a rate out of range.
    const auto read = profile::ReadProfile(text);
    if (const auto* error = std::get_if<profile::TextError>(&read)) {
        ShowMessage(QStringLiteral("这些数字不能成为车型（%1）。请重做偏离较大的几次，或不计它们。")
                        .arg(QString::fromStdString(error->message)),
                    this);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failed
    // write leaves an earlier profile intact. A short write counts as a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        ShowMessage(QStringLiteral("无法写入“%1”：%2").arg(path, file.errorString()), this);
        return false;
    }
    // Sent only after the commit, with an absolute path, so a receiver can open the finished file
    // whatever its working directory.
    Q_EMIT Saved(QFileInfo(path).absoluteFilePath());
    return true;
}

void CCalibrationWindow::closeEvent(QCloseEvent* event)
{
    // Leaving stops the car; the profile is written only by 保存车型.
    if (m_moving)
        Stop();
    QWidget::closeEvent(event);
}

void CCalibrationWindow::keyPressEvent(QKeyEvent* event)
{
    // Reached when the widget with the keyboard does not take Space itself; the two measurement
    // fields would, which is why eventFilter catches it there first.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Go();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CCalibrationWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the two measurement fields are filtered, where a space has no use. The name field is
    // not, so a car's name may contain spaces.
    if ((watched == m_first || watched == m_second) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            Go();
            // Reporting the key as handled keeps the space out of the typed number.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
