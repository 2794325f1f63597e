#include "utility.h"

#include "com.h"
#include "message.h"

#include <cstdio>
#include <cstring>

// ---- window utilities ------------------------------------------------------------

namespace {

// The screen's size from a display context made for the purpose.
void ScreenSize(int16_t* piWidth, int16_t* piHeight) {
    HDC hdc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    *piWidth = GetDeviceCaps(hdc, HORZRES);
    *piHeight = GetDeviceCaps(hdc, VERTRES);
    if (hdc) DeleteDC(hdc);
}

// Moves the window, its size kept, to the centre of the screen or into its
// lower right corner.
void PlaceOnScreen(HWND hwnd, BOOL bCentre) {
    RECT rc;
    GetWindowRect(hwnd, &rc);
    int16_t w = static_cast<int16_t>(rc.right - rc.left);
    int16_t h = static_cast<int16_t>(rc.bottom - rc.top);
    int16_t iScreenW, iScreenH;
    ScreenSize(&iScreenW, &iScreenH);
    int16_t x = bCentre ? static_cast<int16_t>(iScreenW / 2 - w / 2) : static_cast<int16_t>(iScreenW - w);
    int16_t y = bCentre ? static_cast<int16_t>(iScreenH / 2 - h / 2) : static_cast<int16_t>(iScreenH - h);
    MoveWindow(hwnd, x, y, w, h, TRUE);
}

}  // namespace

void CenterWindow(HWND hwnd) { PlaceOnScreen(hwnd, TRUE); }

void LowerRightWindow(HWND hwnd) { PlaceOnScreen(hwnd, FALSE); }

void AppendTitle(HWND hwnd, LPCSTR sz) {
    char szTitle[80];
    char szNew[80];
    GetWindowText(hwnd, szTitle, sizeof szTitle);
    if (char* p = std::strstr(szTitle, " (")) *p = '\0';
    if (!sz) sz = "";
    // Base, " (", name and ")" in 79 characters: the name gives way first,
    // then the base, so the title always closes its parenthesis.
    int iBase = static_cast<int>(std::strlen(szTitle));
    if (iBase > 76) {
        szTitle[76] = '\0';
        iBase = 76;
    }
    int iRoom = 79 - 3 - iBase;
    if (std::snprintf(szNew, sizeof szNew, "%s (%.*s)", szTitle, iRoom, sz) < 0) szNew[0] = '\0';
    SetWindowText(hwnd, szNew);
}

void ErrorBox(HWND hwnd, LPCSTR lp) { MessageBox(hwnd, lp, "Error", MB_OK | MB_ICONEXCLAMATION); }

// ---- end of window utilities -------------------------------------------------------

// ---- lamps -----------------------------------------------------------------------

void TrafficLight(HWND hwnd, WORD wState) {
    if (!hwnd) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    int16_t W = static_cast<int16_t>(rc.right - rc.left);
    int16_t H = static_cast<int16_t>(rc.bottom - rc.top);
    HDC hdc = GetDC(hwnd);
    HGDIOBJ hOld = SelectObject(hdc, GetStockObject(LTGRAY_BRUSH));
    Rectangle(hdc, 0, 0, W, H);

    int16_t iXsize = static_cast<int16_t>(W / 4);
    int16_t iYinc = static_cast<int16_t>(H / 4);
    HBRUSH hLamp[3] = {hGlobalRedDim, hGlobalYellowDim, hGlobalGreenDim};
    // A closed port, or one whose device was unplugged, outranks every
    // state: nothing can arrive.
    if (!GlobalPort.IsDevicePresent())
        hLamp[0] = hGlobalRed;
    else if (wState == 0)
        hLamp[0] = hGlobalRed;
    else if (wState == 1)
        hLamp[1] = hGlobalYellow;
    else if (wState == 2)
        hLamp[2] = hGlobalGreen;
    for (int16_t y = 1; y <= 3; ++y) {
        SelectObject(hdc, hLamp[y - 1]);
        Ellipse(hdc, iXsize, static_cast<int16_t>(y * iYinc - iYinc / 2), static_cast<int16_t>(W - iXsize),
                static_cast<int16_t>(y * iYinc + iYinc / 2));
    }
    SelectObject(hdc, hOld);
    ReleaseDC(hwnd, hdc);
}

// ---- end of lamps ----------------------------------------------------------------
