// Where the console's windows open: the console itself in the room the virtual car's window
// leaves, its dialogs over it, and its own windows (驾驶, 程序总览, 路线预览) beside it, by the
// rule in desktop/placement.h. ./run tells the console where the car's window is in
// KORVALA_CAR_WINDOW=X,Y,W,H (its frame, screen pixels); the console takes it to stay there.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

namespace placement {

// The virtual car's window as KORVALA_CAR_WINDOW gives it, or nothing (unset or not X,Y,W,H).
std::optional<QRect> CarWindow();

// The screen's available area the console opens on (null without a screen).
QRect ConsoleScreen();

// The room the console's window may take: the screen less the car's window.
QSize ConsoleRoom();

// Where a dialog of `size` (its content) goes: the console's (`owner` null) frame, `size` grown
// by `decoration`, centred in its room; a dialog whose template asks to be centred, its content
// centred over `owner`; otherwise at `offset` from the owner's (or the screen's) top left.
// Centred windows are kept on the screen.
QPoint DialogPosition(const QWidget* owner, const QSize& size, const QSize& decoration, bool centred,
                      const QPoint& offset);

// Places `window`, one of the console's own, beside `console`: a window of `want` that can be
// as small as `least` (its content, without decoration), leaving `keep` (a part of the console,
// screen pixels) and the car's window uncovered, and the console's other windows where it can.
// A window not shown yet becomes the console's (transient for it), so that where it covers the
// console it stays above it.
void PlaceOwnWindow(QWidget& window, const QWidget& console, const QRect& keep, const QSize& want,
                    const QSize& least);

}  // namespace placement
