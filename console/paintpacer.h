// Holds a window's paints to one per refresh of its screen: a burst of changes (acknowledgements
// a few milliseconds apart) then costs one paint rather than one each, and the next frame never
// waits behind a paint nobody could have seen.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class PaintPacer : public QObject {
public:
    // Watches `window`'s update requests from now on; the window owns the pacer.
    explicit PaintPacer(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QElapsedTimer m_lastPaint;  // when the window last painted what had changed
    QTimer m_deferred;          // the paint held back until a refresh interval has passed
};
