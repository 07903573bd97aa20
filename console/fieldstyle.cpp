/*
 * Draws line edit panels through a pixmap cache: the first drawing of a look goes into a pixmap,
 * and later ones copy it. Other elements, and painters that cannot copy exactly, go straight to
 * the base style.
 */
#include "fieldstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionFrame>

#include "route/route.h"

FieldStyle* FieldStyle::Create(const QString& baseName)
{
    // The proxy style takes ownership of the base.
    QStyle* base = QStyleFactory::create(baseName);
    return base ? new FieldStyle(base) : nullptr;
}

FieldStyle* FieldStyle::ForApplication()
{
    // The pointer clears itself when the application deletes the style, so it never dangles. A
    // failed creation is tried again on the next call.
    static QPointer<FieldStyle> style;
    if (!style) {
        style = Create(QApplication::style()->name());
        if (style)
            style->setParent(qApp);
    }
    return style;
}

void FieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 0;
    if (element != PE_PanelLineEdit || !frame || option->rect.isEmpty() || !route::CopiesExactly(*painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Everything the drawing depends on: the state (focus, enabled, hover), the colours, the
    // size and the frame's widths.
    const QString key = QStringLiteral("korvala-field:%1:%2x%3:%4:%5:%6:%7:%8:%9")
                            .arg(int(option->state))
                            .arg(option->rect.width())
                            .arg(option->rect.height())
                            .arg(option->palette.cacheKey())
                            .arg(frame->lineWidth)
                            .arg(frame->midLineWidth)
                            .arg(int(frame->features))
                            .arg(int(option->direction))
                            .arg(ratio);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        // Sized in device pixels: 100 x 20 at ratio 1.5 needs 150 x 30.
        drawn = QPixmap((QSizeF(option->rect.size()) * ratio).toSize());
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QStyleOptionFrame atOrigin = *frame;
        // The pixmap starts at 0, 0, so the frame is drawn there and placed by drawPixmap() below.
        atOrigin.rect.moveTo(0, 0);
        QPainter p(&drawn);
        QProxyStyle::drawPrimitive(element, &atOrigin, &p, widget);
        // Painting must end before the cache takes a copy that shares the pixmap's data.
        p.end();
        QPixmapCache::insert(key, drawn);
    }
    painter->drawPixmap(option->rect.topLeft(), drawn);
}
