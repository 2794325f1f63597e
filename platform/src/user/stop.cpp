// The end the program is asked for from outside.  It goes the way a user's
// close goes: what is open is cancelled, each main window is closed and
// ends the loop itself, so whatever the program does on its close (letting
// go of keys, telling what was not typed, closing the port) still happens.
#include "internal/signals.h"
#include "internal/window.h"
#include "user/controls_internal.h"
#include "w16/user.h"

namespace w16 {
namespace {
int g_stops = 0;
}

bool Stopping() { return g_stops > 0; }

void BeginStop() {
    // A program that does not end on its close is ended by the next signal.
    if (g_stops++ > 0) {
        PostQuitMessage(0);
        return;
    }
    bool closing = false;
    for (HWND h : TopLevelWindows()) {
        Window* w = WindowFromHandle(h);
        if (!w || w->destroying) continue;
        if (w->isDialog && dialog::IsModal(h)) {
            // Posted ahead of the close below, so the dialog's own loop takes
            // its Cancel before anything else.
            PostMessage(h, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), MAKELPARAM(GetDlgItem(h, IDCANCEL), BN_CLICKED));
        } else if (!w->owner) {
            closing = PostMessage(h, WM_CLOSE, 0, 0) || closing;
        }
    }
    if (!closing) PostQuitMessage(0);
}

void ResetStop() { g_stops = 0; }

}  // namespace w16
