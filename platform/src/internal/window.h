// The window table shared by the message loop, the dialog manager, the
// standard controls and the display.  Windows exist without a display; the
// display (when there is one) mirrors them in toolkit widgets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "w16/resource.h"
#include "internal/display.h"
#include "w16/user.h"

namespace w16 {

struct WindowClass {
    std::string name;  // matched without regard to case
    WNDPROC proc = nullptr;
    UINT style = 0;
    int16_t cbWndExtra = 0;
    HINSTANCE inst = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
};

struct Window {
    HWND hwnd = 0;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;          // dialogs: the dialog procedure
    const DLGTEMPLATE* dlgTemplate = nullptr;
    void* createParam = nullptr;        // CreateWindow's lpParam, readable during WM_CREATE
    HWND parent = 0;                    // child windows
    HWND owner = 0;                     // top-level windows
    DWORD style = 0;
    int16_t id = 0;
    HINSTANCE inst = 0;
    std::string text;
    RECT rect{};    // top-level: screen pixels, frame included; child: parent client pixels
    RECT frame{};   // thickness of the non-client parts (left, top, right, bottom)
    bool visible = false;
    bool enabled = true;
    bool iconic = false;
    bool redraw = true;                 // WM_SETREDRAW
    bool updatePending = false;
    bool erasePending = false;
    bool destroying = false;
    std::vector<BYTE> extra;            // window extra bytes
    std::vector<HWND> children;         // in creation order (the template's order)
    // Dialog manager state.
    bool isDialog = false;
    bool dialogEnded = false;
    int16_t dialogResult = 0;
    std::shared_ptr<void> control;      // state of a standard control
    std::shared_ptr<void> native;       // the display's widget for this window
    std::vector<std::pair<UINT, std::string>> sysMenu;  // appended entries; id 0 = separator
};

// nullptr for a zero, stale or made-up handle.
Window* WindowFromHandle(HWND h);
const WindowClass* FindWindowClass(LPCSTR name);
// Top-level windows in creation order.
std::vector<HWND> TopLevelWindows();
HWND TopLevelOf(HWND h);
// Clears the update state; BeginPaint calls it.
void ValidateWindow(HWND h);
// Marks the window for a WM_PAINT (without telling the display).
void MarkForPaint(HWND h, bool bErase);

// The program as the active application.  The display reports changes; the
// message loop sends WM_ACTIVATEAPP to every top-level window.
bool AppActive();
void SetAppActiveState(bool bActive);
// Asks the display server itself whether it gives the keyboard to one of
// our windows now (a round trip; false without an X display).
bool DisplayFocusIsOurs();

// Registers the classes of the standard controls and the dialog class once.
void EnsureSystemClasses();

// While sink is set, each message box is appended to it as "caption|text"
// and returns IDOK at once, as a headless one does.
void RecordMessageBoxes(std::vector<std::string>* sink);

}  // namespace w16
