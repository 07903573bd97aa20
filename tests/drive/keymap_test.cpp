// The driving keys: every key of the three grids, the arrows, the stops, and the keys that
// must not drive.
#include <gtest/gtest.h>

#include "drive/keymap.h"

namespace {

struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    DriveKey expected;
};

constexpr DriveKey Dir(std::uint16_t code)
{
    return {DriveKeyKind::Direction, code};
}
constexpr DriveKey Arrow(std::uint16_t bit)
{
    return {DriveKeyKind::Arrow, bit};
}
constexpr DriveKey kStop{DriveKeyKind::Stop, 0};
constexpr DriveKey kNone{};
const Qt::KeyboardModifiers kPad = Qt::KeypadModifier;
const Qt::KeyboardModifiers kPlain = Qt::NoModifier;

const KeyCase kKeyCases[] = {
    // The keypad with Num Lock on: 7 8 9 / 4 6 / 1 2 3, 5 stops.
    {"pad7", Qt::Key_7, kPad, Dir(5)},
    {"pad8", Qt::Key_8, kPad, Dir(1)},
    {"pad9", Qt::Key_9, kPad, Dir(9)},
    {"pad4", Qt::Key_4, kPad, Dir(4)},
    {"pad5", Qt::Key_5, kPad, kStop},
    {"pad6", Qt::Key_6, kPad, Dir(8)},
    {"pad1", Qt::Key_1, kPad, Dir(6)},
    {"pad2", Qt::Key_2, kPad, Dir(2)},
    {"pad3", Qt::Key_3, kPad, Dir(10)},
    // The keypad with Num Lock off sends the keys printed on it.
    {"padHome", Qt::Key_Home, kPad, Dir(5)},
    {"padUp", Qt::Key_Up, kPad, Dir(1)},
    {"padPageUp", Qt::Key_PageUp, kPad, Dir(9)},
    {"padLeft", Qt::Key_Left, kPad, Dir(4)},
    {"padClear", Qt::Key_Clear, kPad, kStop},
    {"padRight", Qt::Key_Right, kPad, Dir(8)},
    {"padEnd", Qt::Key_End, kPad, Dir(6)},
    {"padDown", Qt::Key_Down, kPad, Dir(2)},
    {"padPageDown", Qt::Key_PageDown, kPad, Dir(10)},
    // The arrow keys are bits that add up.
    {"up", Qt::Key_Up, kPlain, Arrow(1)},
    {"down", Qt::Key_Down, kPlain, Arrow(2)},
    {"left", Qt::Key_Left, kPlain, Arrow(4)},
    {"right", Qt::Key_Right, kPlain, Arrow(8)},
    // The letter grid u i o / j k l / m , .; Shift does not change it.
    {"u", Qt::Key_U, kPlain, Dir(5)},
    {"i", Qt::Key_I, kPlain, Dir(1)},
    {"o", Qt::Key_O, kPlain, Dir(9)},
    {"j", Qt::Key_J, kPlain, Dir(4)},
    {"k", Qt::Key_K, kPlain, kStop},
    {"l", Qt::Key_L, kPlain, Dir(8)},
    {"m", Qt::Key_M, kPlain, Dir(6)},
    {"comma", Qt::Key_Comma, kPlain, Dir(2)},
    {"period", Qt::Key_Period, kPlain, Dir(10)},
    {"shiftI", Qt::Key_I, Qt::ShiftModifier, Dir(1)},
    {"space", Qt::Key_Space, kPlain, kStop},
    // Not driving: the top-row digits, the keypad's own point, chords with Ctrl or Alt.
    {"digit8", Qt::Key_8, kPlain, kNone},
    {"padPeriod", Qt::Key_Period, kPad, kNone},
    {"ctrlD", Qt::Key_D, Qt::ControlModifier, kNone},
    {"ctrlI", Qt::Key_I, Qt::ControlModifier, kNone},
    {"altUp", Qt::Key_Up, Qt::AltModifier, kNone},
    {"escape", Qt::Key_Escape, kPlain, kNone},
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyMapTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapTest, KeyDrivesWhatItsGridSays)
{
    const KeyCase& c = GetParam();
    const DriveKey got = DriveKeyFor(c.key, c.modifiers);
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.expected.kind));
    EXPECT_EQ(got.code, c.expected.code);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMapTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArrowDirection, HeldArrowsAddUpAndOppositesCancel)
{
    const struct {
        std::uint16_t bits;
        std::uint16_t direction;
    } cases[] = {
        {1, 1},      {2, 2},     {4, 4},     {8, 8},         {1 | 4, 5},     {1 | 8, 9}, {2 | 4, 6},
        {2 | 8, 10}, {1 | 2, 0}, {4 | 8, 0}, {1 | 2 | 4, 4}, {1 | 4 | 8, 1}, {15, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArrowDirection(c.bits), c.direction) << "bits " << c.bits;
}

TEST(KeysLabel, NamesTheKeysOfEachGrid)
{
    EXPECT_EQ(KeysLabel(1).toStdString(), "8 · i · ↑");
    EXPECT_EQ(KeysLabel(10).toStdString(), "3 · . · ↓→");
    EXPECT_EQ(KeysLabel(6).toStdString(), "1 · m · ↓←");
    EXPECT_EQ(KeysLabel(0).toStdString(), "5 · k · 空格");
}

}  // namespace
