#include "routepreview.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "paintpacer.h"
#include "placement.h"
#include "res/resource.h"
#include "route/legend.h"
#include "route/routefile.h"
#include "script/gbktext.h"
#include "seams.h"

namespace {

using State = route::RunProgress::State;

// Both descriptions already end with their pattern in parentheses, so QtNameFilters passes them on
// without adding it again.
constexpr char kImageFilter[] = "PNG 图片(*.png)|*.png|SVG 图形(*.svg)|*.svg||";

route::RouteGroup RouteGroupOf(const GroupRecord& record)
{
    route::RouteGroup group{FromGbk(FieldText(record.header.name)).toStdString(), {}};
    const std::uint32_t count = UsedSlots(record);
    for (std::uint32_t i = 0; i < count; ++i)
        group.steps.push_back({record.slots[i].code, record.slots[i].durationMs});
    return group;
}

QString Seconds(double ms)
{
    return QString::number(ms / 1000.0, 'f', 1);
}

}  // namespace

// The drawing: route, legend, scale bar, and the car where the run has it.
class CRoutePreview::Canvas : public QWidget {
public:
    explicit Canvas(CRoutePreview* preview) : QWidget(preview), m_preview(preview)
    {
        setMinimumSize(320, 280);
    }

    // Shared by the window and SaveImage. Only paintEvent hands over m_backdrop; the image is
    // painted without it, so saving leaves the window's cached backdrop alone.
    void Paint(QPainter& painter, const QRectF& target, const QString& caption,
               route::RouteBackdrop* backdrop = nullptr) const
    {
        route::LiveState live;
        live.pose = m_preview->EstimatedPose();
        live.highlight = m_preview->Highlighted();
        route::PaintRoute(painter, target, m_preview->m_route, live, caption, backdrop);
    }

    // The program's route is another one now.
    void RouteChanged() { m_backdrop.Invalidate(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The totals stand right below the drawing in the window.
        Paint(painter, QRectF(rect()), m_preview->m_title, &m_backdrop);
    }

private:
    CRoutePreview* m_preview;
    // A run repaints the car twenty times a second over the same route.
    route::RouteBackdrop m_backdrop;
};

CRoutePreview::CRoutePreview(const CProgramList& program, const CGroupList& group, const CDriveClock& clock,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_program(program),
      m_group(group),
      m_run([&clock] { return clock.NowMs(); })
{
    setWindowTitle(QStringLiteral("路线预览"));
    // The operator goes on working in the console; a click brings the preview forward.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (parent)
        setFont(parent->font());

    m_canvas = new Canvas(this);
    m_totals = new QLabel(this);
    // Narrow beside (or over) the console on a small screen, the totals take two lines.
    m_totals->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    m_runText = new QLabel(this);
    m_runText->setWordWrap(true);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    // One line that gives way to the drawing: the preview must still fit beside the console.
    m_error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* save = new QPushButton(QStringLiteral("保存图片…"), this);
    save->setObjectName(QStringLiteral("save"));
    connect(save, &QPushButton::clicked, this, &CRoutePreview::OnSave);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_totals, 1);
    bottom->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_canvas, 1);
    layout->addLayout(bottom);
    layout->addWidget(m_error);
    layout->addWidget(m_progress);
    layout->addWidget(m_runText);

    // A run's groups come faster than a screen shows them; the drawing is the costly part.
    new PaintPacer(this);

    // While a run goes on the car moves by the clock; otherwise only events redraw.
    m_animation.setInterval(50);
    connect(&m_animation, &QTimer::timeout, this, &CRoutePreview::ShowRun);

    Refresh();
}

void CRoutePreview::Refresh()
{
    const ProgramRecord& program = m_runProgram ? *m_runProgram : m_program.Record();
    const GroupRecord& work = m_group.Record();
    // Called for every group a run sends: the same bytes make the same route, so reading them
    // again (names converted, steps copied) is left for when they changed.
    const std::size_t programBytes =
        offsetof(ProgramRecord, slots) + UsedSlots(program) * sizeof(GroupRecord);
    if (m_read && std::memcmp(&m_read->program, &program, programBytes) == 0 &&
        std::memcmp(&m_read->group, &work, sizeof work) == 0)
        return;
    if (!m_read)
        m_read = std::make_unique<Read>();
    std::memcpy(&m_read->program, &program, programBytes);
    m_read->group = work;

    std::vector<route::RouteGroup> groups;
    QString title;
    if (program.header.count > 0) {
        const std::uint32_t count = UsedSlots(program);
        for (std::uint32_t i = 0; i < count; ++i)
            groups.push_back(RouteGroupOf(program.slots[i]));
        title = (QStringLiteral("控制程序 ") + FromGbk(FieldText(program.header.name))).trimmed();
    } else {
        if (work.header.count > 0)
            groups.push_back(RouteGroupOf(work));
        title = (QStringLiteral("高级命令 ") + FromGbk(FieldText(work.header.name))).trimmed();
    }
    if (groups == m_groups && title == m_title)
        return;
    m_groups = std::move(groups);
    m_title = title;
    Drive();
}

