#include "handout/handout.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "desktop/chinese.h"
#include "route/legend.h"
#include "route/spread.h"
#include "script/commandlist.h"
#include "script/scriptfile.h"
#include "script/words.h"

namespace handout {

namespace {

// The page, in millimetres of paper: A4 portrait, a margin all round, a footer line.
constexpr double kPageWidthMm = 210.0;
constexpr double kPageHeightMm = 297.0;
constexpr double kMarginMm = 15.0;
constexpr double kContentWidthMm = kPageWidthMm - 2 * kMarginMm;
constexpr double kFooterMm = 10.0;  // above the bottom margin: the page's number
constexpr double kBottomMm = kPageHeightMm - kMarginMm - kFooterMm;
// The drawing takes at most this much of the first page's height, so that a lesson's moves
// fit beneath it.
constexpr double kDrawingMostHeightMm = 150.0;
// The grid's lines stand at least this far apart on paper.
constexpr double kGridLeastMm = 4.0;
constexpr double kMarkRadiusMm = 1.3;
constexpr double kIndentMm = 7.0;  // a group's moves, right of its colour
constexpr int kDpi = 1200;
// Between two moves on a line; the moves' lines and the groups apart.
const QString kBetween = QStringLiteral("，");
constexpr double kMovesSpacing = 1.1;
constexpr double kBlockGapMm = 2.0;

struct Box {
    double minX, minY, maxX, maxY;
    double Width() const { return maxX - minX; }
    double Height() const { return maxY - minY; }
    void Take(double x, double y)
    {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// What is marked on the route: a point of the floor and its label.
struct Mark {
    route::RoutePoint at;
    QString label;
};

// The route as drawn on the floor: the car's route from the start pose, its marks, and
// everything in view at the scale it is drawn at.
struct Drawing {
    route::Pose start;
    std::vector<route::RouteLeg> legs;  // in floor millimetres
    std::vector<Mark> marks;
    std::optional<Box> floor;  // the plan's floor
    Box seen{0, 0, 0, 0};
    double scale = 1.0;  // N of 1 : N
    double gridMm = 100.0;
};

Drawing DrawingOf(const Handout& what, const route::Route& driven)
{
    Drawing d;
    d.start = driven.Start();
    d.legs = driven.Legs();
    if (what.plan) {
        int number = 0;
        for (const plan::Waypoint& w : what.plan->waypoints) {
            ++number;
            QString label = QString::number(number);
            if (!w.name.empty())
                label += QLatin1Char(' ') + QString::fromStdString(w.name);
            d.marks.push_back({{w.xMm, w.yMm}, label});
        }
    } else {
        for (const route::RouteLeg& leg : d.legs)
            d.marks.push_back({leg.points.back(), QString::number(leg.group)});
    }

    Box b{d.start.x, d.start.y, d.start.x, d.start.y};
    if (what.plan) {
        d.floor = Box{0, 0, what.plan->floorWidthMm, what.plan->floorDepthMm};
        b.Take(0, 0);
        b.Take(what.plan->floorWidthMm, what.plan->floorDepthMm);
    } else {
        // At least a metre square about the start, as the route preview shows it.
        b.Take(d.start.x - 500, d.start.y - 500);
        b.Take(d.start.x + 500, d.start.y + 500);
    }
    for (const route::RouteLeg& leg : d.legs)
        for (const route::RoutePoint& p : leg.points)
            b.Take(p.x, p.y);
    for (const Mark& m : d.marks)
        b.Take(m.at.x, m.at.y);
    const double margin = std::max(what.plan ? 50.0 : 200.0, 0.04 * std::max(b.Width(), b.Height()));
    d.seen = {b.minX - margin, b.minY - margin, b.maxX + margin, b.maxY + margin};
    d.scale = ScaleFor(d.seen.Width(), d.seen.Height(), kContentWidthMm, kDrawingMostHeightMm);
    // 10 cm, 50 cm, 1 m, 2 m, 5 m, 10 m, ...
    for (const double step : {100.0, 500.0, 1000.0, 2000.0, 5000.0}) {
        d.gridMm = step;
        if (step / d.scale >= kGridLeastMm)
            break;
    }
    while (d.gridMm / d.scale < kGridLeastMm)
        d.gridMm *= 10.0;
    return d;
}

// One group's block in the list: its heading line and its moves, laid out in lines.
struct GroupBlock {
    int number = 0;
    QStringList heading;  // its number, name, time and distance, a line unless the name is long
    QStringList lines;    // the moves, some to a line
    double heightMm = 0.0;
};

// Paints on the PDF in millimetres of paper, text in points.
class Sheet {
public:
    explicit Sheet(QPdfWriter& writer) : m_painter(&writer), m_dpm(kDpi / 25.4)
    {
        const QString family = desktop::DocumentChineseFamily();
        m_family = family.isEmpty() ? QFont().family() : family;
    }
    bool Ready() const { return m_painter.isActive(); }
    QPainter& Painter() { return m_painter; }

    QPointF At(double xMm, double yMm) const { return {xMm * m_dpm, yMm * m_dpm}; }
    double Units(double mm) const { return mm * m_dpm; }
    double Mm(double units) const { return units / m_dpm; }

    QFont Font(double points, bool bold = false) const
    {
        QFont font(m_family);
        font.setPointSizeF(points);
        font.setBold(bold);
        return font;
    }
    // The height of one line of `font` and the width of `text` in it, in millimetres.
    double LineMm(const QFont& font) const { return Mm(QFontMetricsF(font, m_painter.device()).height()); }
    double WidthMm(const QFont& font, const QString& text) const
    {
        return Mm(QFontMetricsF(font, m_painter.device()).horizontalAdvance(text));
    }
    // Draws `text` with its top left corner at (`xMm`, `topMm`); returns the line's height.
    double Text(double xMm, double topMm, const QFont& font, const QString& text,
                const QColor& colour = Qt::black)
    {
        m_painter.setFont(font);
        m_painter.setPen(colour);
        const QFontMetricsF metrics(font, m_painter.device());
        m_painter.drawText(At(xMm, topMm) + QPointF(0, metrics.ascent()), text);
        return Mm(metrics.height());
    }
    // Draws `lines` one under the other, `spacing` times the font's line apart; returns their height.
    double Lines(double xMm, double topMm, const QFont& font, const QStringList& lines, double spacing = 1.0)
    {
        double height = 0.0;
        for (const QString& line : lines)
            height += Text(xMm, topMm + height, font, line) * spacing;
        return height;
    }
    void Pen(const QColor& colour, double widthMm, Qt::PenStyle style = Qt::SolidLine)
    {
        m_painter.setPen(QPen(colour, Units(widthMm), style, Qt::RoundCap, Qt::RoundJoin));
    }

private:
    QPainter m_painter;
    double m_dpm;  // device units a millimetre
    QString m_family;
};

// `pieces` in lines at most `widthMm` wide, `between` them on a line: each piece whole on one
// line, but for a piece wider than a line alone, which is broken between its characters. Nothing
// is left out: what does not fit goes on the next line.
QStringList Wrapped(const Sheet& sheet, const QFont& font, const QStringList& pieces, const QString& between,
                    double widthMm)
{
    QStringList lines;
    for (const QString& piece : pieces) {
        const QString longer = lines.isEmpty() ? piece : lines.back() + between + piece;
        if (!lines.isEmpty() && sheet.WidthMm(font, longer) <= widthMm) {
            lines.back() = longer;
            continue;
        }
        if (sheet.WidthMm(font, piece) <= widthMm) {
            lines << piece;
            continue;
        }
        lines << QString();
        for (const uint c : piece.toUcs4()) {
            const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
            if (!lines.back().isEmpty() && sheet.WidthMm(font, lines.back() + character) > widthMm)
                lines << QString();
            lines.back() += character;
        }
    }
    return lines;
}

QString Seconds(double ms)
{
    return QString::number(ms / 1000.0, 'f', 1);
}

QString Metres(double mm)
{
    return QString::number(mm / 1000.0, 'f', 2);
}

std::vector<GroupBlock> LayOutGroups(const Sheet& sheet, const Handout& what, const QFont& heading,
                                     const QFont& moves)
{
    std::vector<GroupBlock> blocks;
    const double width = kContentWidthMm - kIndentMm;
    int number = 0;
    for (const route::RouteGroup& group : what.groups) {
        GroupBlock block;
        block.number = ++number;
        double mm = 0.0;
        for (const route::Step& step : group.steps)
            mm += profile::DistanceOf(what.car, step.code, step.durationMs);
        const QString name = QString::fromStdString(group.name).trimmed();
        block.heading = Wrapped(sheet, heading,
                                {QStringLiteral("%1%2：%3 秒，%4 米")
                                     .arg(number)
                                     .arg(name.isEmpty() ? QString() : QLatin1Char(' ') + name)
                                     .arg(Seconds(route::GroupMs(group)), Metres(mm))},
                                {}, width);
        // Each move whole on its line, as the console names it; a line is one text, so that a
        // reader copies the moves in their order.
        QStringList words;
        for (const route::Step& step : group.steps)
            words << QString::fromStdString(StepWords(step.code, step.durationMs));
        if (words.isEmpty())
            words << QStringLiteral("（没有命令）");
        block.lines = Wrapped(sheet, moves, words, kBetween, width);
        block.heightMm = block.heading.size() * sheet.LineMm(heading) +
                         block.lines.size() * sheet.LineMm(moves) * kMovesSpacing + kBlockGapMm;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The route: grid, the plan's floor, legs, start pose and marks, in the box at (`leftMm`, `topMm`).
void PaintDrawing(Sheet& sheet, const Drawing& d, double leftMm, double topMm)
{
    QPainter& p = sheet.Painter();
    const auto map = [&](double x, double y) {
        return sheet.At(leftMm + (x - d.seen.minX) / d.scale, topMm + (d.seen.maxY - y) / d.scale);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRectF(map(d.seen.minX, d.seen.maxY), map(d.seen.maxX, d.seen.minY)));
    // The grid over the whole box, every metre darker where the lines are closer.
    const auto grid = [&](double step, const QColor& colour) {
        sheet.Pen(colour, 0.2);
        for (double x = std::ceil(d.seen.minX / step) * step; x <= d.seen.maxX; x += step)
            p.drawLine(map(x, d.seen.minY), map(x, d.seen.maxY));
        for (double y = std::ceil(d.seen.minY / step) * step; y <= d.seen.maxY; y += step)
            p.drawLine(map(d.seen.minX, y), map(d.seen.maxX, y));
    };
    grid(d.gridMm, QColor(0xd8, 0xd8, 0xd8));
    if (d.gridMm < 1000.0)
        grid(1000.0, QColor(0xa0, 0xa0, 0xa0));
    if (d.floor) {
        sheet.Pen(QColor(0x40, 0x40, 0x40), 0.4);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(map(d.floor->minX, d.floor->maxY), map(d.floor->maxX, d.floor->minY)));
    }
    for (const route::RouteLeg& leg : d.legs) {
        QPolygonF line;
        for (const route::RoutePoint& point : leg.points)
            line << map(point.x, point.y);
        sheet.Pen(route::LegColour(leg.group), 0.6);
        p.drawPolyline(line);
    }
    // The start pose: a ring, and a stroke the way the car faces.
    const double h = d.start.heading * std::numbers::pi / 180.0;
    const QPointF start = map(d.start.x, d.start.y);
    sheet.Pen(Qt::black, 0.3);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(start, sheet.Units(2.0), sheet.Units(2.0));
    p.drawLine(start, start + sheet.At(6.0 * std::cos(h), -6.0 * std::sin(h)));
    p.restore();

    const QFont label = sheet.Font(7.5);
    for (const Mark& m : d.marks) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kMarkRgb));
        p.drawEllipse(map(m.at.x, m.at.y), sheet.Units(kMarkRadiusMm), sheet.Units(kMarkRadiusMm));
        p.restore();
        const QPointF at = map(m.at.x, m.at.y);
        sheet.Text(sheet.Mm(at.x()) + kMarkRadiusMm + 0.5,
                   sheet.Mm(at.y()) - kMarkRadiusMm - sheet.LineMm(label), label, m.label);
    }
}

// The scale bar under the drawing, with the scale and the grid's spacing beside it; returns its
// height.
double PaintScale(Sheet& sheet, const Drawing& d, double topMm)
{
    const QFont font = sheet.Font(8.5);
    const double line = sheet.LineMm(font);
    const double mm = route::ScaleBarMm(kContentWidthMm * 0.3 * d.scale);
    const double paper = mm / d.scale;
    const double y = topMm + line + 1.5;
    QPainter& p = sheet.Painter();
    // The bar's ink, its end strokes included, is exactly as long as it says: a ruler on the
    // printed page checks the printer's scaling.
    const double pen = 0.4;
    p.setPen(QPen(Qt::black, sheet.Units(pen), Qt::SolidLine, Qt::FlatCap));
    p.drawLine(sheet.At(kMarginMm, y), sheet.At(kMarginMm + paper, y));
    for (const double x : {kMarginMm + pen / 2, kMarginMm + paper - pen / 2})
        p.drawLine(sheet.At(x, y + pen / 2), sheet.At(x, y - 1.5));
    sheet.Text(kMarginMm, topMm, font, QString::fromStdString(route::ScaleBarText(mm)));
    const QString grid = QStringLiteral("方格 %1").arg(QString::fromStdString(route::ScaleBarText(d.gridMm)));
    sheet.Text(kMarginMm + paper + 4.0, topMm + 1.0, font,
               QStringLiteral("比例 1 : %1，%2").arg(QString::number(d.scale, 'g', 10), grid));
    return line + 3.5;
}

void PaintFooter(Sheet& sheet, int page, int pages)
{
    const QFont font = sheet.Font(8);
    const QString text = QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages);
    sheet.Text((kPageWidthMm - sheet.WidthMm(font, text)) / 2, kPageHeightMm - kMarginMm - sheet.LineMm(font),
               font, text, QColor(0x60, 0x60, 0x60));
}

}  // namespace

