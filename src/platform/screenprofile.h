#pragma once
// The colour profile the desktop set for the screen, as the bytes of an ICC profile.

#include <QByteArray>

namespace platform {

// The screen's profile: on X11 the _ICC_PROFILE property of screen 0's root window (as colour
// managers set it, an ICC profile as 8-bit CARDINALs), read through the connection Qt itself
// uses. Empty when the desktop set none, where Qt does not talk to an X server, or when the
// property is not what it should be. Read anew on each call.
QByteArray screenColourProfile();

// The same property read from the X display of that name (as in DISPLAY, e.g. ":1") on a
// connection of its own; empty when the display cannot be reached or has no profile set.
QByteArray x11ScreenColourProfile(const QByteArray &display);

} // namespace platform
