/*
 * Talks to the X server over Qt's own connection, to set how auto-repeat is reported and to read
 * which keys are down. Without that connection the answers are false, an empty list or nullopt.
 * Replies are allocated by xcb and freed here.
 */
#include "keyrepeat.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
// The XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>

namespace keyrepeat {

namespace {

bool g_pretendNoDetectable = false;

xcb_connection_t* Connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool SetDetectable(bool on)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    on = on && !g_pretendNoDetectable;
    // Qt has set up the XKB extension on its connection already; the flag is this client's own.
    const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    const xcb_xkb_per_client_flags_cookie_t cookie =
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, on ? flag : 0, 0, 0, 0);
    xcb_xkb_per_client_flags_reply_t* reply = xcb_xkb_per_client_flags_reply(c, cookie, nullptr);
    if (!reply)
        return false;
    // Both are needed: the server must support the flag and have it set now. Switching it off
    // therefore answers false even when that succeeds.
    const bool detectable = (reply->supported & flag) && (reply->value & flag);
    std::free(reply);
    return detectable;
}

std::vector<quint32> HeldOnServer()
{
    std::vector<quint32> held;
    xcb_connection_t* c = Connection();
    if (!c)
        return held;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!reply)
        return held;
    // The reply is a bitmap of 32 bytes, one bit a key: keycode 38 is bit 6 of byte 4.
    for (quint32 code = 0; code < 256; ++code)
        if (reply->keys[code / 8] & (1u << (code % 8)))
            held.push_back(code);
    std::free(reply);
    return held;
}

std::optional<bool> HeldOnServer(quint32 keycode)
{
    // Asked first because an empty list alone cannot tell a missing X server from no key down.
    if (!Connection() || keycode > 255)
        return std::nullopt;
    const std::vector<quint32> held = HeldOnServer();
    return std::find(held.begin(), held.end(), keycode) != held.end();
}

void PretendNoDetectable(bool pretend)
{
    g_pretendNoDetectable = pretend;
}

}  // namespace keyrepeat
