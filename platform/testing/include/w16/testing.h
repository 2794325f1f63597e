// Controls for tests and benchmarks.  Only the test copy of the platform
// (libw16_testing.so) has them; the installed library does not.
#pragma once

#include <string>
#include <vector>

#include "w16/types.h"
#include "w16/user.h"

namespace w16test {

// Clock: while frozen, GetTickCount returns the set value and only changes
// through SetTickCount/AdvanceTicks; timers and journal delays follow it.
W16API void FreezeTickCount(DWORD dwTicks);
W16API void AdvanceTicks(DWORD dwDelta);
W16API void ThawTickCount();

// Memory: the next n allocations (GlobalAlloc and GlobalReAlloc) succeed,
// every later one fails, until ResetAllocFailure.
W16API void FailAllocationsAfter(int n);
W16API void ResetAllocFailure();
W16API int GlobalLockCount(HGLOBAL hMem);  // -1 for an invalid handle
W16API int GlobalBlocksInUse();

// Key output: every delivered event is appended to *sink (nullptr: back to
// the configured output).  SetKeyLog switches to the log output on a file.
W16API void RecordKeys(std::vector<EVENTMSG>* sink);
W16API void SetKeyLog(const std::string& path);

// Keyboard layout: VkKeyScan gives scan for the character ch (any shift
// state a layout may report, even those none of ours does) until
// ResetScanOverrides.
W16API void OverrideScan(BYTE ch, UINT scan);
W16API void ResetScanOverrides();

// Message boxes: each shown box is appended as "caption|text"; while a
// record is set the boxes return IDOK at once, as headless ones do.
W16API void RecordMessageBoxes(std::vector<std::string>* sink);

// The platform's state between tests: destroys every window, removes every
// timer, hook and queued message.
W16API void ResetWindows();

// Makes the program (in)active as the window manager would, sending
// WM_ACTIVATEAPP to its top-level windows.
W16API void SetAppActive(bool bActive);

}  // namespace w16test

namespace w16test {

// Screen: GetDeviceCaps HORZRES/VERTRES and GetSystemMetrics report cx × cy
// (0, 0: the real work area again).
W16API void SetScreenSize(int16_t cx, int16_t cy);

// Display input, delivered through the same widget events as the user's.
// Each returns false when the window has no widget (no display).
W16API bool Click(HWND hWnd);  // left click in the middle of a control
// A click on item index of a list box (bDouble: then a double click), or the
// choice of that item in a drop-down list's opened list.
W16API bool ClickItem(HWND hWnd, int16_t index, bool bDouble = false);
// A key press and release at the control that has the focus (else at the
// newest visible window).  vk is a virtual-key code; ch the typed character.
W16API bool PressKey(UINT vk, bool bShift = false, bool bAlt = false, char ch = 0);
// A right click on the window (it opens the system menu), and the choice of
// an entry of the open system menu by its text without '&' ("Close").
W16API bool RightClick(HWND hWnd);
W16API bool ChooseMenuEntry(LPCSTR lpText);
// On Qt's offscreen display message boxes print and return at once, because
// nobody can click them; with this on they wait for DismissMessageBox.
W16API void InteractiveMessageBoxes(bool bOn);
// Presses OK on the newest open message box; false when none is open.
W16API bool DismissMessageBox(std::string* lpCaptionAndText = nullptr);

// Display output.  The pixel at client x, y as the window shows it (its own
// picture with GDI drawing over it); 0xFFFFFFFF outside or without one.
W16API COLORREF WindowPixel(HWND hWnd, int16_t x, int16_t y);
W16API bool SaveWindowImage(HWND hWnd, const std::string& path);  // PNG
// What the display server shows: the pixel at screen x, y, and a PNG of a
// window with its frame (0: the whole work area).
W16API COLORREF ScreenPixel(int16_t x, int16_t y);
W16API bool SaveScreenImage(HWND hWnd, const std::string& path);
// Where the display server shows a control (index -1), an item of a list
// box, or an item of a drop-down list's open list, in the root window's
// pixels that a real pointer moves in; false when it is not on screen.
W16API bool ScreenRectOf(HWND hWnd, int16_t index, RECT* lpRect);
// How often the display has shown the control's contents anew.
W16API int DisplayRefreshes(HWND hWnd);
// The item a list box or drop-down list shows as chosen, as the user sees
// it ("" for none); false when the control has no widget.
W16API bool ShownSelection(HWND hWnd, std::string* lpText);
// True while the toolkit is handling an input event (a click, a key).
W16API bool InInputHandling();

}  // namespace w16test
