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
    // The server's keycode for the keysym named `name` (what Qt reports as the native scan code).
    unsigned Keycode(const char* name) const;
    // Closes the connection, as the destructor does; before the server goes away, or Xlib
    // ends the process on the broken connection.
    void Close();

private:
    void* m_display = nullptr;  // Display*
};
