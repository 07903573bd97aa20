// The gamepad: the D-pad and the left stick as directions, and a virtual pad (SDL's virtual
// joystick) plugged in and out while the drive listens, its buttons and stick moved by the
// test. No hardware.
#include <gtest/gtest.h>

#include <vector>

#include "drive/gamepad.h"
#include "tests/support/virtualpad.h"

namespace {

TEST(PadDirection, DPadAndStickGiveTheEightDirections)
{
    const struct {
        bool up, down, left, right;
        int x, y;
        std::uint16_t code;
    } cases[] = {
        {true, false, false, false, 0, 0, 1},
        {false, true, false, false, 0, 0, 2},
        {false, false, true, false, 0, 0, 4},
        {false, false, false, true, 0, 0, 8},
        {true, false, true, false, 0, 0, 5},
        {true, false, false, true, 0, 0, 9},
        {false, true, true, false, 0, 0, 6},
        {false, true, false, true, 0, 0, 10},
        {true, true, false, false, 0, 0, 0},           // opposites cancel
        {true, false, false, false, 32767, 32767, 1},  // the D-pad wins over the stick
        {false, false, false, false, 0, 0, 0},
        {false, false, false, false, 7000, -3000, 0},  // inside the dead zone
        {false, false, false, false, 0, -32768, 1},    // stick up: y grows downwards
        {false, false, false, false, 0, 32767, 2},
        {false, false, false, false, -32768, 0, 4},
        {false, false, false, false, 32767, 0, 8},
        {false, false, false, false, -20000, -20000, 5},
        {false, false, false, false, 20000, -20000, 9},
        {false, false, false, false, -20000, 20000, 6},
        {false, false, false, false, 20000, 20000, 10},
        {false, false, false, false, 30000, -10000, 8},  // 18° above the right: still 右
        {false, false, false, false, 30000, -14000, 9},  // 25°: 右前
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadDirection(c.up, c.down, c.left, c.right, c.x, c.y), c.code)
            << c.up << c.down << c.left << c.right << " " << c.x << "," << c.y;
}

TEST(Gamepad, VirtualPadDrivesStopsAndIsPickedUpAndLetGo)
{
    CGamepad pad;
    ASSERT_TRUE(pad.Available());
    std::vector<int> directions;
    QStringList pads;
    int stops = 0;
    QObject::connect(&pad, &CGamepad::DirectionChanged, [&](std::uint16_t c) { directions.push_back(c); });
    QObject::connect(&pad, &CGamepad::PadChanged, [&](const QString& name) { pads << name; });
    QObject::connect(&pad, &CGamepad::StopPressed, [&] { ++stops; });
    EXPECT_TRUE(pad.Name().isEmpty());

    auto virtualPad = std::make_unique<VirtualPad>();
    pad.Poll();
    EXPECT_EQ(pads, QStringList{QStringLiteral("Korvala test pad")});

    virtualPad->Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    pad.Poll();
    virtualPad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad.Poll();
    virtualPad->Button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    virtualPad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    pad.Poll();
    virtualPad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 5000);  // inside the dead zone
    pad.Poll();
    virtualPad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    virtualPad->Axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    pad.Poll();
    virtualPad->Button(SDL_CONTROLLER_BUTTON_A, true);
    pad.Poll();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(directions, (std::vector<int>{1, 5, 0, 10}));

    // Unplugged while the stick is held: the direction goes back to none.
    virtualPad->Unplug();
    pad.Poll();
    EXPECT_EQ(directions, (std::vector<int>{1, 5, 0, 10, 0}));
    EXPECT_EQ(pads, (QStringList{QStringLiteral("Korvala test pad"), QString()}));
    EXPECT_TRUE(pad.Name().isEmpty());
}

}  // namespace
