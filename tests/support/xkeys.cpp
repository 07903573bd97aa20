#include "xkeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool CXKeys::Open(const std::string& display)
{
    Display* x = XOpenDisplay(display.c_str());
    int event, error, major, minor;
    if (!x || !XTestQueryExtension(x, &event, &error, &major, &minor)) {
        if (x)
            XCloseDisplay(x);
        return false;
    }
    m_display = x;
    return true;
}

CXKeys::~CXKeys()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

void CXKeys::Key(char letter, bool down)
{
    auto* x = static_cast<Display*>(m_display);
    const char name[2] = {letter, '\0'};
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XStringToKeysym(name)), down ? True : False, CurrentTime);
    XFlush(x);
}
