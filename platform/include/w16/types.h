// Basic types of the 16-bit desktop API that Tolvan and Harlun are written
// against.  Integers keep their historical widths; only LPARAM is as wide as
// a host pointer, because several messages carry buffer addresses in it.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint16_t;
using BOOL = int16_t;
using LONG = int32_t;
using ATOM = uint16_t;

using WPARAM = uint16_t;
using LPARAM = intptr_t;   // carries 32-bit values and, where a message says so, pointers
using LRESULT = int32_t;

using LPSTR = char*;
using LPCSTR = const char*;

// Every handle is a 16-bit index into a table of the platform.  Zero is never
// a valid handle.
using HANDLE = uint16_t;
using HWND = uint16_t;
using HGLOBAL = uint16_t;
using HINSTANCE = uint16_t;
using HGDIOBJ = uint16_t;
using HBRUSH = uint16_t;
using HPEN = uint16_t;
using HDC = uint16_t;
using HICON = uint16_t;
using HCURSOR = uint16_t;
using HMENU = uint16_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct RECT {
    int16_t left, top, right, bottom;
};

struct POINT {
    int16_t x, y;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using HOOKPROC = LRESULT (*)(int16_t nCode, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

constexpr WORD LOWORD(DWORD l) { return static_cast<WORD>(l & 0xFFFF); }
constexpr WORD HIWORD(DWORD l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(WORD w) { return static_cast<BYTE>(w & 0xFF); }
constexpr BYTE HIBYTE(WORD w) { return static_cast<BYTE>((w >> 8) & 0xFF); }
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }

using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Symbols the platform library exports to its users.
#if defined(__GNUC__)
#define W16API __attribute__((visibility("default")))
#else
#define W16API
#endif
