// The drawing surfaces that GDI paints into and the display shows.
#pragma once

#include <QImage>

#include "w16/types.h"

namespace w16::gdi {

// The window's surface, client-sized and transparent where nothing was drawn;
// the display lays it over the window's own picture.  nullptr for an invalid
// window.
QImage* Surface(HWND h);
// The surface as it is, without creating or resizing it.
const QImage* PeekSurface(HWND h);
void DropSurface(HWND h);

// The screen's work area in pixels (what HORZRES and VERTRES report).
void ScreenSize(int16_t* cx, int16_t* cy);

// The colour of a solid (or stock) brush; false for a hollow or invalid one.
bool BrushColor(HBRUSH h, COLORREF* color);

// The screen's size as GetDeviceCaps and GetSystemMetrics report it in
// place of the real work area's; 0, 0: the real one again.
void SetScreenSize(int16_t cx, int16_t cy);

}  // namespace w16::gdi
