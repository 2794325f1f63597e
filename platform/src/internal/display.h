// What the platform asks of the display: the one seam between the window,
// message, dialog and GDI code and the toolkit behind it (Qt, in display/).
// Without a display every function answers sensibly or does nothing, so the
// platform runs the same headless.
#pragma once

#include <string>

#include "w16/resource.h"
#include "w16/types.h"

namespace w16 {

struct Window;

// True once a display is up (a real one, or Qt's offscreen platform).
bool DisplayActive();
// Handles pending display events, waiting at most timeoutMs (0: don't wait,
// -1: until an event comes) for the first one.
void DisplayPump(int timeoutMs);
// Makes a wait of DisplayPump end as soon as fd has something to read
// (-1: no fd any more); one fd at a time, a new one replaces the last.  The
// caller reads the fd on every turn of the loop, or the wait would not
// hold.  False, and nothing watched, while no display is up.
bool DisplayWatchInput(int fd);
// Whether the watched fd had something to read since the last call (true
// when none is watched: the caller cannot know, and must look).
bool DisplayWatchedInputSeen();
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

namespace w16::display {

// The toolkit platform the display would come up on ("wayland" on a
// Wayland session, "xcb" on X11, or QT_QPA_PLATFORM's value), or none and
// why not.  Only a platform that is installed and reachable is chosen, so
// the toolkit never ends the program for want of one.
struct DisplayChoice {
    std::string platform;  // empty: no display can be had
    std::string why;
};
DisplayChoice ChooseDisplay();
// The platform the display runs on, once it is up; empty before, or headless.
std::string DisplayPlatform();

// Windows, dialogs, GDI and message boxes.

enum class Change { Created, Destroyed, Text, Geometry, Visibility, Enabled, Focus, Invalidated, Style, SysMenu };

// The display mirrors a window change.  No-op without a display.
void Notify(Window& w, Change c);
// DefWindowProc's system commands that need the window manager (SC_MOVE).
// Returns true when handled.
bool SystemCommand(Window& w, UINT sc);
// A modal message box on the display (only called when one is up).
int16_t ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Start-up: brings the display up unless headless.
void Initialize(int argc, char** argv);

// The screen's work area in pixels; leaves *cx, *cy alone without a display.
void WorkArea(int16_t* cx, int16_t* cy);
// The dialog base units of a font (average character width over the 52
// letters, and the font's height).  pointSize 0 is the system font.  false
// without a display.
bool FontBaseUnits(LPCSTR face, int16_t pointSize, int16_t* cx, int16_t* cy);
// The window's drawing surface changed: show it.
void SurfaceChanged(HWND h);
// Height of a drop-down list's closed field for the dialog's font, 0 without
// a display.
int16_t ComboFieldHeight(HWND hDlg);
// The window manager's frame for a top-level window of this style, as far as
// it is known yet (zero before the first such window was shown).
RECT FrameGuess(DWORD style);

}  // namespace w16::display
