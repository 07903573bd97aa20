// The stop key: an application-wide event filter that turns the stop key, pressed in any
// window of the process, into the console's 中止.
#include "stopkey.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

CStopKey::CStopKey(QAction* stop, QObject* parent) : QObject(parent), m_stop(stop)
{
    qApp->installEventFilter(this);
}

CStopKey::~CStopKey()
{
    qApp->removeEventFilter(this);
}

bool CStopKey::IsStopKey(const QKeyEvent* event) const
{
    if (!m_stop)
        return false;
    const QKeySequence keys(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    return m_stop->shortcuts().contains(keys);
}

bool CStopKey::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed for the key press that follows, so that no window's shortcut takes it: the
        // press below is the one way the key stops the car, in every window alike.
        if (IsStopKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!IsStopKey(key))
            break;
        // The window that has the key does nothing with it; a key held down stops once (its
        // repeats would send an abort frame each).
        if (!key->isAutoRepeat())
            m_stop->trigger();
        return true;
    }
    case QEvent::KeyRelease:
        if (IsStopKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
