// Where the desktop programs open their windows: one rule for the console, the virtual car's
// window and every window of the console's own (驾驶, 程序总览, 路线预览 and those to come).
//
// What covers what, on purpose:
// - The virtual car's window, when the console is started with it (./run), takes the screen's
//   right edge, as wide as it wants where the console's usual width still fits on its left,
//   narrowed (never hidden) where it does not. Nothing of the console's ever opens over it.
// - The console opens centred in the room the car leaves, inside the screen.
// - A window of the console's own opens beside the console where there is room, below another
//   of its own windows or below the car's window where that leaves room, narrowed down to its
//   least size; where the screen has no such room it covers the console's left part (the
//   direction pad), never the part the console must keep in view (the 控制程序 pane with 执行
//   and 中止). Only when even that is taken does it cover another window of the console's own,
//   the newest on top.
// Every window's frame (decoration included) stays inside the screen's available area.
#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace desktop {

// Pixels between a window and the one it opens beside.
inline constexpr int kBesideGap = 8;

// The console's frame width at its template's font on a screen that holds it whole; the car's
// window leaves this much room (and a gap) on its left.
inline constexpr int kConsoleWidth = 1026;

// The virtual car's window: the size it asks for and the least it is still read at.
inline constexpr QSize kCarWant(1100, 700);
inline constexpr QSize kCarLeast(300, 420);

// The virtual car's frame on `screen` (its available area) for a console still to come:
// against the right edge at the top, as wide as kCarWant where kConsoleWidth fits on its left,
// else narrowed to the room left over, down to kCarLeast; never taller than the screen.
QRect CarFrame(const QRect& screen);

// The room the console has on `screen` while the car's window `car` is shown: the screen's
// columns left (or right) of the car, less a gap; the whole screen without a car.
QRect ConsoleRoom(const QRect& screen, const std::optional<QRect>& car);

// The console's frame of `size` centred in `room`, and inside `screen` whatever its size.
QRect ConsoleFrame(const QRect& room, const QSize& size, const QRect& screen);

// What is on the screen when a window of the console's own opens.
struct Desk {
    QRect screen;              // the screen's available area
    QRect console;             // the console's frame
    QRect keep;                // the part of the console that must stay in view (may be null)
    std::optional<QRect> car;  // the virtual car's frame while it is shown
    std::vector<QRect> open;   // frames of the console's other windows now shown
};

// The frame of a window of the console's own that would be `want` and can be as small as
// `least` (both frames, decoration included), by the rule above.
QRect OwnWindowFrame(const Desk& desk, const QSize& want, const QSize& least);

}  // namespace desktop
