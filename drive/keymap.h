// Which keys drive the car, while the 驾驶 window has the keyboard: the numeric keypad
// (7 8 9 / 4 6 / 1 2 3, 5 stops), the arrow keys (two held arrows make a diagonal), the
// letter grid u i o / j k l / m , . (k stops) and Space (stops at once).
#pragma once

#include <QString>
#include <Qt>

#include <cstdint>

enum class DriveKeyKind {
    None,       // drives nothing
    Direction,  // one of the eight directions on its own
    Arrow,      // one bit of a direction; held arrows add up
    Stop,
};

struct DriveKey {
    DriveKeyKind kind = DriveKeyKind::None;
    std::uint16_t code = 0;  // DirectionCode for Direction, its bit for Arrow
    friend bool operator==(const DriveKey&, const DriveKey&) = default;
};

// The meaning of a key as Qt reports it (`modifiers` tells a keypad key from the others).
DriveKey DriveKeyFor(int key, Qt::KeyboardModifiers modifiers);

// The direction that held arrow bits make: opposite bits cancel, so up and down held
// together drive nothing.
std::uint16_t ArrowDirection(std::uint16_t bits);

// The keys that drive `code` (0: those that stop), as the window labels them: "7 · U · ↖".
QString KeysLabel(std::uint16_t code);
