// How a held key reaches the 驾驶 window. By default an X server's auto-repeat sends a key
// held past the repeat delay as a release and a press again every repeat interval, as if it
// were let go and pressed. Asked for detectable auto-repeat (XKB's per-client flag), it sends
// the repeated presses alone and one release when the key is let go. Where a server does not
// grant that flag, its own record of the keys down tells a repeat's release from a key let
// go: one round trip to the server a release, nothing held back. Other platforms mark their
// repeats themselves, and nothing here asks them anything.
#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace keyrepeat {

// Asks the X server for detectable auto-repeat (on) or its default (off) on this
// application's connection; whether repeats are detectable now. False off X11.
bool SetDetectable(bool on);

// Whether the X server has the key of `keycode` (a native scan code) down now; nothing off X11.
std::optional<bool> HeldOnServer(quint32 keycode);

// The keycodes (native scan codes) the X server has down now; none off X11.
std::vector<quint32> HeldOnServer();

// For tests of the fallback: while set, SetDetectable asks for the server's default and
// answers false, as a server without the flag would.
void PretendNoDetectable(bool pretend);

}  // namespace keyrepeat
