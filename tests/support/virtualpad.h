// A game controller that exists only in SDL (its virtual joystick), attached while it lives
// unless unplugged earlier; the test moves its buttons and axes. No hardware.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

// Holds an SDL subsystem reference, an attached virtual device and an open handle, released in
// reverse order.
class VirtualPad {
public:
    explicit VirtualPad(const char* name = "Korvala test pad")
    {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Full axis and button counts let Button and Axis pass SDL's enum values straight through
        // as indices.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(m_index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(m_index);
        EXPECT_NE(m_joystick, nullptr) << SDL_GetError();
    }
    ~VirtualPad()
    {
        // Must come before the subsystem is released, since closing and detaching still need it.
        Unplug();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void Button(SDL_GameControllerButton b, bool down)
    {
        SDL_JoystickSetVirtualButton(m_joystick, b, down ? 1 : 0);
    }
    // SDL shows a new value only after its next joystick update. The range is -32768 to 32767;
    // 32768 would wrap to -32768.
    void Axis(SDL_GameControllerAxis a, int value)
    {
        SDL_JoystickSetVirtualAxis(m_joystick, a, static_cast<Sint16>(value));
    }
    void Unplug()
    {
        // A null handle marks the pad as already unplugged, so the destructor does not detach it a
        // second time.
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        SDL_JoystickDetachVirtual(m_index);
    }

private:
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};
