// GDI: device contexts, brushes and pens, the two shapes Tolvan draws, the
// screen's size.
#pragma once

#include "w16/types.h"

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

W16API HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
W16API void EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
W16API HDC GetDC(HWND hWnd);
W16API int16_t ReleaseDC(HWND hWnd, HDC hDC);
W16API HDC CreateDC(LPCSTR lpszDriver, LPCSTR lpszDevice, LPCSTR lpszOutput, const void* lpInitData);
W16API BOOL DeleteDC(HDC hDC);

constexpr int16_t HORZRES = 8;
constexpr int16_t VERTRES = 10;
W16API int16_t GetDeviceCaps(HDC hDC, int16_t nIndex);
constexpr int16_t SM_CXSCREEN = 0;
constexpr int16_t SM_CYSCREEN = 1;
W16API int16_t GetSystemMetrics(int16_t nIndex);

constexpr int16_t WHITE_BRUSH = 0;
constexpr int16_t LTGRAY_BRUSH = 1;
constexpr int16_t GRAY_BRUSH = 2;
constexpr int16_t DKGRAY_BRUSH = 3;
constexpr int16_t BLACK_BRUSH = 4;
constexpr int16_t NULL_BRUSH = 5;
constexpr int16_t WHITE_PEN = 6;
constexpr int16_t BLACK_PEN = 7;
constexpr int16_t NULL_PEN = 8;
W16API HGDIOBJ GetStockObject(int16_t nIndex);
W16API HBRUSH CreateSolidBrush(COLORREF color);
W16API HGDIOBJ SelectObject(HDC hDC, HGDIOBJ hObj);
W16API BOOL DeleteObject(HGDIOBJ hObj);

// The old geometry: right and bottom lie outside the shape; the current pen
// outlines it and the current brush fills it.
W16API BOOL Rectangle(HDC hDC, int16_t left, int16_t top, int16_t right, int16_t bottom);
W16API BOOL Ellipse(HDC hDC, int16_t left, int16_t top, int16_t right, int16_t bottom);
