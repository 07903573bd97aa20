// Where a window opens beside another: the console's own windows beside the console, and the
// virtual car's window beside the console that drives it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace desktop {

// Pixels between a window and the one it opens beside.
inline constexpr int kBesideGap = 8;

// Where a window of `size` (frame included) goes beside `other`: to its right, else to its
// left, else against the screen's right edge, level with the other's top. A null `screen`
// has room everywhere.
QPoint BesidePosition(const QRect& other, const QSize& size, const QRect& screen);

// The frame of a window that would be `want` and can be as small as `least`, beside `other`:
// as BesidePosition, narrowed to the room on the roomier side and shortened to the screen's
// bottom. Nothing when even `least` has no room on either side.
std::optional<QRect> BesideFrame(const QRect& other, const QSize& want, const QSize& least,
                                 const QRect& screen);

}  // namespace desktop
