// What the dialog manager, the controls and GDI ask of the display.  Every
// function answers sensibly without a display.
#pragma once

#include <string>

#include "w16/resource.h"
#include "w16/types.h"

namespace w16::display {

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

}  // namespace w16::display

namespace w16::display {

// The window manager's frame for a top-level window of this style, as far as
// it is known yet (zero before the first such window was shown).
RECT FrameGuess(DWORD style);

}  // namespace w16::display
