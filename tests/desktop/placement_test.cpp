// Where a window opens beside another: the console's windows beside the console, the virtual
// car's window beside the console.
#include <gtest/gtest.h>

#include <QDebug>

#include "desktop/placement.h"

namespace {

std::string Text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

const QRect kScreen(0, 0, 1920, 1080);

TEST(Placement, BesideTheOtherWhereTheScreenHasRoom)
{
    const QSize size(500, 600);
    const struct {
        QRect other;
        QPoint at;
    } table[] = {
        {{100, 50, 800, 600}, {908, 50}},    // room on the right
        {{1300, 70, 600, 600}, {792, 70}},   // only on the left
        {{300, 10, 1300, 700}, {1420, 10}},  // neither: against the right edge
        {{1000, 0, 412, 500}, {1420, 0}},    // just fits on the right
        {{1000, 0, 413, 500}, {492, 0}},     // a pixel too wide for the right
    };
    for (const auto& row : table)
        EXPECT_EQ(desktop::BesidePosition(row.other, size, kScreen), row.at) << Text(row.other);
    // A screen narrower than the window: its left edge.
    EXPECT_EQ(desktop::BesidePosition({0, 0, 300, 300}, size, QRect(0, 0, 400, 400)), QPoint(0, 0));
}

// A window of 1100x700 that can shrink to 700x420, beside the console.
TEST(Placement, TheCarNarrowsToTheRoomBesideTheConsoleOrStaysPut)
{
    const QSize want(1100, 700);
    const QSize least(700, 420);
    const struct {
        const char* what;
        QRect screen;
        QRect console;
        std::optional<QRect> car;
    } table[] = {
        {"a wide screen: the whole window on the right",
         {0, 0, 2560, 1440},
         {767, 288, 1026, 863},
         QRect(1801, 288, 759, 700)},
        {"the console at the left: the room on its right",
         kScreen,
         {0, 0, 1026, 863},
         QRect(1034, 0, 886, 700)},
        {"the console at the right: the room on its left",
         kScreen,
         {894, 100, 1026, 863},
         QRect(0, 100, 886, 700)},
        {"room for all of it", kScreen, {0, 0, 600, 500}, QRect(608, 0, 1100, 700)},
        {"the console centred on a 1920 screen: no room either side",
         kScreen,
         {446, 108, 1026, 863},
         std::nullopt},
        {"low on the screen: shortened to the bottom",
         kScreen,
         {0, 600, 800, 400},
         QRect(808, 600, 1100, 480)},
        {"too low for even the least height", kScreen, {0, 700, 800, 300}, std::nullopt},
        {"a second screen to the right of the first",
         QRect(1920, 0, 1920, 1080),
         {1920, 0, 900, 700},
         QRect(2828, 0, 1012, 700)},
        {"a panel above: never above the screen's top",
         QRect(0, 32, 1920, 1048),
         {0, 0, 900, 700},
         QRect(908, 32, 1012, 700)},
    };
    for (const auto& row : table) {
        const std::optional<QRect> car = desktop::BesideFrame(row.console, want, least, row.screen);
        ASSERT_EQ(car.has_value(), row.car.has_value()) << row.what;
        if (car) {
            EXPECT_EQ(Text(*car), Text(*row.car)) << row.what;
            EXPECT_FALSE(car->intersects(row.console)) << row.what;
            EXPECT_TRUE(row.screen.contains(*car)) << row.what;
        }
    }
}

// The program overview, 600x700 that can shrink to 300x300, beside the console, whose pane
// `keep` must stay in view.
TEST(Placement, TheOverviewGoesBesideOrLeavesThePaneInView)
{
    const QSize want(600, 700);
    const QSize least(300, 300);
    const QRect laptop(0, 0, 1366, 768);
    const struct {
        const char* what;
        QRect screen;
        QRect console;
        QRect keep;
        QRect overview;
    } table[] = {
        {"room on the left: there first",
         kScreen,
         {700, 50, 600, 500},
         {900, 50, 400, 500},
         {92, 50, 600, 700}},
        {"room only on the right", kScreen, {100, 50, 600, 500}, {300, 50, 400, 500}, {708, 50, 600, 700}},
        {"no room beside: over the console's left part, up to the pane",
         laptop,
         {200, 0, 900, 700},
         {560, 0, 540, 700},
         {0, 0, 552, 700}},
        {"the console at the screen's left: the same",
         laptop,
         {0, 0, 1100, 740},
         {580, 0, 520, 740},
         {0, 0, 572, 700}},
        {"room beside for less than all of it: narrowed there",
         kScreen,
         {446, 108, 1030, 867},
         {994, 108, 459, 584},
         {0, 108, 438, 700}},
        {"all of the console in view: the wider room beside it",
         laptop,
         {100, 0, 900, 700},
         {100, 0, 900, 700},
         {1008, 0, 358, 700}},
        {"low on the screen: shortened to the bottom",
         kScreen,
         {100, 400, 600, 300},
         {300, 400, 400, 300},
         {708, 400, 600, 680}},
        {"no screen: on the left", QRect(), {700, 50, 600, 500}, {900, 50, 400, 500}, {92, 50, 600, 700}},
    };
    for (const auto& row : table) {
        const QRect overview = desktop::BesideKeeping(row.console, row.keep, want, least, row.screen);
        EXPECT_EQ(Text(overview), Text(row.overview)) << row.what;
        EXPECT_FALSE(overview.intersects(row.keep)) << row.what;
        if (!row.screen.isNull()) {
            EXPECT_TRUE(row.screen.contains(overview)) << row.what;
        }
    }
}

}  // namespace
