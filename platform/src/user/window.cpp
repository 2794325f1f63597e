// Window classes and windows: creation, destruction and their properties.
#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>
#include <unordered_map>

#include "internal/window.h"
#include "user/queue_internal.h"
#include "w16/user.h"

namespace w16 {
namespace {

// Keeps the table of live windows and the map of window classes, and carries out the calls that
// create, change, query and destroy windows. A window is made from a registered class, entered in
// the table under a fresh handle, and from then on is reached by looking that handle up. Changes
// are written to the Window record first, then told to its procedure through SendMessage and to
// the display through display::Notify. Because a procedure may destroy windows while it handles a
// message, several methods look the handle up again afterwards. Top-level windows are also listed
// in creation order, which the paint search, activation and shutdown rely on.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// Keys compare without regard to case, so "Button" and "BUTTON" name one class. The map owns each
// class through a pointer, so the address a Window keeps in cls stays good as more classes are
// added.
std::map<std::string, std::unique_ptr<WindowClass>, CaseLess>& Classes() {
    static std::map<std::string, std::unique_ptr<WindowClass>, CaseLess> classes;
    return classes;
}

// Owns the Window records. They sit behind unique_ptr, so a Window* survives growth of the map and
// dies only when DestroyWindow erases the entry.
struct WindowTable {
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevel;  // creation order
    HWND next = 1;
    HWND focus = 0;
    bool appActive = false;
};

WindowTable& Table() {
    static WindowTable table;
    return table;
}

// Handles are handed out in sequence and not reused until the 16-bit space
// wraps, so a stale handle finds nothing instead of somebody else's window.
HWND NewHandle() {
    auto& t = Table();
    for (int tries = 0; tries < 0x10000; ++tries) {
        HWND h = t.next++;
        // Zero means "no window", so the counter skips it: after 0xFFFF is handed out, next wraps
        // to 0 and is set to 1. Handles still in the table are passed over by the test below.
        if (t.next == 0) t.next = 1;
        if (h != 0 && !t.windows.count(h)) return h;
    }
    return 0;
}

}  // namespace

// Also finds a window whose destruction has begun, which IsWindow denies. The pointer must not be
// kept across a message that may destroy the window.
Window* WindowFromHandle(HWND h) {
    if (h == 0) return nullptr;
    auto& t = Table();
    auto it = t.windows.find(h);
    return it == t.windows.end() ? nullptr : it->second.get();
}

const WindowClass* FindWindowClass(LPCSTR name) {
    if (!name) return nullptr;
    EnsureSystemClasses();
    auto it = Classes().find(name);
    return it == Classes().end() ? nullptr : it->second.get();
}

// Returns a copy, so callers may create or destroy windows while looping; a handle in it may be
// dead by the time it is reached.
std::vector<HWND> TopLevelWindows() { return Table().topLevel; }

// Climbs parents only, not owners: an owned dialog is its own top level. An unknown handle gives
// 0.
HWND TopLevelOf(HWND h) {
    Window* w = WindowFromHandle(h);
    while (w && (w->style & WS_CHILD) && w->parent) {
        Window* p = WindowFromHandle(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->hwnd : 0;
}

// Called after WM_PAINT has been handled; while updatePending stays set, the queue's paint search
// would find the same window again.
void ValidateWindow(HWND h) {
    if (Window* w = WindowFromHandle(h)) {
        w->updatePending = false;
        w->erasePending = false;
    }
}

void MarkForPaint(HWND h, bool bErase) {
    if (Window* w = WindowFromHandle(h)) {
        w->updatePending = true;
        // An erase request sticks: a later mark without erase does not cancel an earlier one that
        // asked for it.
        w->erasePending = w->erasePending || bErase;
    }
}

bool AppActive() { return Table().appActive; }

void SetAppActiveState(bool bActive) {
    auto& t = Table();
    if (t.appActive == bActive) return;
    // Stored before the messages go out, so a handler that asks AppActive or GetFocus sees the new
    // state.
    t.appActive = bActive;
    for (HWND h : TopLevelWindows())
        if (IsWindow(h)) SendMessage(h, WM_ACTIVATEAPP, bActive ? 1 : 0, 0);
}

void DestroyAllWindows() {
    // Works on a copy, newest first, because DestroyWindow edits the list. An owned window that
    // already went with its owner just yields FALSE here.
    auto tops = Table().topLevel;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) DestroyWindow(*it);
    Table().focus = 0;
    Table().appActive = false;
}

}  // namespace w16

using namespace w16;

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
    if (wc->cbWndExtra < 0) return 0;
    auto& classes = Classes();
    if (classes.count(wc->lpszClassName)) return 0;  // already registered
    auto c = std::make_unique<WindowClass>();
    c->name = wc->lpszClassName;
    c->proc = wc->lpfnWndProc;
    c->style = wc->style;
    c->cbWndExtra = wc->cbWndExtra;
    c->inst = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    classes.emplace(c->name, std::move(c));
    // The size is read after the insertion, so the first class gets 0xC001, and 0 stays free to
    // mean failure.
    return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int16_t x, int16_t y, int16_t cx,
                  int16_t cy, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, void* lpParam) {
    const WindowClass* cls = FindWindowClass(lpClassName);
    if (!cls) return 0;
    bool child = (dwStyle & WS_CHILD) != 0;
    if (child && !WindowFromHandle(hWndParent)) return 0;
    HWND h = NewHandle();
    if (!h) return 0;

    auto win = std::make_unique<Window>();
    Window* w = win.get();
    w->hwnd = h;
    w->cls = cls;
    w->proc = cls->proc;
    w->style = dwStyle;
    w->inst = hInstance;
    w->text = lpWindowName ? lpWindowName : "";
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (cx == CW_USEDEFAULT) cx = 100;
    if (cy == CW_USEDEFAULT) cy = 100;
    // The rectangle holds edges, not sizes: x = 10 and cx = 100 give left 10 and right 110.
    w->rect = RECT{x, y, static_cast<int16_t>(x + cx), static_cast<int16_t>(y + cy)};
    w->enabled = (dwStyle & WS_DISABLED) == 0;
    w->extra.assign(static_cast<size_t>(cls->cbWndExtra), 0);
    w->createParam = lpParam;
    if (child) {
        w->parent = hWndParent;
        // For a child the menu argument carries the control's id, which GetWindowWord returns for
        // GWW_ID.
        w->id = static_cast<int16_t>(hMenu);
    } else {
        w->owner = hWndParent;
    }
    auto& t = Table();
    // The window enters the table before WM_CREATE, since SendMessage finds the procedure by
    // handle. Moving the unique_ptr leaves the Window where it was, so w stays usable.
    t.windows.emplace(h, std::move(win));
    if (child)
        WindowFromHandle(hWndParent)->children.push_back(h);
    else
        t.topLevel.push_back(h);

    display::Notify(*w, display::Change::Created);
    if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(lpParam)) == -1) {
        DestroyWindow(h);
        return 0;
    }
    // The WM_CREATE handler may have destroyed its own window, so the earlier pointer can't be
    // relied on.
    w = WindowFromHandle(h);
    if (!w) return 0;
    w->createParam = nullptr;
    if (dwStyle & WS_VISIBLE) {
        // The bit is taken off so that ShowWindow sets it again together with the visible flag,
        // the paint marks and WM_SHOWWINDOW.
        w->style &= ~WS_VISIBLE;
        ShowWindow(h, SW_SHOW);
    }
    return h;
}

