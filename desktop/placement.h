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

// The frame of a window that would be `want` and can be as small as `least`, beside `other`,
// the left side first: whole on its left, else whole on its right, else narrowed to the room
// on the roomier side when that holds `least`. Where neither side does, the widest of that
// room and the room left of `keep` (a part of `other` that must stay in view), over `other`'s
// part left of it. Level with the other's top, shortened to the screen's bottom. A null
// `screen` has room everywhere.
QRect BesideKeeping(const QRect& other, const QRect& keep, const QSize& want, const QSize& least,
                    const QRect& screen);

}  // namespace desktop