void CRoutePreview::SetCar(const profile::CarProfile& car)
{
    if (car == m_car)
        return;
    m_car = car;
    Drive();
}

void CRoutePreview::Drive()
{
    m_route = profile::RouteOf(m_car, m_groups);
    m_route.SetErrorBand(profile::ErrorBandOf(m_car, m_groups));
    m_canvas->RouteChanged();
    m_totals->setText(Totals());
    m_totals->setToolTip(GroupFigures().join(QLatin1Char('\n')));
    m_error->setText(ErrorText());
    ShowRun();
}

QString EndErrorWords(const profile::CarProfile& car, const route::ErrorBand& band)
{
    // The words are the band's (profile::ErrorBandOf); a band not worked out yet (a plan with a
    // leg that cannot be driven) says nothing, unless the car's spread is not known at all.
    if (band.note.empty() && !car.SpreadKnown())
        return QString::fromStdString(profile::ErrorBandOf(car, {}).note);
    return QString::fromStdString(band.note);
}

QString CRoutePreview::ErrorText() const
{
    return EndErrorWords(m_car, m_route.Band());
}

void CRoutePreview::PlaceBeside(const QWidget& console, const QRect& keep)
{
    // As wide as the console is high and a tenth more, down to a width still worth reading.
    const int high = console.frameGeometry().height();
    const QSize want(std::max(460, high * 11 / 10), std::max(420, high));
    placement::PlaceOwnWindow(*this, console, keep, want.expandedTo(minimumSizeHint()),
                              QSize(360, 300).expandedTo(minimumSizeHint()));
}

void CRoutePreview::OnRunStarted(const ProgramRecord& program)
{
    if (!m_runProgram)
        m_runProgram = std::make_unique<ProgramRecord>();
    *m_runProgram = program;
    Refresh();
    m_run.Started();
    m_animation.start();
    ShowRun();
}

// `index` counts from 0. Starting the timer here too keeps the car moving even if it was not
// running; if it was, its 50 ms begin again.
void CRoutePreview::OnGroupSent(int index)
{
    m_run.GroupSent(index);
    m_animation.start();
    ShowRun();
}

void CRoutePreview::OnAcknowledged(int index)
{
    m_run.Acknowledged(index);
    ShowRun();
}

void CRoutePreview::OnRunEnded(RunEnd why)
{
    switch (why) {
    case RunEnd::Completed:
        m_run.Ended(State::Finished);
        break;
    case RunEnd::Aborted:
        m_run.Ended(State::Aborted);
        break;
    case RunEnd::DeviceLost:
        m_run.Ended(State::DeviceLost);
        break;
    case RunEnd::Failed:
    case RunEnd::NoAnswer:  // given up on a car that stopped answering: a failed run too
        m_run.Ended(State::Failed);
        break;
    }
    m_animation.stop();
    // What was edited during the run is shown from now on.
    m_runProgram.reset();
    Refresh();
    ShowRun();
}

// Used for the PNG, where the totals label below the canvas is absent and its text has to stand in
// the picture.
QString CRoutePreview::Caption() const
{
    return m_title + QStringLiteral("：") + Totals();
}

QStringList CRoutePreview::Legend() const
{
    QStringList entries;
    for (const route::LegendEntry& entry : route::LegendEntries(m_route))
        entries << QString::fromStdString(entry.text);
    return entries;
}

QString CRoutePreview::Totals() const
{
    // The built-in car's totals as they always read; a chosen car's say which car they are on.
    if (m_car == profile::BuiltIn())
        return QString::fromStdString(route::TotalsText(m_route));
    return QString::fromStdString(profile::TotalsText(m_car, m_groups));
}

QStringList CRoutePreview::GroupFigures() const
{
    QStringList lines;
    std::vector<route::RouteGroup> upTo;
    double msBefore = 0.0;
    double mmBefore = 0.0;
    for (const route::RouteGroup& group : m_groups) {
        // The route up to this group's end: what it adds to the one before, and where it ends.
        upTo.push_back(group);
        const route::Route through = profile::RouteOf(m_car, upTo);
        const route::Pose& end = through.GetPose();
        const QString number =
            (QString::number(upTo.size()) + QLatin1Char(' ') + QString::fromStdString(group.name)).trimmed();
        lines << QStringLiteral("%1：%2 秒，%3 米，停在 (%4, %5) 厘米，朝向 %6 度")
                     .arg(number)
                     .arg(Seconds(through.TotalMs() - msBefore))
                     .arg((through.DistanceMm() - mmBefore) / 1000.0, 0, 'f', 2)
                     .arg(QString::fromStdString(route::OneDecimal(end.x / 10.0)))
                     .arg(QString::fromStdString(route::OneDecimal(end.y / 10.0)))
                     .arg(QString::fromStdString(route::OneDecimal(end.heading)));
        msBefore = through.TotalMs();
        mmBefore = through.DistanceMm();
    }
    return lines;
}

route::Pose CRoutePreview::EstimatedPose() const
{
    // The car the route is drawn by, so that it moves along the line drawn.
    return m_run.EstimatedPose(m_groups, [this](const route::Pose& from, std::uint16_t code, double ms) {
        return profile::Advance(m_car, from, code, ms);
    });
}

