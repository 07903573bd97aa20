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
    QObject::connect(&m_deferred, &QTimer::timeout, this, [this] {
        QEvent update(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(m_window, &update);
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