double ScaleFor(double widthMm, double depthMm, double boxWidthMm, double boxHeightMm)
{
    const double least = std::max(widthMm / boxWidthMm, depthMm / boxHeightMm);
    for (double power = 1.0;; power *= 10.0)
        for (const double m : {1.0, 2.0, 2.5, 5.0})
            if (m * power >= least)
                return m * power;
}

std::string DateText(const QDate& date)
{
    return QStringLiteral("%1 年 %2 月 %3 日")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .toStdString();
}

QByteArray HandoutPdf(const Handout& given)
{
    Handout what = given;
    if (what.groups.empty() && what.plan) {
        const std::variant<plan::Compiled, std::string> compiled = plan::Compile(*what.plan, what.car);
        if (const auto* program = std::get_if<plan::Compiled>(&compiled))
            what.groups = program->groups;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
    writer.setTitle(QString::fromStdString(what.title));
    writer.setCreator(QStringLiteral("Korvala"));
    Sheet sheet(writer);
    if (!sheet.Ready())
        return {};

    const route::Route driven =
        profile::RouteOf(what.car, what.groups, what.plan ? what.plan->start : route::Pose{});
    const Drawing drawing = DrawingOf(what, driven);
    const QFont heading = sheet.Font(10, true);
    const QFont moves = sheet.Font(9.5);
    const std::vector<GroupBlock> blocks = LayOutGroups(sheet, what, heading, moves);

    // The first page's head: the title, the date and the car, the totals.
    double y = kMarginMm;
    const QFont title = sheet.Font(16, true);
    y += sheet.Lines(kMarginMm, y, title,
                     Wrapped(sheet, title, {QString::fromStdString(what.title)}, {}, kContentWidthMm)) +
         1.0;
    const QFont info = sheet.Font(10);
    y += sheet.Lines(kMarginMm, y, info,
                     Wrapped(sheet, info,
                             {QStringLiteral("日期 %1").arg(QString::fromStdString(DateText(what.date))),
                              QStringLiteral("车型 %1").arg(QString::fromStdString(what.car.name))},
                             QStringLiteral("　"), kContentWidthMm));
    QString totals = QString::fromStdString(route::TotalsText(driven));
    if (const route::ErrorBand band = profile::ErrorBandOf(what.car, what.groups, driven.Start());
        !band.Empty())
        totals +=
            QStringLiteral("，") + QString::fromStdString(route::EndErrorText({band.alongMm, band.acrossMm}));
    y += sheet.Lines(kMarginMm, y, info, Wrapped(sheet, info, {totals}, {}, kContentWidthMm)) + 3.0;

    const double drawingWidth = drawing.seen.Width() / drawing.scale;
    PaintDrawing(sheet, drawing, kMarginMm + (kContentWidthMm - drawingWidth) / 2, y);
    y += drawing.seen.Height() / drawing.scale + 2.0;
    y += PaintScale(sheet, drawing, y) + 3.0;

    // The groups, page after page, each block whole on one page.
    std::vector<int> pageOf;
    {
        double at = y;
        int page = 1;
        for (const GroupBlock& block : blocks) {
            if (at + block.heightMm > kBottomMm && at > kMarginMm) {
                ++page;
                at = kMarginMm;
            }
            pageOf.push_back(page);
            at += block.heightMm;
        }
    }
    const int pages = pageOf.empty() ? 1 : pageOf.back();
    int page = 1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (pageOf[i] != page) {
            PaintFooter(sheet, page, pages);
            writer.newPage();
            ++page;
            y = kMarginMm;
        }
        const GroupBlock& block = blocks[i];
        const double line = sheet.LineMm(heading);
        sheet.Pen(route::LegColour(block.number), 1.0);
        sheet.Painter().drawLine(sheet.At(kMarginMm + 0.5, y + line / 2),
                                 sheet.At(kMarginMm + kIndentMm - 2.0, y + line / 2));
        y += sheet.Lines(kMarginMm + kIndentMm, y, heading, block.heading);
        y += sheet.Lines(kMarginMm + kIndentMm, y, moves, block.lines, kMovesSpacing);
        y += kBlockGapMm;
    }
    PaintFooter(sheet, page, pages);
    sheet.Painter().end();
    return bytes;
}

std::string WriteHandout(const std::string& fsPath, const std::string& shown, const Handout& what)
{
    const QByteArray pdf = HandoutPdf(what);
    if (pdf.isEmpty())
        return "讲义“" + shown + "”没能生成";
    try {
        WriteFileAs(fsPath, shown, pdf.constData(), static_cast<std::size_t>(pdf.size()));
    } catch (const ScriptFileError& e) {
        return e.what();
    }
    return {};
}

}  // namespace handout
