// The paint pacer holds a window's paints to one per screen refresh: whatever it holds back is
// painted in the end, the window's last state, whether it came in a burst or alone right
// after a paint.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "console/paintpacer.h"

namespace {

class Canvas : public QWidget {
public:
    int value = 0;   // what the window would show
    int shown = -1;  // what it showed at its last paint
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        shown = value;
    }
};

TEST(PaintPacer, WhatItHoldsBackIsPaintedInTheEnd)
{
    Canvas window;
    new PaintPacer(&window);
    window.resize(120, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.paints > 0; }));

    // A burst, as acknowledgements a few milliseconds apart make one.
    for (int i = 1; i <= 50; ++i) {
        window.value = i;
        window.update();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.shown == 50; })) << "showing " << window.shown;

    // One change right after a paint is held back too, and still painted.
    const int paints = window.paints;
    window.value = 51;
    window.update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.shown == 51; })) << "showing " << window.shown;
    EXPECT_GT(window.paints, paints);
}

}  // namespace
