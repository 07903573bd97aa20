#include "xkeys.h"

#include <X11/XKBlib.h>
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
    Close();
}

void CXKeys::Close()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
    m_display = nullptr;
}

unsigned CXKeys::Keycode(const char* name) const
{
    auto* x = static_cast<Display*>(m_display);
    return XKeysymToKeycode(x, XStringToKeysym(name));
}

void CXKeys::Key(const char* name, bool down)
{
    auto* x = static_cast<Display*>(m_display);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XStringToKeysym(name)), down ? True : False, CurrentTime);
    XFlush(x);
}

bool CXKeys::SetAutoRepeat(int delayMs, int intervalMs)
{
    auto* x = static_cast<Display*>(m_display);
    XAutoRepeatOn(x);
    const bool set = XkbSetAutoRepeatRate(x, XkbUseCoreKbd, static_cast<unsigned>(delayMs),
                                          static_cast<unsigned>(intervalMs));
    XSync(x, False);
    return set;
}