BOOL DestroyWindow(HWND hWnd) {
    Window* w = WindowFromHandle(hWnd);
    if (!w || w->destroying) return FALSE;
    // From here IsWindow says FALSE and PostMessage refuses the handle, while a nested
    // DestroyWindow on it returns at once. SendMessage still works, which WM_DESTROY needs.
    w->destroying = true;
    auto& t = Table();

    // Owned top-level windows (dialogs over this one) go first.
    for (HWND top : std::vector<HWND>(t.topLevel)) {
        Window* o = WindowFromHandle(top);
        if (o && o->owner == hWnd) DestroyWindow(top);
    }
    // The children still exist while the handler runs, so it can read their state; they are
    // destroyed just below.
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    w = WindowFromHandle(hWnd);
    if (!w) return TRUE;
    // A copy again: each child takes itself out of this window's list as it goes.
    for (HWND c : std::vector<HWND>(w->children)) DestroyWindow(c);

    display::Notify(*w, display::Change::Destroyed);
    RemoveWindowFromQueue(hWnd);
    if (t.focus == hWnd) t.focus = 0;
    if (Window* p = WindowFromHandle(w->parent)) {
        auto& ch = p->children;
        ch.erase(std::remove(ch.begin(), ch.end(), hWnd), ch.end());
    }
    t.topLevel.erase(std::remove(t.topLevel.begin(), t.topLevel.end(), hWnd), t.topLevel.end());
    // Frees the Window, so it comes last; w is invalid after this.
    t.windows.erase(hWnd);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    Window* w = WindowFromHandle(hWnd);
    return w && !w->destroying ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int16_t nCmdShow) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) return FALSE;
    // The result is the former visibility, not success: showing a hidden window returns FALSE.
    BOOL was = w->visible ? TRUE : FALSE;
    bool visible = w->visible, iconic = w->iconic;
    switch (nCmdShow) {
    case SW_HIDE: visible = false; break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: visible = true; iconic = true; break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: visible = true; iconic = false; break;
    // SW_SHOW lands here and leaves the iconic state alone, as SW_HIDE does.
    default: visible = true; break;
    }
    if (visible == w->visible && iconic == w->iconic) return was;
    w->visible = visible;
    w->iconic = iconic;
    if (visible) {
        w->style |= WS_VISIBLE;
        MarkForPaint(hWnd, true);
        for (HWND c : w->children) MarkForPaint(c, true);
    } else {
        w->style &= ~WS_VISIBLE;
    }
    if (iconic) w->style |= WS_MINIMIZE; else w->style &= ~WS_MINIMIZE;
    if (visible && !(w->style & WS_CHILD)) SendMessage(hWnd, WM_SHOWWINDOW, 1, 0);
    display::Notify(*w, display::Change::Visibility);
    return was;
}

