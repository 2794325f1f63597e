// The display backend (Qt) as the message loop sees it.  Without a display
// every function is a cheap no-op.
#pragma once

#include <string>

#include "w16/types.h"

namespace w16 {

// True once a display is up (a real one, or Qt's offscreen platform).
bool DisplayActive();
// The toolkit platform the display would come up on ("wayland" on a
// Wayland session, "xcb" on X11, or QT_QPA_PLATFORM's value), or none and
// why not.  Only a platform that is installed and reachable is chosen, so
// the toolkit never ends the program for want of one.
namespace display {
struct DisplayChoice {
    std::string platform;  // empty: no display can be had
    std::string why;
};
DisplayChoice ChooseDisplay();
// The platform the display runs on, once it is up; empty before, or headless.
std::string DisplayPlatform();
}  // namespace display
// Handles pending display events, waiting at most timeoutMs (0: don't wait,
// -1: until an event comes) for the first one.
void DisplayPump(int timeoutMs);
// Headless: windows exist but are never shown and the program is never the
// active application.
bool Headless();

// What the user's clicks and keys make the program do.  From inside the
// toolkit's handling of an input event the message waits until that handling
// is over: a dialog opened there would run its loop nested in the toolkit's
// event handler, where the X11 toolkit leaves nested windows unpainted.
// Otherwise it is sent at once.
void SendFromInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends what waits; the message loop calls it after each look at the display.
void RunDeferredInput();

}  // namespace w16
