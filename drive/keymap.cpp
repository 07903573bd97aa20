/*
 * Maps key events to driving meanings and meanings back to key labels, both from one constant
 * table, so a key changed there changes its keypad or letter label too. DriveKeyFor reads the
 * table by key and keypad flag, KeysLabel searches it by direction code, and ArrowDirection
 * reduces the combined bits of held arrows to a direction. The arrow part of a label comes from a
 * separate switch, which must be kept in step by hand.
 */
#include "keymap.h"

#include <QStringList>

#include "script/directions.h"

namespace {

using direction::kBackward;
using direction::kForward;
using direction::kLeft;
using direction::kRight;

struct KeyRow {
    int key;
    // Must equal the event's keypad flag: Key_Up on the keypad is a whole direction, elsewhere an
    // arrow bit.
    bool keypad;
    DriveKey meaning;
};

constexpr DriveKey Dir(std::uint16_t code)
{
    return {DriveKeyKind::Direction, code};
}
constexpr DriveKey Arrow(std::uint16_t bit)
{
    return {DriveKeyKind::Arrow, bit};
}
// Its code is 0, as in a key without meaning, so only the kind tells a stop apart.
constexpr DriveKey kStop{DriveKeyKind::Stop, 0};

// The one table of driving keys. Keypad keys come as digits with Num Lock on and as the
// navigation keys they are printed with when it is off.
constexpr KeyRow kKeys[] = {
    {Qt::Key_7, true, Dir(5)},
    {Qt::Key_8, true, Dir(1)},
    {Qt::Key_9, true, Dir(9)},
    {Qt::Key_4, true, Dir(4)},
    {Qt::Key_5, true, kStop},
    {Qt::Key_6, true, Dir(8)},
    {Qt::Key_1, true, Dir(6)},
    {Qt::Key_2, true, Dir(2)},
    {Qt::Key_3, true, Dir(10)},
    {Qt::Key_Home, true, Dir(5)},
    {Qt::Key_Up, true, Dir(1)},
    {Qt::Key_PageUp, true, Dir(9)},
    {Qt::Key_Left, true, Dir(4)},
    {Qt::Key_Clear, true, kStop},
    {Qt::Key_Right, true, Dir(8)},
    {Qt::Key_End, true, Dir(6)},
    {Qt::Key_Down, true, Dir(2)},
    {Qt::Key_PageDown, true, Dir(10)},
    {Qt::Key_Up, false, Arrow(kForward)},
    {Qt::Key_Down, false, Arrow(kBackward)},
    {Qt::Key_Left, false, Arrow(kLeft)},
    {Qt::Key_Right, false, Arrow(kRight)},
    {Qt::Key_U, false, Dir(5)},
    {Qt::Key_I, false, Dir(1)},
    {Qt::Key_O, false, Dir(9)},
    {Qt::Key_J, false, Dir(4)},
    {Qt::Key_K, false, kStop},
    {Qt::Key_L, false, Dir(8)},
    {Qt::Key_M, false, Dir(6)},
    {Qt::Key_Comma, false, Dir(2)},
    {Qt::Key_Period, false, Dir(10)},
    {Qt::Key_Space, false, kStop},
};

}  // namespace

// Shift is not refused, so a shifted key drives if its key code is still in the table.
DriveKey DriveKeyFor(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Ctrl and Alt chords are the windows' shortcuts, not driving.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    for (const KeyRow& row : kKeys)
        if (row.key == key && row.keypad == keypad)
            return row.meaning;
    return {};
}

std::uint16_t ArrowDirection(std::uint16_t bits)
{
    // Each axis cancels on its own: forward, backward and left held together leave left, and all
    // four leave 0.
    if ((bits & (kForward | kBackward)) == (kForward | kBackward))
        bits &= ~(kForward | kBackward);
    if ((bits & (kLeft | kRight)) == (kLeft | kRight))
        bits &= ~(kLeft | kRight);
    return bits;
}

// The first matching row fills each slot: code 5 gives "7 · u · ↑←", and code 0 gives "5 · k ·
// 空格".
QString KeysLabel(std::uint16_t code)
{
    QString keypad;
    QString letter;
    QString arrow;
    for (const KeyRow& row : kKeys) {
        const DriveKey& m = row.meaning;
        const bool stop = code == 0 && m.kind == DriveKeyKind::Stop;
        // Arrow rows never match here, since one holds only a bit; their symbols come from the
        // switch below.
        if (!stop && !(m.kind == DriveKeyKind::Direction && m.code == code && code != 0))
            continue;
        // Only digit rows name a keypad key, so Home does not compete with 7. Qt's codes for
        // digits and letters equal their characters, which lets QChar take them directly. Space is
        // left out because it has no visible character and is named in the last slot.
        if (row.keypad && row.key >= Qt::Key_0 && row.key <= Qt::Key_9 && keypad.isEmpty())
            keypad = QChar(row.key);
        else if (!row.keypad && letter.isEmpty() && row.key != Qt::Key_Space)
            letter = QChar(row.key).toLower();
    }
    // The arrows' chords, as drawn on the keys.
    switch (code) {
    case 0:
        arrow = QStringLiteral("空格");
        break;
    case 1:
        arrow = QStringLiteral("↑");
        break;
    case 2:
        arrow = QStringLiteral("↓");
        break;
    case 4:
        arrow = QStringLiteral("←");
        break;
    case 8:
        arrow = QStringLiteral("→");
        break;
    case 5:
        arrow = QStringLiteral("↑←");
        break;
    case 9:
        arrow = QStringLiteral("↑→");
        break;
    case 6:
        arrow = QStringLiteral("↓←");
        break;
    case 10:
        arrow = QStringLiteral("↓→");
        break;
    default:
        break;
    }
    return QStringList{keypad, letter, arrow}.join(QStringLiteral(" · "));
}
