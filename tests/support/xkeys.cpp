/*
 * Feeds fake input to an X server over a connection of its own, then polls that server for what
 * the input brought about. A successful Open stores the connection in m_display, and the key,
 * pointer, repeat and wait methods cast it back from there, so they belong between Open and Close.
 * Key and Click only flush their events and learn nothing of the effect. The two waits find that
 * out by asking the server repeatedly through Until, the one for focus climbing the window tree
 * with OfClass.
 */
#include "xkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

bool CXKeys::Open(const std::string& display)
{
    Display* x = XOpenDisplay(display.c_str());
    int event, error, major, minor;
    if (!x || !XTestQueryExtension(x, &event, &error, &major, &minor)) {
        // The display may have opened with only XTEST missing; m_display never takes over that
        // connection, so it is closed here.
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
    // Cleared so that the destructor, after an explicit Close, does not close the same connection
    // twice.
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
    // What is sent is a key, not a character: a keysym that needs Shift gets no Shift pressed for
    // it.
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XStringToKeysym(name)), down ? True : False, CurrentTime);
    XFlush(x);
}

void CXKeys::Click(int x, int y)
{
    auto* d = static_cast<Display*>(m_display);
    // Screen -1 is the one the pointer is on. The motion goes first, so that the button is pressed
    // at (x, y).
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

bool CXKeys::SetAutoRepeat(int delayMs, int intervalMs)
{
    auto* x = static_cast<Display*>(m_display);
    XAutoRepeatOn(x);
    const bool set = XkbSetAutoRepeatRate(x, XkbUseCoreKbd, static_cast<unsigned>(delayMs),
                                          static_cast<unsigned>(intervalMs));
    // Unlike a flush, this waits until the server has handled the requests, so the new rate holds
    // on return.
    XSync(x, False);
    return set;
}

namespace {

// `window` or the nearest of its ancestors with a WM_CLASS of `resClass`; 0 when none has.
Window OfClass(Display* x, Window window, const char* resClass)
{
    // The focus can also be None (0) or PointerRoot, which are no windows to ask about.
    while (window != 0 && window != PointerRoot) {
        XClassHint hint{};
        if (XGetClassHint(x, window, &hint)) {
            const bool match = hint.res_class && std::strcmp(hint.res_class, resClass) == 0;
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (match)
                return window;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        // A child of the root has just been tested and is the last candidate; the root itself is
        // not asked.
        if (parent == root)
            return 0;
        window = parent;
    }
    return 0;
}

}  // namespace

unsigned long CXKeys::WaitForFocus(const char* resClass, int ms, unsigned long other)
{
    auto* x = static_cast<Display*>(m_display);
    Window found = 0;
    Until(ms, [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        found = OfClass(x, focus, resClass);
        return found != 0 && found != other;
    });
    // After a timeout `found` holds the last poll's answer, which may be `other` still in focus.
    return found != other ? found : 0;
}

bool CXKeys::WaitForWindowGone(unsigned long window, int ms)
{
    auto* x = static_cast<Display*>(m_display);
    return Until(ms, [&] {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
            return false;
        // Only direct children of the root are compared with `window`, not windows deeper in the
        // tree.
        const bool there = std::find(children, children + count, window) != children + count;
        if (children)
            XFree(children);
        return !there;
    });
}

bool CXKeys::Until(int ms, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Asked before the clock is read, so even 0 ms gives one check.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The server tells no other client of these changes: it is asked again shortly.
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 10);
    }
}
