#pragma once

namespace kx98 {

// Whether the window manager of an X11 display (Xlib's Display) makes a window fullscreen when
// the window asks: one that says so, as EWMH has it (it names itself on the root window and
// lists _NET_WM_STATE_FULLSCREEN among what it supports). Without one nobody does, and SDL's
// fullscreen leaves the window as it was while SDL draws for the display's size. Read with
// Xlib's own functions from the library SDL loaded; true where they cannot be had.
bool x11_grants_fullscreen(void* display);

}  // namespace kx98
