// What the window processes of console_bench share: clocks, and the probe that watches the
// application's first window appear and then either closes it at once ("close": prints
// "appeared_ns T") or lets it settle and reads the resident memory ("memory": prints
// "rss_kb N family F", F being the family the window's font resolved to, then "size W H").
#pragma once

#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontInfo>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstring>

inline long long ClockNs(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}
inline long long MonotonicNs()
{
    return ClockNs(CLOCK_MONOTONIC);
}
inline long long ProcessCpuNs()
{
    return ClockNs(CLOCK_PROCESS_CPUTIME_ID);
}

// VmRSS of this process in kB, 0 when unknown.
inline long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

class WindowProbe : public QObject {
public:
    // `mode` is "close" or "memory".
    explicit WindowProbe(const char* mode) : m_close(std::strcmp(mode, "close") == 0)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Expose)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed())
            return false;
        QWidget* widget = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                widget = w;
        if (!widget)
            return false;
        m_seen = true;
        if (m_close) {
            std::printf("appeared_ns %lld\n", MonotonicNs());
            std::fflush(stdout);
            // As if the operator clicked the close box the moment the window showed.
            QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
        } else {
            QTimer::singleShot(500, widget, [widget] {
                std::printf("rss_kb %ld family %s\nsize %d %d\n", ResidentKb(),
                            QFontInfo(widget->font()).family().toUtf8().constData(), widget->width(),
                            widget->height());
                std::fflush(stdout);
                widget->close();
            });
        }
        return false;
    }

private:
    bool m_close;
    bool m_seen = false;
};
