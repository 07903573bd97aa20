// Where the desktop programs open their windows: the virtual car's window at the screen's
// right, the console in the room it leaves, and the console's own windows (驾驶, 路线预览,
// 程序总览) beside the console, never over the car's window or the console's 控制程序 pane, and
// every frame inside the screen. Sizes are frames as measured under Xvfb with openbox.
#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <vector>

#include "desktop/placement.h"

namespace {

std::string Text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

TEST(Placement, TheCarTakesTheRightLeavingTheConsoleItsWidth)
{
    const struct {
        QRect screen;
        QRect car;
    } table[] = {
        {{0, 0, 2560, 1440}, {1460, 0, 1100, 700}},  // all it wants
        {{0, 0, 1920, 1080}, {1034, 0, 886, 700}},   // the console's width left on its left
        {{0, 0, 1366, 768}, {1034, 0, 332, 700}},
        {{0, 0, 1280, 720}, {980, 0, 300, 700}},       // its least: the console's room narrows
        {{0, 0, 800, 600}, {500, 0, 300, 600}},        // never taller than the screen
        {{0, 32, 1920, 1048}, {1034, 32, 886, 700}},   // below a panel
        {{1920, 0, 1920, 1080}, {2954, 0, 886, 700}},  // a second screen
    };
    for (const auto& row : table) {
        const QRect car = desktop::CarFrame(row.screen);
        EXPECT_EQ(Text(car), Text(row.car)) << Text(row.screen);
        EXPECT_TRUE(row.screen.contains(car)) << Text(row.screen);
        const QRect room = desktop::ConsoleRoom(row.screen, car);
        EXPECT_FALSE(room.intersects(car)) << Text(row.screen);
        EXPECT_EQ(room.left(), row.screen.left()) << Text(row.screen);
        EXPECT_EQ(room.right() + 1 + desktop::kBesideGap, car.left()) << Text(row.screen);
    }
    EXPECT_EQ(desktop::ConsoleRoom({0, 0, 1366, 768}, std::nullopt), QRect(0, 0, 1366, 768));
}

TEST(Placement, TheConsoleIsCentredInItsRoomAndKeptOnTheScreen)
{
    const QRect screen(0, 0, 1366, 768);
    const struct {
        QRect room;
        QSize console;
        QPoint at;
    } table[] = {
        {screen, {772, 735}, {297, 16}},
        {{0, 0, 1026, 768}, {772, 735}, {127, 16}},
        {{0, 0, 600, 768}, {772, 735}, {0, 16}},       // wider than its room: from the screen's left
        {{400, 0, 966, 768}, {772, 735}, {497, 16}},   // the car on the left
        {{400, 0, 966, 768}, {1100, 735}, {266, 16}},  // too wide for the room: up to the right edge
        {screen, {1400, 800}, {0, 0}},                 // larger than the screen: its top left
    };
    for (const auto& row : table) {
        const QRect frame = desktop::ConsoleFrame(row.room, row.console, screen);
        EXPECT_EQ(frame.topLeft(), row.at) << Text(row.room) << " " << row.console.width();
        if (row.console.width() <= screen.width()) {
            EXPECT_TRUE(screen.contains(frame)) << Text(row.room);
        }
    }
}

// The console's windows as the console opens them: 驾驶 (fixed size), 路线预览 and 程序总览,
// on each screen size, with and without the car's window.
struct OwnWindow {
    const char* name;
    QSize want;
    QSize least;
};
const OwnWindow kDrive{"驾驶", {422, 352}, {422, 352}};
const OwnWindow kPreview{"路线预览", {906, 824}, {362, 321}};
const OwnWindow kOverview{"程序总览", {622, 824}, {382, 321}};
const OwnWindow kHelp{"帮助", {760, 735}, {420, 320}};

// The 控制程序 pane of a console frame, as the console's layout has it: its right 44 %.
QRect ProgramPane(const QRect& console)
{
    const int left = console.left() + console.width() * 56 / 100;
    return QRect(left, console.top() + 21, console.right() - 5 - left, console.height() * 3 / 4);
}

TEST(Placement, OwnWindowsNeverCoverTheCarThePaneOrLeaveTheScreen)
{
    const struct {
        const char* what;
        QRect screen;
        QSize console;  // its frame there (the font steps down on small screens)
        bool car;
        bool apart;  // room for the three without covering each other (the pad may be covered)
    } table[] = {
        {"1920x1080 alone", {0, 0, 1920, 1080}, {943, 824}, false, true},
        {"1920x1080 with the car", {0, 0, 1920, 1080}, {943, 824}, true, false},
        {"1366x768 alone", {0, 0, 1366, 768}, {772, 735}, false, false},
        {"1366x768 with the car", {0, 0, 1366, 768}, {772, 735}, true, false},
        {"1280x720 alone", {0, 0, 1280, 720}, {772, 646}, false, false},
        {"1280x720 with the car", {0, 0, 1280, 720}, {772, 646}, true, false},
    };
    const std::vector<std::vector<OwnWindow>> orders = {
        {kDrive, kPreview, kOverview, kHelp},
        {kOverview, kPreview, kDrive, kHelp},
        {kPreview, kOverview, kDrive, kHelp},
        {kDrive, kHelp},
    };
    for (const auto& row : table) {
        const std::optional<QRect> car =
            row.car ? std::optional(desktop::CarFrame(row.screen)) : std::nullopt;
        const QRect console =
            desktop::ConsoleFrame(desktop::ConsoleRoom(row.screen, car), row.console, row.screen);
        ASSERT_TRUE(row.screen.contains(console)) << row.what;
        if (car) {
            ASSERT_FALSE(console.intersects(*car)) << row.what;
        }
        for (const auto& order : orders) {
            desktop::Desk desk{row.screen, console, ProgramPane(console), car, {}};
            for (const OwnWindow& w : order) {
                const std::string what = std::string(row.what) + ", " + w.name + " after " +
                                         std::to_string(desk.open.size()) + " others";
                const QRect frame = desktop::OwnWindowFrame(desk, w.want, w.least);
                EXPECT_TRUE(row.screen.contains(frame)) << what << ": " << Text(frame);
                EXPECT_GE(frame.width(), w.least.width()) << what;
                EXPECT_GE(frame.height(), w.least.height()) << what;
                EXPECT_LE(frame.width(), w.want.width()) << what;
                if (car) {
                    EXPECT_FALSE(frame.intersects(*car)) << what << ": " << Text(frame);
                }
                EXPECT_FALSE(frame.intersects(desk.keep)) << what << ": " << Text(frame);
                for (const QRect& other : desk.open) {
                    if (row.apart) {
                        EXPECT_FALSE(frame.intersects(other))
                            << what << ": " << Text(frame) << " over " << Text(other);
                    }
                }
                desk.open.push_back(frame);
            }
        }
    }
}

// Where each window goes, worked out by hand for the cases a newcomer meets first.
TEST(Placement, OwnWindowsGoBesideThenBelowThenOverThePad)
{
    const QRect screen(0, 0, 1920, 1080);
    const QRect console(488, 128, 943, 824);
    desktop::Desk desk{screen, console, ProgramPane(console), std::nullopt, {}};
    // Beside on the right (481 px there, 480 on the left), narrowed to the room.
    const QRect preview = desktop::OwnWindowFrame(desk, kPreview.want, kPreview.least);
    EXPECT_EQ(Text(preview), "1439,128 481x824");
    desk.open.push_back(preview);
    // The right taken: the left, against the console.
    const QRect overview = desktop::OwnWindowFrame(desk, kOverview.want, kOverview.least);
    EXPECT_EQ(Text(overview), "0,128 480x824");
    desk.open.push_back(overview);
    // Both sides taken to the bottom: over the console's pad, left of its 控制程序 pane.
    const QRect drive = desktop::OwnWindowFrame(desk, kDrive.want, kDrive.least);
    EXPECT_EQ(Text(drive), "488,128 422x352");
    EXPECT_LT(drive.right(), desk.keep.left());

    // With the car's window shown at 1920x1080: below the car's window, right of the console,
    // while there is room there; then over the pad.
    {
        const QRect car = desktop::CarFrame(screen);
        const QRect left = desktop::ConsoleFrame(desktop::ConsoleRoom(screen, car), {943, 824}, screen);
        desktop::Desk wide{screen, left, ProgramPane(left), car, {}};
        const QRect drive = desktop::OwnWindowFrame(wide, kDrive.want, kDrive.least);
        EXPECT_EQ(drive.topLeft(),
                  QPoint(left.right() + 1 + desktop::kBesideGap, car.bottom() + 1 + 2 * desktop::kBesideGap));
        EXPECT_FALSE(drive.intersects(car));
        wide.open.push_back(drive);
        const QRect preview = desktop::OwnWindowFrame(wide, kPreview.want, kPreview.least);
        EXPECT_EQ(preview.left(), left.left()) << "no room left below the car: over the pad";
    }

    // With the car's window shown at 1366x768: over the pad, the next one below it.
    const QRect small(0, 0, 1366, 768);
    const QRect car = desktop::CarFrame(small);
    const QRect narrow = desktop::ConsoleFrame(desktop::ConsoleRoom(small, car), {772, 735}, small);
    desktop::Desk laptop{small, narrow, ProgramPane(narrow), car, {}};
    const QRect first = desktop::OwnWindowFrame(laptop, kDrive.want, kDrive.least);
    EXPECT_EQ(Text(first), QStringLiteral("%1,16 422x352").arg(narrow.left()).toStdString());
    laptop.open.push_back(first);
    const QRect second = desktop::OwnWindowFrame(laptop, kOverview.want, kOverview.least);
    EXPECT_EQ(second.top(), first.bottom() + 1 + desktop::kBesideGap);
    EXPECT_FALSE(second.intersects(first));
}

}  // namespace

namespace {

// Seen at 1366x768 under ./run: the car's window at the right, the console beside it, 驾驶
// over the pad, and the help opened next, with no column holding its least width: it narrows
// rather than cover the car's window.
TEST(Placement, AWindowWithNoRoomNarrowsRatherThanCoverTheCar)
{
    const QRect screen(0, 0, 1366, 768);
    const QRect car(1034, 0, 332, 700);
    desktop::Desk desk{
        screen, QRect(125, 10, 772, 735), QRect(537, 80, 342, 470), car, {QRect(125, 10, 375, 350)}};
    const QRect help = desktop::OwnWindowFrame(desk, kHelp.want, kHelp.least);
    EXPECT_TRUE(screen.contains(help)) << Text(help);
    EXPECT_FALSE(help.intersects(car)) << Text(help);
    EXPECT_GE(help.width(), 200) << Text(help);
}

}  // namespace
