// Real key events through an X server's XTEST extension, as a keyboard makes them, and the
// server's own auto-repeat; kept apart from Qt's headers (Xlib's macros clash with them).
#pragma once

#include <string>

class CXKeys {
public:
    // Connects to `display`; false when it or its XTEST extension is missing.
    bool Open(const std::string& display);
    ~CXKeys();
    // Presses (down) or releases the key of the keysym named `name` (X's names: "i", "Up",
    // "F9"), and flushes it to the server.
    void Key(const char* name, bool down);
    // The server's auto-repeat on, as desktops have it: `delayMs` before the first repeat,
    // then one every `intervalMs`. False when the server refused.
    bool SetAutoRepeat(int delayMs, int intervalMs);

private:
    void* m_display = nullptr;  // Display*
};
