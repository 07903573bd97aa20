// Real key and mouse events through an X server's XTEST extension, as a keyboard and a mouse
// make them, and the server's own auto-repeat; kept apart from Qt's headers (Xlib's macros clash with them).
#pragma once

#include <functional>
#include <string>

class CXKeys {
public:
    // Connects to `display`; false when it or its XTEST extension is missing.
    bool Open(const std::string& display);
    ~CXKeys();
    // Presses (down) or releases the key of the keysym named `name` (X's names: "i", "Up",
    // "F9"), and flushes it to the server.
    void Key(const char* name, bool down);
    // Moves the pointer to (x, y) on the screen and clicks its left button there, as a mouse
    // does, and flushes it to the server.
    void Click(int x, int y);
    // The server's auto-repeat on, as desktops have it: `delayMs` before the first repeat,
    // then one every `intervalMs`. False when the server refused.
    bool SetAutoRepeat(int delayMs, int intervalMs);
    // The server's keycode for the keysym named `name` (what Qt reports as the native scan code).
    unsigned Keycode(const char* name) const;
    // Waits up to `ms` until the keyboard focus is on a top-level window of the X class
    // `resClass` (WM_CLASS, "Korvala") other than `other`; that window, or 0.
    unsigned long WaitForFocus(const char* resClass, int ms, unsigned long other = 0);
    // Waits up to `ms` until the top-level `window` no longer exists (a dialog destroyed once
    // its modal loop has returned, so that keys reach the window below it again); false when
    // it still does.
    bool WaitForWindowGone(unsigned long window, int ms);
    // Closes the connection, as the destructor does; before the server goes away, or Xlib
    // ends the process on the broken connection.
    void Close();

private:
    // Asks `done` until it holds, up to `ms`; whether it did.
    static bool Until(int ms, const std::function<bool()>& done);

    void* m_display = nullptr;  // Display*
};
