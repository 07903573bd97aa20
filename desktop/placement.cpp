#include "desktop/placement.h"

#include <algorithm>

namespace desktop {

namespace {

// The room to the right and to the left of `other` on `screen`, gaps taken off.
int RoomRight(const QRect& other, const QRect& screen)
{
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
    const QSize size(std::min(want.width(), room), std::clamp(want.height(), least.height(), below));
    const QPoint at = BesidePosition(other, size, screen);
    return QRect(QPoint(at.x(), std::max(at.y(), screen.top())), size);
}

QRect BesideKeeping(const QRect& other, const QRect& keep, const QSize& want, const QSize& least,
                    const QRect& screen)
{
    if (screen.isNull())
        return {QPoint(other.left() - kBesideGap - want.width(), other.top()), want};
    const QSize floor = least.boundedTo(want).boundedTo(screen.size());
    const int top = std::max(other.top(), screen.top());
    const int height = std::max(std::min(want.height(), screen.bottom() + 1 - top), floor.height());
    const int y = std::min(top, screen.bottom() + 1 - height);
    // The places, in the order they are preferred on a tie: beside on the left, beside on the
    // right, over the part of `other` left of `keep`.
    const struct {
        int room;
        int x;  // where a window of the room's whole width starts
        bool fromRight;
    } places[] = {
        {RoomLeft(other, screen), screen.left(), true},
        {RoomRight(other, screen), other.right() + 1 + kBesideGap, false},
        {keep.left() - kBesideGap - screen.left(), screen.left(), false},
    };
    const auto frame = [&](const auto& place, int width) {
        const int x = place.fromRight ? place.x + place.room - width : place.x;
        return QRect(x, y, width, height);
    };
    for (const auto& place : {places[0], places[1]})
        if (want.width() <= place.room)
            return frame(place, want.width());
    // Narrowed beside, where it has room for its least.
    const auto& roomier = places[1].room > places[0].room ? places[1] : places[0];
    if (roomier.room >= floor.width())
        return frame(roomier, roomier.room);
    const auto* best = &places[0];
    for (const auto& place : places)
        if (place.room > best->room)
            best = &place;
    const int width = std::clamp(best->room, floor.width(), want.width());
    return QRect(std::clamp(frame(*best, width).x(), screen.left(), screen.right() + 1 - width), y, width,
                 height);
}

}  // namespace desktop