BOOL IsIconic(HWND hWnd) {
    Window* w = WindowFromHandle(hWnd);
    return w && w->iconic ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    Window* w = WindowFromHandle(hWnd);
    // Every window from this one up to its top level must be visible; a shown child of a hidden
    // parent counts as hidden.
    while (w) {
        if (!w->visible) return FALSE;
        if (!(w->style & WS_CHILD)) return TRUE;
        w = WindowFromHandle(w->parent);
    }
    return FALSE;
}

void GetWindowRect(HWND hWnd, RECT* r) {
    if (!r) return;
    Window* w = WindowFromHandle(hWnd);
    if (!w) {
        *r = RECT{0, 0, 0, 0};
        return;
    }
    *r = w->rect;
    // Children are kept in parent coordinates; the caller wants the screen.
    if (w->style & WS_CHILD) {
        int16_t dx = 0, dy = 0;
        for (Window* p = WindowFromHandle(w->parent); p; p = (p->style & WS_CHILD) ? WindowFromHandle(p->parent) : nullptr) {
            // Child coordinates start inside the parent's frame, so each step adds both. A child
            // at left 5, in a top-level window at left 100 with a frame of 4, ends at 109.
            dx = static_cast<int16_t>(dx + p->rect.left + p->frame.left);
            dy = static_cast<int16_t>(dy + p->rect.top + p->frame.top);
            if (!(p->style & WS_CHILD)) break;
        }
        r->left = static_cast<int16_t>(r->left + dx);
        r->right = static_cast<int16_t>(r->right + dx);
        r->top = static_cast<int16_t>(r->top + dy);
        r->bottom = static_cast<int16_t>(r->bottom + dy);
    }
}

void GetClientRect(HWND hWnd, RECT* r) {
    if (!r) return;
    Window* w = WindowFromHandle(hWnd);
    if (!w) {
        *r = RECT{0, 0, 0, 0};
        return;
    }
    // Client size is the outer size less the frame: 200 wide with 4 on each side gives 192. A
    // frame larger than the window gives 0, not a negative size.
    int cw = (w->rect.right - w->rect.left) - w->frame.left - w->frame.right;
    int ch = (w->rect.bottom - w->rect.top) - w->frame.top - w->frame.bottom;
    *r = RECT{0, 0, static_cast<int16_t>(std::max(cw, 0)), static_cast<int16_t>(std::max(ch, 0))};
}

void MoveWindow(HWND hWnd, int16_t x, int16_t y, int16_t cx, int16_t cy, BOOL bRepaint) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) return;
    // Compared before the rectangle is overwritten; a pure move sends WM_MOVE without WM_SIZE.
    bool resized = (w->rect.right - w->rect.left) != cx || (w->rect.bottom - w->rect.top) != cy;
    w->rect = RECT{x, y, static_cast<int16_t>(x + cx), static_cast<int16_t>(y + cy)};
    display::Notify(*w, display::Change::Geometry);
    SendMessage(hWnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    if (resized) {
        RECT c;
        GetClientRect(hWnd, &c);
        SendMessage(hWnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
    }
    if (bRepaint) InvalidateRect(hWnd, nullptr, TRUE);
}

// The rectangle is ignored and the whole window is marked. With redraw off the mark is kept but
// the display isn't told, and the paint search skips the window until redraw is on.
void InvalidateRect(HWND hWnd, const RECT*, BOOL bErase) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) return;
    MarkForPaint(hWnd, bErase != 0);
    if (w->redraw) display::Notify(*w, display::Change::Invalidated);
}

