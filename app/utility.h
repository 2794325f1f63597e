// Helpers shared by the program's parts: the event records and key names
// (utility_keys.cpp), the window utilities and the lamps (utility.cpp).
#pragma once

#include "eventblock.h"
#include <cstddef>

#include "win16.h"

// ---- keystroke event block and key names -------------------------------------
//
// The block itself and the one way of reading and writing its fields are
// Harlun's (eventblock.h); the program writes its records with these.

// Write record wCount of the records that start at lp (block start + 8):
// a key-down or key-up of virtual key wKey, due at once.  Only those ten
// bytes change; the caller raises wNumEvents.  An index at or beyond
// MAX_EVENTS lies outside any block and writes nothing.
void KeyDown(LPEVENTMSG lp, WORD wCount, WORD wKey);
void KeyUp(LPEVENTMSG lp, WORD wCount, WORD wKey);

// Virtual-key code of a key name ("CR", "TAB", "UP", "DOWN", "RIGHT", "LEFT",
// "HOME", "END"; exact, case significant), 0 for any other name.
WORD IniToVK(LPCSTR sz);
// Those names in their order, ", " between them, for messages; cut to fit
// cbBuf.
void ListKeyNames(char* lpBuf, size_t cbBuf);

// The key a control character's rule names: the eight names above and ESC,
// BACKSPACE, DELETE, INSERT, PAGEUP, PAGEDOWN, F1 to F12, CTRL+A to CTRL+Z
// (*lpbCtrl: held with Ctrl); exact, case significant.  FALSE for any other
// name.
BOOL RuleKeyVK(LPCSTR sz, WORD* lpwVK, BOOL* lpbCtrl);
// The names RuleKeyVK knows, ", " between them, for messages and dialogs;
// cut to fit cbBuf.
void ListRuleKeyNames(char* lpBuf, size_t cbBuf);

// ---- end of keystroke event block and key names ----------------------------------

// ---- window utilities ------------------------------------------------------------
//
// Placement, titles and the error box that the main window and every dialog
// share.  Screen coordinates are those GetWindowRect gives: the window
// manager's frame included, so a window in a corner is flush with it.

// Moves the window to the centre of the screen.
void CenterWindow(HWND hwnd);
// Moves the window into the lower right corner of the screen, no margin.
void LowerRightWindow(HWND hwnd);
// Sets the title to its base (the text before the first " (") followed by
// " (", sz and ")".  A name too long for the 80-byte title is cut so the
// title still ends with ")".
void AppendTitle(HWND hwnd, LPCSTR sz);
// The text lp in a modal box owned by hwnd: caption "Error", exclamation
// icon, OK button.
void ErrorBox(HWND hwnd, LPCSTR lp);

// ---- end of window utilities -------------------------------------------------------

// ---- lamps -----------------------------------------------------------------------

// Paints the three lamps into the lamp box hwnd: wState 0 lights the top
// (red) lamp, 1 the middle (yellow), 2 the bottom (green), any other none;
// with the port closed the top lamp is lit whatever the state.
void TrafficLight(HWND hwnd, WORD wState);

// ---- end of lamps ----------------------------------------------------------------
