// The dialog manager: dialogs from templates, modal and modeless, and the
// keyboard of modal dialogs as the old dialog manager handled it.
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

#include "internal/display.h"
#include "internal/window.h"
#include "user/controls_internal.h"
#include "w16/gdi.h"
#include "w16/keyboard.h"
#include "w16/resource.h"
#include "w16/user.h"

namespace w16::dialog {
namespace {

// Builds dialogs from templates, runs modal ones in a nested message loop and turns keys into
// focus moves and WM_COMMAND messages. CreateFromTemplate makes the window and its controls for
// both CreateDialog, which returns at once, and DialogBox, which dispatches messages until
// EndDialog sets dialogEnded on the window. The set kept here holds the handles of modal dialogs.
// HandleKey acts only on dialogs in it, and EndDialog uses it to choose between waking the loop
// and hiding the window. A handle has to be in the set before WM_INITDIALOG is sent, since the
// dialog procedure may call EndDialog right there.
std::set<HWND>& Modal() {
    static std::set<HWND> modal;
    return modal;
}

// The pixels spanned by 4 horizontal and 8 vertical dialog units, which is why ToPixels is called
// with per 4 for x and 8 for y.
struct Units {
    int16_t cx, cy;
};

// Without a display the base units are those the old system gave its
// dialog font at the usual resolution (and the system font's).
Units UnitsFor(const DLGTEMPLATE* t) {
    Units u = t->pointSize > 0 ? Units{6, 13} : Units{8, 16};
    // u goes in holding the fallback, which stands if the display writes nothing.
    display::FontBaseUnits(t->lpszFont, t->pointSize, &u.cx, &u.cy);
    return u;
}

// Rounds to the nearest pixel, halves away from zero: 15 units at base 6 and per 4 are 22.5 and
// become 23.
int16_t ToPixels(int16_t du, int16_t base, int16_t per) {
    return static_cast<int16_t>(std::lround(static_cast<double>(du) * base / per));
}

bool Usable(const Window& c) { return c.visible && c.enabled; }

// Only the arrow keys ask this; NextTabStop goes by WS_TABSTOP and not by the kind.
bool TakesFocus(const Window& c) {
    auto k = controls::KindOf(c);
    return k != controls::Kind::Static && k != controls::Kind::GroupBox;
}

// The next control with a tab stop after from (before it with back), in
// template order and wrapping; from itself when it is the only one.
HWND NextTabStop(Window& dlg, HWND from, bool back) {
    auto& ch = dlg.children;
    int n = static_cast<int>(ch.size());
    if (n == 0) return 0;
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (ch[i] == from) at = i;
    // An unknown from, such as the 0 for the dialog itself, is placed so that the first step lands
    // on child 0, or on the last child when going back.
    if (at < 0) at = back ? 0 : n - 1;
    for (int k = 1; k <= n; ++k) {
        // Adding n * 2 keeps the left side of % from going negative: with n 3, at 0 and k 3 going
        // back, 3 % 3 leads to from itself.
        int i = back ? (at - k + n * 2) % n : (at + k) % n;
        Window* c = WindowFromHandle(ch[i]);
        if (c && (c->style & WS_TABSTOP) && Usable(*c)) return ch[i];
    }
    return 0;
}

// Arrow keys move within the group of from: from the control that starts
// the group (WS_GROUP) to the one before the next group starts.
HWND NextInGroup(Window& dlg, HWND from, bool back) {
    auto& ch = dlg.children;
    int n = static_cast<int>(ch.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (ch[i] == from) at = i;
    if (at < 0) return 0;
    // Without a WS_GROUP at or before from, the group starts at child 0.
    int start = at;
    while (start > 0) {
        Window* c = WindowFromHandle(ch[start]);
        if (c && (c->style & WS_GROUP)) break;
        --start;
    }
    // The search starts behind from, so a WS_GROUP on from itself does not end its own group.
    int end = at + 1;
    while (end < n) {
        Window* c = WindowFromHandle(ch[end]);
        if (c && (c->style & WS_GROUP)) break;
        ++end;
    }
    int len = end - start;
    for (int k = 1; k < len; ++k) {
        // Positions wrap inside the group: for children 2 to 4 with from at 4, one step forward is
        // 2 + (2 + 1) % 3 = 2. k stays below len, so from itself is not a result.
        int i = start + (back ? (at - start - k + len * 2) % len : (at - start + k) % len);
        Window* c = WindowFromHandle(ch[i]);
        if (c && Usable(*c) && TakesFocus(*c)) return ch[i];
    }
    return 0;
}

// The letter after a single '&' in a label, lower case; 0 when there is none.
char Mnemonic(const std::string& text) {
    // A final '&' has no letter after it and is ignored. "Save && E&xit" skips the pair and gives
    // 'x'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// An id without a control still reaches the dialog, with 0 as the control handle, so Esc works
// without a Cancel button.
void Command(HWND hDlg, int16_t id) {
    HWND ctl = GetDlgItem(hDlg, id);
    // A disabled button's command cannot come from the keyboard either.
    if (ctl && !IsWindowEnabled(ctl)) return;
    SendFromInput(hDlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(ctl, BN_CLICKED));
}

// Enter: the focused push button, else the default push button, else IDOK.
int16_t EnterCommand(Window& dlg, HWND focus) {
    // The focused button is returned even if disabled; Command then drops the key.
    if (Window* f = WindowFromHandle(focus); f && controls::KindOf(*f) == controls::Kind::PushButton) return f->id;
    for (HWND h : dlg.children)
        if (Window* c = WindowFromHandle(h); c && controls::KindOf(*c) == controls::Kind::PushButton &&
                                             (c->style & 0x0F) == BS_DEFPUSHBUTTON && Usable(*c))
            return c->id;
    return IDOK;
}

// The search starts after the focused control, wraps and tries that control last, so two check
// boxes sharing a letter are clicked by turns. With no focused control it starts at child 0.
bool DoMnemonic(Window& dlg, HWND focus, char letter) {
    auto& ch = dlg.children;
    int n = static_cast<int>(ch.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (ch[i] == focus) at = i;
    for (int k = 1; k <= n; ++k) {
        int i = (at + k + n) % n;
        Window* c = WindowFromHandle(ch[i]);
        if (!c || !Usable(*c) || Mnemonic(c->text) != letter) continue;
        HWND h = ch[i];
        switch (controls::KindOf(*c)) {
        case controls::Kind::Static:
        case controls::Kind::GroupBox:
            // A label hands its letter to the tab stop that follows it, so an edit field has to
            // come right after its label in the template.
            if (HWND next = NextTabStop(dlg, h, false)) SetFocus(next);
            return true;
        case controls::Kind::PushButton: Command(dlg.hwnd, c->id); return true;
        case controls::Kind::CheckBox:
            // The focus moves before the click is reported, so a focus change the dialog makes in
            // answer is not undone.
            SetFocus(h);
            controls::UserClicked(h);
            return true;
        default: SetFocus(h); return true;
        }
    }
    return false;
}

// Returns 0 when the template, class, window or a control is not available, or when the dialog no
// longer exists after WM_INITDIALOG. Showing the dialog is left to the callers.
HWND CreateFromTemplate(HINSTANCE hInst, UINT idTemplate, HWND hOwner, DLGPROC proc, bool modal) {
    const DLGTEMPLATE* t = FindDialogTemplate(hInst, idTemplate);
    if (!t) return 0;
    const char* cls = t->lpszClass && *t->lpszClass ? t->lpszClass : kClassName;
    if (!FindWindowClass(cls)) return 0;
    Units u = UnitsFor(t);
    // The template gives the client size and the frame is added below: cx 100 at base 6 is 150
    // pixels, and a frame of 3 on each side makes the window 156 wide.
    int16_t cw = ToPixels(t->cx, u.cx, 4), chgt = ToPixels(t->cy, u.cy, 8);
    // WS_VISIBLE is held back until the controls exist and WM_INITDIALOG has run; CreateDialog
    // reads it from the template afterwards.
    DWORD style = t->style & ~WS_VISIBLE;
    RECT fr = display::FrameGuess(style);
    // A dialog's position counts from its owner's client area.
    int16_t ox = 0, oy = 0;
    if (Window* o = WindowFromHandle(hOwner)) {
        RECT orc;
        GetWindowRect(hOwner, &orc);
        ox = static_cast<int16_t>(orc.left + o->frame.left);
        oy = static_cast<int16_t>(orc.top + o->frame.top);
    }
    HWND h = CreateWindow(cls, t->lpszCaption ? t->lpszCaption : "", style,
                          static_cast<int16_t>(ox + ToPixels(t->x, u.cx, 4)),
                          static_cast<int16_t>(oy + ToPixels(t->y, u.cy, 8)),
                          static_cast<int16_t>(cw + fr.left + fr.right), static_cast<int16_t>(chgt + fr.top + fr.bottom),
                          hOwner, 0, hInst, nullptr);
    Window* w = WindowFromHandle(h);
    if (!w) return 0;
    w->isDialog = true;
    // The procedure is attached after CreateWindow, so it misses messages sent during that call,
    // but it may hear from the controls before WM_INITDIALOG.
    w->dlgProc = proc;
    w->dlgTemplate = t;
    w->frame = fr;
    if (modal) Modal().insert(h);
    display::Notify(*w, display::Change::Style);
    display::Notify(*w, display::Change::Geometry);

    int16_t comboField = display::ComboFieldHeight(h);
    for (int16_t i = 0; i < t->cItems; ++i) {
        const DLGITEMTEMPLATE& it = t->items[i];
        int16_t cy = ToPixels(it.cy, u.cy, 8);
        // A drop-down list's height in the template includes its opened list.
        bool combo = it.lpszClass && std::strcmp(it.lpszClass, "combobox") == 0;
        // The height is only ever reduced: 60 units at base 13 are 98 pixels, and a field height
        // of 24 makes them 24.
        if (combo && comboField > 0 && comboField < cy) cy = comboField;
        HWND c = CreateWindow(it.lpszClass, it.lpszText ? it.lpszText : "", it.style | WS_CHILD | WS_VISIBLE,
                              ToPixels(it.x, u.cx, 4), ToPixels(it.y, u.cy, 8), ToPixels(it.cx, u.cx, 4), cy, h,
                              static_cast<HMENU>(it.id), hInst, nullptr);
        // One control that cannot be created gives up the whole dialog.
        if (!c) {
            Modal().erase(h);
            DestroyWindow(h);
            return 0;
        }
    }
    w = WindowFromHandle(h);
    if (!w) return 0;
    HWND first = NextTabStop(*w, 0, false);
    LRESULT r = SendMessage(h, WM_INITDIALOG, first, 0);
    if (!IsWindow(h)) return 0;
    // A nonzero answer to WM_INITDIALOG accepts the proposed control; 0 leaves the focus as the
    // procedure set it. The procedure may also have destroyed that control.
    if (r && IsWindow(first)) SetFocus(first);
    return h;
}

}  // namespace

bool IsModal(HWND h) { return Modal().count(h) != 0; }

LRESULT DefDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = WindowFromHandle(h);
    if (!w) return 0;
    if (DLGPROC proc = w->dlgProc) {
        BOOL r = proc(h, msg, wp, lp);
        // The result of WM_INITDIALOG is passed on even when it is 0, because CreateFromTemplate
        // decides the focus by it.
        if (r || msg == WM_INITDIALOG) return r;
        // The procedure may have destroyed the window, and w must not be used after that.
        if (!IsWindow(h)) return 0;
    }
    switch (msg) {
    case WM_CLOSE:
        // Closing a dialog is its Cancel.
        PostMessage(h, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), MAKELPARAM(GetDlgItem(h, IDCANCEL), BN_CLICKED));
        // Returning here keeps WM_CLOSE from DefWindowProc, which would destroy the window without
        // asking the dialog procedure.
        return 0;
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

bool HandleKey(HWND target, UINT vk, bool shift, bool alt, char ch) {
    HWND top = TopLevelOf(target);
    Window* dlg = WindowFromHandle(top);
    // A dialog that is disabled, as while it owns another modal dialog, takes no keys.
    if (!dlg || !IsModal(top) || !dlg->enabled) return false;
    HWND focus = target != top ? target : 0;
    Window* f = WindowFromHandle(focus);
    auto kind = f ? controls::KindOf(*f) : controls::Kind::Other;
    // Without a focused control the dialog counts as a button, so plain letters work as mnemonics.
    bool button = kind == controls::Kind::PushButton || kind == controls::Kind::CheckBox || !f;
    switch (vk) {
    case VK_TAB:
        if (alt) return false;
        if (HWND next = NextTabStop(*dlg, focus, shift)) SetFocus(next);
        return true;
    case VK_ESCAPE: Command(top, IDCANCEL); return true;
    case VK_RETURN: Command(top, EnterCommand(*dlg, focus)); return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        // Lists, drop-downs and fields use the arrows themselves.
        if (!button || alt) return false;
        if (focus)
            if (HWND next = NextInGroup(*dlg, focus, vk == VK_LEFT || vk == VK_UP)) SetFocus(next);
        return true;
    default: break;
    }
    if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
    // A plain letter is a mnemonic only where it cannot be typed.
    if (!alt && !button) return false;
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // With Alt the key counts as handled even when no control has the letter.
    return DoMnemonic(*dlg, focus, letter) || alt;
}

}  // namespace w16::dialog

using namespace w16;

HWND CreateDialog(HINSTANCE hInst, UINT idTemplate, HWND hWndOwner, DLGPROC lpDialogFunc) {
    HWND h = dialog::CreateFromTemplate(hInst, idTemplate, hWndOwner, lpDialogFunc, false);
    Window* w = WindowFromHandle(h);
    // WM_INITDIALOG may already have called EndDialog, and an ended dialog must not appear.
    if (w && (w->dlgTemplate->style & WS_VISIBLE) && !w->dialogEnded) ShowWindow(h, SW_SHOWNORMAL);
    return h;
}

// Returns the value given to EndDialog, -1 when the dialog could not be made or was destroyed
// during its loop, and 0 when WM_QUIT broke the loop before EndDialog.
int16_t DialogBox(HINSTANCE hInst, UINT idTemplate, HWND hWndOwner, DLGPROC lpDialogFunc) {
    if (!FindDialogTemplate(hInst, idTemplate)) return -1;
    // The owner takes no input while its dialog runs.
    HWND owner = IsWindow(hWndOwner) ? TopLevelOf(hWndOwner) : 0;
    // An owner that was already disabled, for instance by an outer dialog, must stay so
    // afterwards.
    bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    HWND focusBefore = GetFocus();
    HWND h = dialog::CreateFromTemplate(hInst, idTemplate, owner, lpDialogFunc, true);
    int16_t result = -1;
    if (h) {
        Window* w = WindowFromHandle(h);
        if (!w->dialogEnded) ShowWindow(h, SW_SHOWNORMAL);
        // The same loop as the program's: timers, paints and the journal go
        // on while the dialog is up.
        MSG m;
        // The window is looked up again each round, since a dispatched message may have destroyed
        // it.
        while ((w = WindowFromHandle(h)) && !w->dialogEnded) {
            if (!GetMessage(&m, 0, 0, 0)) {
                // The quit message has been consumed here, so it is posted again for the loop
                // outside.
                PostQuitMessage(static_cast<int16_t>(m.wParam));
                break;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if ((w = WindowFromHandle(h))) {
            result = w->dialogEnded ? w->dialogResult : 0;
            ShowWindow(h, SW_HIDE);
        }
    }
    // The owner is enabled before the focus goes back, as focusBefore may lie inside it.
    if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (h) {
        DestroyWindow(h);
        dialog::Modal().erase(h);
    }
    if (IsWindow(focusBefore)) SetFocus(focusBefore);
    return result;
}

// Only marks the dialog as ended, so the caller can go on using the window. DialogBox destroys a
// modal one later; a modeless one is hidden and still exists.
BOOL EndDialog(HWND hDlg, int16_t nResult) {
    Window* w = WindowFromHandle(hDlg);
    if (!w || !w->isDialog) return FALSE;
    w->dialogEnded = true;
    w->dialogResult = nResult;
    if (dialog::IsModal(hDlg))
        PostMessage(hDlg, WM_NULL, 0, 0);  // wakes the dialog's loop
    else
        ShowWindow(hDlg, SW_HIDE);
    return TRUE;
}

// Looks at direct children only, and the first one wins when an id occurs twice.
HWND GetDlgItem(HWND hDlg, int16_t nIDDlgItem) {
    Window* w = WindowFromHandle(hDlg);
    if (!w) return 0;
    for (HWND c : w->children)
        if (Window* cw = WindowFromHandle(c); cw && cw->id == nIDDlgItem) return c;
    return 0;
}

LRESULT SendDlgItemMessage(HWND hDlg, int16_t nIDDlgItem, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

int16_t GetDlgItemText(HWND hDlg, int16_t nIDDlgItem, char* lpString, int16_t nMaxCount) {
    // Emptied first, so the buffer holds a valid string even when the control does not exist.
    if (lpString && nMaxCount > 0) lpString[0] = '\0';
    return GetWindowText(GetDlgItem(hDlg, nIDDlgItem), lpString, nMaxCount);
}

void SetDlgItemText(HWND hDlg, int16_t nIDDlgItem, LPCSTR lpString) {
    if (HWND c = GetDlgItem(hDlg, nIDDlgItem)) SetWindowText(c, lpString);
}

BOOL CheckDlgButton(HWND hDlg, int16_t nIDButton, UINT uCheck) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    if (!c) return FALSE;
    // Any nonzero uCheck is sent as 1.
    SendMessage(c, BM_SETCHECK, uCheck ? 1 : 0, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int16_t nIDButton) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}