void SetWindowText(HWND hWnd, LPCSTR lpString) {
    // The text goes through the window procedure, which decides what to do with it; null is sent
    // as an empty string.
    SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : ""));
}

int16_t GetWindowText(HWND hWnd, char* lpString, int16_t nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
    lpString[0] = '\0';
    if (!IsWindow(hWnd)) return 0;
    return static_cast<int16_t>(SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                            reinterpret_cast<LPARAM>(lpString)));
}

HWND GetParent(HWND hWnd) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) return 0;
    // Since owners count too, the queue's filter on a window also takes in the dialogs it owns.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

WORD GetWindowWord(HWND hWnd, int16_t nIndex) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) return 0;
    switch (nIndex) {
    case GWW_HINSTANCE: return w->inst;
    case GWW_HWNDPARENT: return GetParent(hWnd);
    case GWW_ID: return static_cast<WORD>(w->id);
    default:
        // Both bytes must lie inside the extra area: with 4 bytes, index 2 is the last valid one.
        // The low byte comes first, so 0x34, 0x12 reads as 0x1234.
        if (nIndex >= 0 && static_cast<size_t>(nIndex) + 2 <= w->extra.size())
            return static_cast<WORD>(w->extra[nIndex] | (w->extra[nIndex + 1] << 8));
        return 0;
    }
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    Window* w = WindowFromHandle(hWnd);
    if (!w) return FALSE;
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    bool enable = bEnable != 0;
    if (enable == w->enabled) return wasDisabled;
    w->enabled = enable;
    if (enable) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
    // A disabled window can't keep the focus; it is dropped here without a WM_KILLFOCUS, before
    // WM_ENABLE is sent.
    if (!enable && Table().focus == hWnd) Table().focus = 0;
    SendMessage(hWnd, WM_ENABLE, enable ? 1 : 0, 0);
    if ((w = WindowFromHandle(hWnd))) display::Notify(*w, display::Change::Enabled);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
    Window* w = WindowFromHandle(hWnd);
    return w && w->enabled ? TRUE : FALSE;
}

HWND GetFocus() {
    // While another application is active the focus is not ours to name.
    if (!Table().appActive) return 0;
    return IsWindow(Table().focus) ? Table().focus : 0;
}

HWND SetFocus(HWND hWnd) {
    auto& t = Table();
    HWND old = IsWindow(t.focus) ? t.focus : 0;
    if (hWnd && !IsWindow(hWnd)) return old;
    if (hWnd == old) return old;
    t.focus = hWnd;
    if (old) SendMessage(old, WM_KILLFOCUS, hWnd, 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the new window;
    // then WM_SETFOCUS must not follow.
    if (hWnd && t.focus == hWnd) {
        SendMessage(hWnd, WM_SETFOCUS, old, 0);
        if (Window* w = WindowFromHandle(hWnd)) display::Notify(*w, display::Change::Focus);
    }
    return old;
}

HWND GetActiveWindow() {
    if (!Table().appActive) return 0;
    HWND top = TopLevelOf(Table().focus);
    if (top) return top;
    // With no focus to go by, the newest top-level window that is visible and enabled is taken.
    for (auto it = Table().topLevel.rbegin(); it != Table().topLevel.rend(); ++it)
        if (Window* w = WindowFromHandle(*it); w && w->visible && w->enabled) return *it;
    return 0;
}

HMENU GetSystemMenu(HWND hWnd, BOOL) {
    // One system menu per window: its handle is the window's.
    Window* w = WindowFromHandle(hWnd);
    return (w && (w->style & WS_SYSMENU)) ? hWnd : 0;
}

BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT uIDNewItem, LPCSTR lpNewItem) {
    // The menu handle is the window handle that GetSystemMenu returned, so it is looked up as a
    // window.
    Window* w = WindowFromHandle(hMenu);
    if (!w) return FALSE;
    if (uFlags & MF_SEPARATOR)
        w->sysMenu.emplace_back(0, std::string());
    else
        w->sysMenu.emplace_back(uIDNewItem, lpNewItem ? lpNewItem : "");
    display::Notify(*w, display::Change::SysMenu);
    return TRUE;
}
