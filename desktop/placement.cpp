#include "desktop/placement.h"

#include <algorithm>

namespace desktop {

namespace {

// A column of the screen a window may take: against its right edge (left of the console) or
// its left edge.
struct Column {
    QRect area;
    bool againstRight;
};

// `area` less the columns the car's window takes and the gap beside it: the wider side.
QRect WithoutCar(const QRect& area, const std::optional<QRect>& car)
{
    if (!car || area.isEmpty() || !area.intersects(car->adjusted(-kBesideGap, 0, kBesideGap, 0)))
        return area;
    const QRect left(QPoint(area.left(), area.top()),
                     QPoint(std::min(area.right(), car->left() - kBesideGap - 1), area.bottom()));
    const QRect right(QPoint(std::max(area.left(), car->right() + 1 + kBesideGap), area.top()),
                      QPoint(area.right(), area.bottom()));
    const int leftWidth = std::max(0, left.width());
    const int rightWidth = std::max(0, right.width());
    if (leftWidth == 0 && rightWidth == 0)
        return {};
    return leftWidth >= rightWidth ? left : right;
}

// A frame of `want`, narrowed to `area` and shortened to its bottom down to `least`, that
// covers none of `open`: at the top of the column, else below one of them.
std::optional<QRect> Fit(const Column& column, const QSize& want, const QSize& least,
                         const std::vector<QRect>& open)
{
    const QRect& area = column.area;
    if (area.isEmpty() || area.width() < least.width())
        return std::nullopt;
    const int width = std::min(want.width(), area.width());
    const int x = column.againstRight ? area.right() + 1 - width : area.left();
    std::vector<int> tops{area.top()};
    for (const QRect& other : open)
        tops.push_back(other.bottom() + 1 + kBesideGap);
    std::sort(tops.begin(), tops.end());
    for (const int y : tops) {
        if (y < area.top())
            continue;
        const int height = std::min(want.height(), area.bottom() + 1 - y);
        if (height < least.height())
            break;
        const QRect frame(x, y, width, height);
        if (std::none_of(open.begin(), open.end(), [&](const QRect& o) { return o.intersects(frame); }))
            return frame;
    }
    return std::nullopt;
}

}  // namespace

QRect CarFrame(const QRect& screen)
{
    const int room = screen.width() - kConsoleWidth - kBesideGap;
    const int width = std::min(std::clamp(room, kCarLeast.width(), kCarWant.width()), screen.width());
    const int height = std::min(kCarWant.height(), screen.height());
    return {screen.right() + 1 - width, screen.top(), width, height};
}

QRect ConsoleRoom(const QRect& screen, const std::optional<QRect>& car)
{
    const QRect room = WithoutCar(screen, car);
    return room.isEmpty() ? screen : room;
}

QRect ConsoleFrame(const QRect& room, const QSize& size, const QRect& screen)
{
    QPoint at(room.left() + (room.width() - size.width()) / 2,
              room.top() + (room.height() - size.height()) / 2);
    at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - size.width())));
    at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - size.height())));
    return {at, size};
}

QRect OwnWindowFrame(const Desk& desk, const QSize& want, const QSize& least)
{
    const QRect& screen = desk.screen;
    const QRect& console = desk.console;
    const int top = std::max(console.top(), screen.top());
    const int bottom = screen.bottom();
    const QSize floor = least.boundedTo(want).boundedTo(screen.size());
    // The car's window is one more window not to cover: a column beside the console may hold
    // a window below it (at 1920x1080 the car's window leaves a third of the screen's height).
    Column left{QRect(QPoint(screen.left(), top), QPoint(console.left() - kBesideGap - 1, bottom)), true};
    Column right{QRect(QPoint(console.right() + 1 + kBesideGap, top), QPoint(screen.right(), bottom)), false};
    // Over the console: from its left edge up to the part it keeps in view.
    const int overRight = desk.keep.isNull() ? console.left() - 1 : desk.keep.left() - kBesideGap - 1;
    Column over{
        WithoutCar(QRect(QPoint(std::max(screen.left(), console.left()), top), QPoint(overRight, bottom)),
                   desk.car),
        false};
    // What a window must not cover: the car's window (a gap around it) and, where it can, the
    // console's other windows.
    std::vector<QRect> car;
    if (desk.car)
        car.push_back(desk.car->adjusted(-kBesideGap, -kBesideGap, kBesideGap, kBesideGap));
    std::vector<QRect> taken = car;
    taken.insert(taken.end(), desk.open.begin(), desk.open.end());
    // Beside on the roomier side first (the right on a tie), then over the console.
    std::vector<Column> columns;
    if (left.area.width() > right.area.width())
        columns = {left, right, over};
    else
        columns = {right, left, over};
    for (const Column& column : columns)
        if (const auto frame = Fit(column, want, floor, taken))
            return *frame;
    // Nowhere free of the console's other windows: over them, the newest on top.
    for (const Column& column : columns)
        if (const auto frame = Fit(column, want, floor, car))
            return *frame;
    // A screen too small even for the least size: the widest room that leaves the car's window
    // uncovered, narrower than the least size if it must be (the car stays in view), and only
    // where there is none, the widest column kept on the screen.
    const int height = std::max(std::min(want.height(), bottom + 1 - top), floor.height());
    QRect room;
    for (const Column& column : columns) {
        const QRect free = WithoutCar(column.area, desk.car);
        if (!free.isEmpty() && free.width() > room.width())
            room = free;
    }
    constexpr int kNarrowest = 200;  // below this a window shows too little to be of use
    if (desk.car && room.width() >= kNarrowest) {
        const int width = std::min(want.width(), room.width());
        return {room.left(), std::min(top, screen.bottom() + 1 - height), width, height};
    }
    const Column& widest =
        *std::max_element(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
            return std::max(0, a.area.width()) < std::max(0, b.area.width());
        });
    const int width = std::max(std::max(0, widest.area.width()), floor.width());
    const int x = std::clamp(widest.area.isEmpty() ? console.left() : widest.area.left(), screen.left(),
                             screen.right() + 1 - width);
    return {x, std::min(top, screen.bottom() + 1 - height), width, height};
}

}  // namespace desktop
