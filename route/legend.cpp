/*
 * Picks the named legs of a route for the legend, finds a round length for the scale bar, and
 * draws both with a QPainter. For the scale bar, the pixels available are turned into millimetres,
 * cut down to a round length and turned back into pixels. Row heights and text positions come from
 * the painter's current font. Both paint functions leave their last pen set on the painter, so a
 * caller that needs its own pen back has to save and restore it.
 */
#include "route/legend.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace route {

std::vector<LegendEntry> LegendEntries(const Route& route)
{
    std::vector<LegendEntry> entries;
    for (const RouteLeg& leg : route.Legs())
        if (leg.named)
            entries.push_back({leg.group, std::to_string(leg.group) + " " + leg.name});
    return entries;
}

double ScaleBarMm(double mostMm)
{
    // A limit of 700 gives power 100, and 5 × 100 fits, so the result is 500; with 150 only 1 ×
    // 100 fits. The max with 1.0 keeps log10 away from zero and negative input.
    const double power = std::pow(10.0, std::floor(std::log10(std::max(mostMm, 1.0))));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * power <= mostMm)
            return m * power;
    return power;
}

std::string ScaleBarText(double mm)
{
    char text[32];
    if (mm >= 1000)
        std::snprintf(text, sizeof text, "%g 米", mm / 1000);
    else
        std::snprintf(text, sizeof text, "%g 毫米", mm);
    return text;
}

void PaintScaleBar(QPainter& painter, const QRectF& area, double pxPerMm)
{
    const double mm = ScaleBarMm(area.width() * 0.3 / pxPerMm);
    const double px = mm * pxPerMm;
    const QString text = QString::fromStdString(ScaleBarText(mm));
    const QFontMetricsF metrics(painter.font());
    const QPointF left(area.left() + 10, area.bottom() - 8);
    painter.fillRect(QRectF(left.x() - 4, left.y() - metrics.height() - 8,
                            std::max(px, metrics.horizontalAdvance(text)) + 8, metrics.height() + 12),
                     QColor(255, 255, 255, 220));
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(left, left + QPointF(px, 0));
    painter.drawLine(left, left + QPointF(0, -5));
    painter.drawLine(left + QPointF(px, 0), left + QPointF(px, -5));
    painter.drawText(QPointF(left.x(), left.y() - 6 - metrics.descent()), text);
}

void PaintLegend(QPainter& painter, const QRectF& box, const std::vector<LegendEntry>& legend, int highlight)
{
    const QFontMetricsF metrics(painter.font());
    const double row = metrics.height() * 1.3;
    const int total = static_cast<int>(legend.size());
    const int fit = std::max(1, static_cast<int>(box.height() / row));
    const bool cut = total > fit;
    const int shown = cut ? std::max(1, fit - 1) : total;
    // With 12 entries and room for 6 rows, 5 are shown and the sixth row holds the count. A
    // highlighted entry at index 8 gives first = min(8 - 2, 12 - 5) = 6, so 6 to 10 are drawn;
    // index 11 gives 7, which keeps the list full to its end.
    int first = 0;
    for (int i = 0; i < total; ++i)
        if (legend[i].group == highlight && i >= shown)
            first = std::min(i - shown / 2, total - shown);
    double y = box.top();
    for (int i = first; i < first + shown; ++i, y += row) {
        const LegendEntry& entry = legend[i];
        const QRectF line(box.left(), y, box.width(), row);
        if (entry.group == highlight)
            painter.fillRect(line, QColor(0xff, 0xec, 0x99));
        painter.setPen(QPen(LegColour(entry.group), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(line.left() + 3, line.center().y()),
                         QPointF(line.left() + kLegendSwatchPx, line.center().y()));
        painter.setPen(Qt::black);
        const QRectF textBox = line.adjusted(kLegendSwatchPx + 6, 0, 0, 0);
        painter.drawText(
            textBox, Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(QString::fromStdString(entry.text), Qt::ElideRight, textBox.width()));
    }
    // The loop has left y one row below the last entry drawn.
    if (cut)
        painter.drawText(QRectF(box.left() + kLegendSwatchPx + 6, y, box.width() - kLegendSwatchPx - 6, row),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("… 共 %1 组").arg(total));
}

}  // namespace route
