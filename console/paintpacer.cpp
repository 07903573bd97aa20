#include "paintpacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

PaintPacer::PaintPacer(QWidget* window) : QObject(window), m_window(window)
{
    m_deferred.setSingleShot(true);
    m_deferred.setTimerType(Qt::PreciseTimer);
    // Posted behind whatever else is waiting, as Qt posts its own: an answer that came while
    // the refresh interval ran out sends the next frame before the paint.
    QObject::connect(&m_deferred, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    window->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    const QScreen* on = m_window->screen();
    const qreal hertz = std::clamp(on ? on->refreshRate() : 60.0, 24.0, 240.0);
    const qint64 interval = static_cast<qint64>(1e9 / hertz);
    const qint64 since = m_lastPaint.isValid() ? m_lastPaint.nsecsElapsed() : interval;
    if (since < interval) {
        // The changes stay marked; Qt asks again only once this request has been served.
        if (!m_deferred.isActive())
            m_deferred.start(static_cast<int>((interval - since + 999999) / 1000000));
        return true;
    }
    m_lastPaint.start();
    return false;
}
