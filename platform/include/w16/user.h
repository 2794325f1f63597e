// USER: windows, classes, the message queue and loop, timers, hooks and
// journal playback, dialogs and standard controls, message boxes, menus and
// string resources.
#pragma once

#include "w16/types.h"

// ---- messages --------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_USER = 0x0400;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// ---- window styles -----------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;  // top-level windows only
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;  // top-level windows only

constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;

// buttons
constexpr DWORD BS_PUSHBUTTON = 0x00;
constexpr DWORD BS_DEFPUSHBUTTON = 0x01;
constexpr DWORD BS_CHECKBOX = 0x02;
constexpr DWORD BS_AUTOCHECKBOX = 0x03;
constexpr DWORD BS_GROUPBOX = 0x07;
// statics
constexpr DWORD SS_LEFT = 0x00;
constexpr DWORD SS_CENTER = 0x01;
constexpr DWORD SS_RIGHT = 0x02;
constexpr DWORD SS_ICON = 0x03;
constexpr DWORD SS_BLACKRECT = 0x04;
constexpr DWORD SS_BLACKFRAME = 0x07;
// edits
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
// list boxes
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;
// combo boxes
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;

// ---- control messages and notifications ---------------------------------------
constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;
constexpr UINT BN_CLICKED = 0;

constexpr UINT LB_ADDSTRING = WM_USER + 1;
constexpr UINT LB_INSERTSTRING = WM_USER + 2;
constexpr UINT LB_DELETESTRING = WM_USER + 3;
constexpr UINT LB_RESETCONTENT = WM_USER + 5;
constexpr UINT LB_SETCURSEL = WM_USER + 7;
constexpr UINT LB_GETCURSEL = WM_USER + 9;
constexpr UINT LB_GETTEXT = WM_USER + 10;
constexpr UINT LB_GETTEXTLEN = WM_USER + 11;
constexpr UINT LB_GETCOUNT = WM_USER + 12;
constexpr UINT LB_FINDSTRING = WM_USER + 16;
constexpr LRESULT LB_ERR = -1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;

constexpr UINT CB_ADDSTRING = WM_USER + 3;
constexpr UINT CB_DELETESTRING = WM_USER + 4;
constexpr UINT CB_GETCOUNT = WM_USER + 6;
constexpr UINT CB_GETCURSEL = WM_USER + 7;
constexpr UINT CB_GETLBTEXT = WM_USER + 8;
constexpr UINT CB_GETLBTEXTLEN = WM_USER + 9;
constexpr UINT CB_RESETCONTENT = WM_USER + 11;
constexpr UINT CB_FINDSTRING = WM_USER + 12;
constexpr UINT CB_SETCURSEL = WM_USER + 14;
constexpr LRESULT CB_ERR = -1;
constexpr UINT CBN_SELCHANGE = 1;

constexpr int16_t IDOK = 1;
constexpr int16_t IDCANCEL = 2;

// ---- classes and windows -------------------------------------------------------
struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int16_t cbClsExtra;
    int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;  // compared without regard to case
};

constexpr int16_t CW_USEDEFAULT = static_cast<int16_t>(0x8000);

W16API ATOM RegisterClass(const WNDCLASS* lpWndClass);
// x, y, cx, cy in pixels: screen coordinates for top-level windows (the frame
// included), parent client coordinates for child windows.  hMenu is the child
// id for a child window.
W16API HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int16_t x, int16_t y,
                         int16_t cx, int16_t cy, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                         void* lpParam);
W16API BOOL DestroyWindow(HWND hWnd);
W16API BOOL IsWindow(HWND hWnd);

W16API LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
W16API BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The only place that waits.  Runs timers, paints, journal playback and the
// display while it waits.  Returns 0 for WM_QUIT.
W16API BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
W16API BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
W16API BOOL TranslateMessage(const MSG* lpMsg);
W16API LRESULT DispatchMessage(const MSG* lpMsg);
W16API void PostQuitMessage(int16_t nExitCode);
W16API LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

