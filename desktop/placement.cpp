/*
 * Places a window beside another within a screen, trying the right side before the left.
 * BesideFrame first cuts the size to the room there is, then has BesidePosition choose the side.
 */
#include "desktop/placement.h"

#include <algorithm>

namespace desktop {

namespace {

// The room to the right and to the left of `other` on `screen`, gaps taken off.
int RoomRight(const QRect& other, const QRect& screen)
{
    // QRect::right() is the last pixel inside, so no 1 is added: with the screen ending at 1919
    // and other at 999, 912 pixels remain, from 1008 to 1919.
    return screen.right() - other.right() - kBesideGap;
}
int RoomLeft(const QRect& other, const QRect& screen)
{
    return other.left() - kBesideGap - screen.left();
}

}  // namespace

QPoint BesidePosition(const QRect& other, const QSize& size, const QRect& screen)
{
    const int right = other.right() + 1 + kBesideGap;
    if (screen.isNull() || size.width() <= RoomRight(other, screen))
        return {right, other.top()};
    if (size.width() <= RoomLeft(other, screen))
        return {other.left() - kBesideGap - size.width(), other.top()};
    // Neither side has room, so the window overlaps other; the maximum keeps its left edge on a
    // screen narrower than the window.
    return {std::max(screen.left(), screen.right() + 1 - size.width()), other.top()};
}

std::optional<QRect> BesideFrame(const QRect& other, const QSize& want, const QSize& least,
                                 const QRect& screen)
{
    if (screen.isNull())
        return QRect(BesidePosition(other, want, screen), want);
    const int room = std::max(RoomRight(other, screen), RoomLeft(other, screen));
    const int below = screen.bottom() + 1 - std::max(other.top(), screen.top());
    if (room < least.width() || below < least.height())
        return std::nullopt;
    // The check above ensures that least.height() is not more than below, which std::clamp
    // requires. With the width at most room, at least one side fits in BesidePosition.
    const QSize size(std::min(want.width(), room), std::clamp(want.height(), least.height(), below));
    const QPoint at = BesidePosition(other, size, screen);
    return QRect(QPoint(at.x(), std::max(at.y(), screen.top())), size);
}

}  // namespace desktop