// Group() counts from 0 and the result from 1, so Group() 2 gives 3. Outside a run, after a
// finished one, or while no group is known, the chosen number applies, unless the list has become
// shorter than it. An aborted or failed run keeps its group highlighted.
int CRoutePreview::Highlighted() const
{
    const State state = m_run.GetState();
    if (state == State::Idle || state == State::Finished || m_run.Group() < 0)
        return m_chosen <= static_cast<int>(m_groups.size()) ? m_chosen : 0;
    return m_run.Group() + 1;
}

void CRoutePreview::SetChosen(int number)
{
    if (number == m_chosen)
        return;
    m_chosen = number;
    // The bar and the run text do not depend on the choice, so only the canvas is repainted.
    m_canvas->update();
}

double CRoutePreview::ElapsedMs() const
{
    return m_run.ElapsedMs(m_groups);
}

QString CRoutePreview::RunText() const
{
    const int group = m_run.Group();
    // The index comes from the run and the names from the last Refresh, so it is checked against
    // the present list before m_groups is indexed.
    const bool known = group >= 0 && group < static_cast<int>(m_groups.size());
    const QString where = known ? QStringLiteral("第 %1 项（%2）的 %3 秒处")
                                      .arg(group + 1)
                                      .arg(QString::fromStdString(m_groups[group].name))
                                      .arg(Seconds(m_run.MsIntoGroup(m_groups)))
                                : QStringLiteral("起点");
    switch (m_run.GetState()) {
    case State::Idle:
        return QStringLiteral("未在运行");
    // A run that has started but has no known group yet has no name to show.
    case State::Running:
        if (!known)
            return QStringLiteral("正在开始运行");
        return QStringLiteral("正在执行第 %1 项：%2")
            .arg(group + 1)
            .arg(QString::fromStdString(m_groups[group].name));
    case State::Finished:
        return RunEndWords(RunEnd::Completed) + QStringLiteral("，小车估计停在 ") + where;
    case State::Aborted:
        return RunEndWords(RunEnd::Aborted) + QStringLiteral("，小车估计停在 ") + where;
    case State::DeviceLost:
        return RunEndWords(RunEnd::DeviceLost) + QStringLiteral("，小车估计停在 ") + where;
    case State::Failed:
        return RunEndWords(RunEnd::Failed) + QStringLiteral("，小车估计停在 ") + where;
    }
    return {};
}

// Brings the whole window in line with m_run and the clock; it changes no run state, so it may be
// called at any time after construction.
void CRoutePreview::ShowRun()
{
    // The bar counts tenths of a second; a program lasts at most 100 × 12 × 65.535 s.
    const int total = static_cast<int>(m_route.TotalMs() / 100);
    // With a total of 12340 ms the bar ends at 123. The cap matters because QProgressBar ignores a
    // value outside its range.
    const int elapsed = std::min(total, static_cast<int>(ElapsedMs() / 100));
    // An empty route has a total of 0; the maximum stays at least 1 so that the bar does not turn
    // into a busy indicator.
    m_progress->setRange(0, std::max(total, 1));
    m_progress->setValue(elapsed);
    m_progress->setFormat(
        QStringLiteral("%1 / %2 秒").arg(Seconds(ElapsedMs())).arg(Seconds(m_route.TotalMs())));
    m_runText->setText(RunText());
    m_canvas->update();
}

// The extension alone decides the format, in either case of letters. `error` is written without a
// check on every failure, so it must not be null, and is left untouched on success.
bool CRoutePreview::SaveImage(const QString& path, QString* error) const
{
    const bool png = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    if (!png && !path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        *error = QStringLiteral("路线图只能保存为 .png 或 .svg 文件：%1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    std::string data;
    if (png) {
        QImage image(900, 800, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so the background is filled before anything is drawn.
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is encoded. The font is set
            // because a painter on an image does not take the window's.
            QPainter painter(&image);
            painter.setFont(font());
            m_canvas->Paint(painter, QRectF(image.rect()), Caption());
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        data = bytes.toStdString();
    } else {
        data = route::RouteFileData(m_route, m_title.toStdString(), false);
    }
    // Both kinds replace the file whole, so a failed save leaves the previous picture.
    std::string reason;
    if (route::WriteFileAtomically(QFile::encodeName(path).toStdString(), data, &reason))
        return true;
    *error = QString::fromStdString(reason);
    return false;
}

// DoModal makes the chosen file's folder current, so the old one is put back right after it, also
// before a cancel returns. The path from GetPathName is absolute and still names the same file
// afterwards.
void CRoutePreview::OnSave()
{
    // A picture saved elsewhere does not move where the console keeps its groups and programs.
    const QString here = QDir::currentPath();
    CFileDialog dialog(false, QStringLiteral("png"), QString(), kOfnHideReadOnly,
                       QString::fromUtf8(kImageFilter), this);
    const int result = dialog.DoModal();
    QDir::setCurrent(here);
    if (result != IDOK)
        return;
    QString error;
    if (!SaveImage(dialog.GetPathName(), &error))
        ShowMessage(error, this);
}
