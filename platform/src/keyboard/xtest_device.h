// The keys the XTEST keyboard holds down, as the input extension reports
// them for that one device.  Shared by the program (at start-up) and the
// watcher that outlives it (platform/keyrelease), which both release what
// a Tolvan that ended abruptly left down.
#pragma once

#include <functional>
#include <vector>

typedef struct _XDisplay Display;

namespace w16::x11 {

// The keycodes that XTEST's keyboard has down; empty when the server has no
// such device or no input extension (*found false then).
std::vector<unsigned> XTestKeysDown(Display* dpy, bool* found = nullptr);

// Sends a release through XTEST for every key its keyboard has down that
// which() accepts, and waits until the server has them.  Keys that are not
// down get nothing: a release is never invented.  Returns the keys released.
std::vector<unsigned> ReleaseXTestKeys(Display* dpy, const std::function<bool(unsigned)>& which);

}  // namespace w16::x11