W16API UINT SetTimer(HWND hWnd, UINT nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
W16API BOOL KillTimer(HWND hWnd, UINT nIDEvent);

constexpr int16_t SW_HIDE = 0;
constexpr int16_t SW_SHOWNORMAL = 1;
constexpr int16_t SW_SHOWMINIMIZED = 2;
constexpr int16_t SW_SHOW = 5;
constexpr int16_t SW_MINIMIZE = 6;
constexpr int16_t SW_RESTORE = 9;
W16API BOOL ShowWindow(HWND hWnd, int16_t nCmdShow);
W16API void UpdateWindow(HWND hWnd);
W16API BOOL IsIconic(HWND hWnd);
W16API BOOL IsWindowVisible(HWND hWnd);
W16API void GetWindowRect(HWND hWnd, RECT* lpRect);
W16API void GetClientRect(HWND hWnd, RECT* lpRect);
W16API void MoveWindow(HWND hWnd, int16_t x, int16_t y, int16_t cx, int16_t cy, BOOL bRepaint);
W16API void InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
W16API void SetWindowText(HWND hWnd, LPCSTR lpString);
W16API int16_t GetWindowText(HWND hWnd, char* lpString, int16_t nMaxCount);
W16API HWND GetParent(HWND hWnd);
constexpr int16_t GWW_HINSTANCE = -6;
constexpr int16_t GWW_HWNDPARENT = -8;
constexpr int16_t GWW_ID = -12;
W16API WORD GetWindowWord(HWND hWnd, int16_t nIndex);
W16API BOOL EnableWindow(HWND hWnd, BOOL bEnable);
W16API BOOL IsWindowEnabled(HWND hWnd);
W16API HWND GetFocus();
W16API HWND SetFocus(HWND hWnd);
W16API HWND GetActiveWindow();

// ---- hooks and journal playback -------------------------------------------------
constexpr int16_t WH_JOURNALPLAYBACK = 1;
constexpr int16_t HC_ACTION = 0;
constexpr int16_t HC_GETNEXT = 1;
constexpr int16_t HC_SKIP = 2;
constexpr int16_t HC_NOREMOVE = 3;
constexpr int16_t HC_SYSMODALON = 4;
constexpr int16_t HC_SYSMODALOFF = 5;

#pragma pack(push, 1)
// One key event as the journal hands it over: 10 bytes, no padding.
struct EVENTMSG {
    UINT message;
    UINT paramL;
    UINT paramH;
    DWORD time;
};
#pragma pack(pop)
static_assert(sizeof(EVENTMSG) == 10, "EVENTMSG is 10 bytes");

// Installs lpfn at the head of the chain for idHook and returns the hook it
// displaced (the next one), or nullptr.
W16API HOOKPROC SetWindowsHook(int16_t idHook, HOOKPROC lpfn);
W16API BOOL UnhookWindowsHook(int16_t idHook, HOOKPROC lpfn);
// Passes the call to *lplpfnNextHook, or returns 0 at the end of the chain.
W16API LRESULT DefHookProc(int16_t nCode, WPARAM wParam, LPARAM lParam, HOOKPROC* lplpfnNextHook);

// ---- dialogs ----------------------------------------------------------------------
W16API HWND CreateDialog(HINSTANCE hInst, UINT idTemplate, HWND hWndOwner, DLGPROC lpDialogFunc);
W16API int16_t DialogBox(HINSTANCE hInst, UINT idTemplate, HWND hWndOwner, DLGPROC lpDialogFunc);
W16API BOOL EndDialog(HWND hDlg, int16_t nResult);
W16API HWND GetDlgItem(HWND hDlg, int16_t nIDDlgItem);
W16API LRESULT SendDlgItemMessage(HWND hDlg, int16_t nIDDlgItem, UINT msg, WPARAM wParam, LPARAM lParam);
W16API int16_t GetDlgItemText(HWND hDlg, int16_t nIDDlgItem, char* lpString, int16_t nMaxCount);
W16API void SetDlgItemText(HWND hDlg, int16_t nIDDlgItem, LPCSTR lpString);
W16API BOOL CheckDlgButton(HWND hDlg, int16_t nIDButton, UINT uCheck);
W16API UINT IsDlgButtonChecked(HWND hDlg, int16_t nIDButton);

// ---- resources -----------------------------------------------------------------------
W16API int16_t LoadString(HINSTANCE hInst, UINT uID, char* lpBuffer, int16_t nBufferMax);
constexpr UINT IDI_APPLICATION = 32512;
constexpr UINT IDC_ARROW = 32512;
W16API HICON LoadIcon(HINSTANCE hInst, UINT idIcon);
W16API HCURSOR LoadCursor(HINSTANCE hInst, UINT idCursor);

// ---- message boxes --------------------------------------------------------------------
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
// Modal over hWndOwner (or alone when it is 0 or not ours).  Headless, it
// writes caption and text to standard error and returns IDOK at once.
//
// A box that only tells (MB_OK, not MB_SYSTEMMODAL) never opens while keys
// are being typed: it would take the keyboard focus and the rest of the
// scan.  It is held and shown once the typing has ended, in the order the
// boxes came, the same box raised again meanwhile shown once with the
// number of times; MessageBox then returns IDOK at once.
W16API int16_t MessageBox(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// The program has keys of its own waiting to be typed (a queue of blocks
// not yet handed to the playback): boxes wait for them as for a playback.
W16API void SetKeysWaiting(BOOL bWaiting);
// The block being played back is not the last of its scan: when its
// playback ends, the key output is told of the end only once the next
// block's playback has ended too, or once this is cleared without one
// having started.  Another program typing on the display (a second Tolvan)
// waits for that end, and its keys never come between two blocks of a scan.
W16API void SetScanContinues(BOOL bContinues);

// ---- menus ------------------------------------------------------------------------------
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;
W16API HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
W16API BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT uIDNewItem, LPCSTR lpNewItem);
