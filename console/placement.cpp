#include "placement.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cstdlib>
#include <vector>

#include "desktop/placement.h"

namespace placement {

std::optional<QRect> CarWindow()
{
    const char* value = std::getenv("KORVALA_CAR_WINDOW");
    if (!value)
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^(-?\\d+),(-?\\d+),(\\d+),(\\d+)$"));
    const QRegularExpressionMatch m = form.match(QString::fromUtf8(value).trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QRect car(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                    m.captured(4).toInt());
    if (car.isEmpty())
        return std::nullopt;
    return car;
}

QRect ConsoleScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (const std::optional<QRect> car = CarWindow())
        if (QScreen* under = QGuiApplication::screenAt(car->center()))
            screen = under;
    return screen ? screen->availableGeometry() : QRect();
}

QSize ConsoleRoom()
{
    const QRect screen = ConsoleScreen();
    if (screen.isNull())
        return {};
    return desktop::ConsoleRoom(screen, CarWindow()).size();
}

QPoint DialogPosition(const QWidget* owner, const QSize& size, const QSize& decoration, bool centred,
                      const QPoint& offset)
{
    const QRect screen = ConsoleScreen();
    const QRect desk = screen.isNull() ? QRect(QPoint(0, 0), size + decoration) : screen;
    if (!owner && centred)
        return desktop::ConsoleFrame(desktop::ConsoleRoom(desk, CarWindow()), size + decoration, desk)
            .topLeft();
    const QRect area = owner ? QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()) : desk;
    if (!centred)
        return area.topLeft() + offset;
    // Centred over the owner, kept on the screen.
    return desktop::ConsoleFrame(area, size, desk).topLeft();
}

void PlaceOwnWindow(QWidget& window, const QWidget& console, const QRect& keep, const QSize& want,
                    const QSize& least)
{
    desktop::Desk desk;
    desk.console = console.frameGeometry();
    desk.screen = console.screen() ? console.screen()->availableGeometry() : QRect();
    desk.keep = keep;
    desk.car = CarWindow();
    for (const QWidget* other : console.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != &window && other->isWindow() && other->isVisible() && !other->isModal())
            desk.open.push_back(other->frameGeometry());
    // The window's decoration is taken to be the console's: both are plain windows.
    const QSize decoration = desk.console.size() - console.size();
    QRect frame;
    if (desk.screen.isNull())
        frame = QRect(desk.console.topRight() + QPoint(1 + desktop::kBesideGap, 0), want + decoration);
    else
        frame = desktop::OwnWindowFrame(desk, want + decoration, least + decoration);
    // Where it covers the console, it stays above it when the operator clicks the console:
    // a window that belongs to the console (transient for it) is kept above it by the window
    // manager, yet it is not modal.
    if (!window.isVisible() && window.windowType() == Qt::Window)
        window.setWindowFlag(Qt::Dialog);
    window.resize((frame.size() - decoration).expandedTo(least));
    window.move(frame.topLeft());
}

}  // namespace placement
