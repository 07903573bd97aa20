// Real key events through the X server's XTEST extension, kept apart from Qt's headers
// (Xlib's macros clash with them).
#pragma once

#include <string>

class CXKeys {
public:
    // Connects to `display`; false when it or its XTEST extension is missing.
    bool Open(const std::string& display);
    ~CXKeys();
    // Presses (down) or releases the key that types `letter`, and flushes it to the server.
    void Key(char letter, bool down);

private:
    void* m_display = nullptr;  // Display*
};
