// Default processing of window messages.
#include <algorithm>
#include <cstring>

#include "internal/window.h"
#include "w16/gdi.h"
#include "w16/user.h"

using namespace w16;

// Carries out the standard effect of messages that a window procedure did not handle itself,
// working on the Window record and the display. An unknown handle or a message without a case here
// yields 0.
LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) return 0;
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before the comparison, so 0xF063 is still handled as
        // 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(hWnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); return 0;
        default: display::SystemCommand(*w, static_cast<UINT>(wParam & 0xFFF0)); return 0;
        }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
        const char* s = reinterpret_cast<const char*>(lParam);
        w->text = s ? s : "";
        display::Notify(*w, display::Change::Text);
        return 1;
    }
    case WM_GETTEXT: {
        char* buf = reinterpret_cast<char*>(lParam);
        if (!buf || wParam == 0) return 0;
        // wParam counts the terminating zero: with "Hello" and wParam 5, four characters are
        // copied, buf[4] becomes the zero and 4 is returned.
        size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(wParam) - 1);
        std::memcpy(buf, w->text.data(), n);
        buf[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETREDRAW:
        w->redraw = wParam != 0;
        return 0;
    default: return 0;
    }
}
