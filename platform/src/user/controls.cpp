// The standard controls: push buttons and check boxes, statics, edit fields,
// list boxes and drop-down lists, with the old semantics the program relies
// on.  Their state lives here; the display only shows it.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <strings.h>

#include "internal/display.h"
#include "internal/window.h"
#include "profile/profile_text.h"
#include "user/controls_internal.h"
#include "w16/user.h"

namespace w16::controls {
namespace {

constexpr UINT EN_CHANGE = 0x0300;
// The old list boxes counted their items in 16 bits.
constexpr size_t kMaxItems = 0x7FFF;
constexpr LRESULT LB_ERRSPACE = -2;
constexpr int16_t kIconSize = 32;

bool Is(const Window& w, const char* cls) { return w.cls && strcasecmp(w.cls->name.c_str(), cls) == 0; }

void Notify(HWND h, UINT code) {
    Window* w = WindowFromHandle(h);
    if (!w || !w->parent) return;
    SendFromInput(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id), MAKELPARAM(h, static_cast<WORD>(code)));
}

// Letter case as the profile code folds it, Windows-1252 letters included.
bool BeginsWith(const std::string& item, const char* prefix) {
    size_t n = std::strlen(prefix);
    return item.size() >= n && profile::CompareFolded(std::string_view(item).substr(0, n), prefix) == 0;
}

// The first item after start that begins with text, wrapping to the top, so
// start 0 tries item 0 last; start -1 (or out of range) searches from the top.
LRESULT Find(const State& s, int16_t start, const char* text) {
    if (!text) return LB_ERR;
    int n = static_cast<int>(s.items.size());
    if (start < -1 || start >= n) start = -1;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        if (BeginsWith(s.items[i], text)) return i;
    }
    return LB_ERR;
}

LRESULT CopyItem(const State& s, WPARAM index, LPARAM buffer) {
    int16_t i = static_cast<int16_t>(index);
    char* buf = reinterpret_cast<char*>(buffer);
    if (i < 0 || static_cast<size_t>(i) >= s.items.size() || !buf) return LB_ERR;
    size_t n = std::min(s.items[i].size(), kItemTextMax);
    std::memcpy(buf, s.items[i].data(), n);
    buf[n] = '\0';
    return static_cast<LRESULT>(n);
}

// Case-insensitive order; an equal item goes after those already there, so
// equal names keep the order in which they came.
size_t SortedPosition(const State& s, const char* text) {
    auto it = std::upper_bound(s.items.begin(), s.items.end(), std::string(text),
                               [](const std::string& a, const std::string& b) { return profile::CompareFolded(a, b) < 0; });
    return static_cast<size_t>(it - s.items.begin());
}

LRESULT Insert(State& s, size_t pos, const char* text) {
    if (s.items.size() >= kMaxItems) return LB_ERRSPACE;
    pos = std::min(pos, s.items.size());
    s.items.insert(s.items.begin() + static_cast<std::ptrdiff_t>(pos), text ? text : "");
    if (s.sel >= static_cast<int16_t>(pos)) ++s.sel;
    return static_cast<LRESULT>(pos);
}

LRESULT Delete(State& s, WPARAM index) {
    int16_t i = static_cast<int16_t>(index);
    if (i < 0 || static_cast<size_t>(i) >= s.items.size()) return LB_ERR;
    s.items.erase(s.items.begin() + i);
    if (s.sel == i)
        s.sel = -1;
    else if (s.sel > i)
        --s.sel;
    return static_cast<LRESULT>(s.items.size());
}

// A change the user should see.  While redrawing is off only the update
// region grows; WM_SETREDRAW TRUE and one InvalidateRect then show it once.
void Changed(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// What list boxes and drop-down lists do alike; LB_ERR and CB_ERR are both -1.
LRESULT AddItem(HWND h, State& s, bool bSorted, const char* text) {
    LRESULT r = Insert(s, bSorted ? SortedPosition(s, text ? text : "") : s.items.size(), text);
    if (r >= 0) Changed(h);
    return r;
}

LRESULT DeleteItem(HWND h, State& s, WPARAM index) {
    LRESULT r = Delete(s, index);
    if (r >= 0) Changed(h);
    return r;
}

void ResetItems(HWND h, State& s) {
    s.items.clear();
    s.sel = -1;
    Changed(h);
}

LRESULT ItemLength(const State& s, WPARAM index) {
    int16_t i = static_cast<int16_t>(index);
    if (i < 0 || static_cast<size_t>(i) >= s.items.size()) return LB_ERR;
    return static_cast<LRESULT>(s.items[i].size());
}

}  // namespace

Kind KindOf(const Window& w) {
    if (Is(w, "button")) {
        switch (w.style & 0x0F) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX: return Kind::CheckBox;
        case BS_GROUPBOX: return Kind::GroupBox;
        default: return Kind::PushButton;
        }
    }
    if (Is(w, "static")) return Kind::Static;
    if (Is(w, "edit")) return Kind::Edit;
    if (Is(w, "listbox")) return Kind::ListBox;
    if (Is(w, "combobox")) return Kind::ComboBox;
    return Kind::Other;
}

State* StateOf(Window& w) {
    if (!w.control) {
        Kind k = KindOf(w);
        if (k == Kind::Other) return nullptr;
        auto s = std::make_shared<State>();
        s->kind = k;
        s->sub = w.style & 0x0F;
        w.control = s;
    }
    return static_cast<State*>(w.control.get());
}

State* StateOf(HWND h) {
    Window* w = WindowFromHandle(h);
    return w ? StateOf(*w) : nullptr;
}

void UserClicked(HWND h) {
    Window* w = WindowFromHandle(h);
    State* s = w ? StateOf(*w) : nullptr;
    if (!s || !w->enabled) return;
    if (s->kind == Kind::CheckBox && s->sub == BS_AUTOCHECKBOX) {
        s->checked = !s->checked;
        Changed(h);
    }
    if (s->kind == Kind::PushButton || s->kind == Kind::CheckBox) Notify(h, BN_CLICKED);
}

void UserSelected(HWND h, int16_t index) {
    State* s = StateOf(h);
    if (!s || (s->kind != Kind::ListBox && s->kind != Kind::ComboBox)) return;
    if (index < 0 || static_cast<size_t>(index) >= s->items.size() || index == s->sel) return;
    s->sel = index;
    Window* w = WindowFromHandle(h);
    if (s->kind == Kind::ComboBox) {
        Changed(h);
        Notify(h, CBN_SELCHANGE);
    } else if (w->style & LBS_NOTIFY) {
        Notify(h, LBN_SELCHANGE);
    }
}

void UserClickedSelected(HWND h) {
    Window* w = WindowFromHandle(h);
    State* s = w ? StateOf(*w) : nullptr;
    if (s && s->kind == Kind::ListBox && s->sel >= 0 && (w->style & LBS_NOTIFY)) Notify(h, LBN_SELCHANGE);
}

void UserDoubleClicked(HWND h) {
    Window* w = WindowFromHandle(h);
    State* s = w ? StateOf(*w) : nullptr;
    if (s && s->kind == Kind::ListBox && (w->style & LBS_NOTIFY)) Notify(h, LBN_DBLCLK);
}

void UserEdited(HWND h, const std::string& text) {
    Window* w = WindowFromHandle(h);
    if (!w || KindOf(*w) != Kind::Edit || !w->enabled) return;
    if (w->text == text) return;
    w->text = text;
    Notify(h, EN_CHANGE);
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = WindowFromHandle(h);
    State* s = w ? StateOf(*w) : nullptr;
    if (!s) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case BM_GETCHECK: return s->kind == Kind::CheckBox && s->checked ? 1 : 0;
    case BM_SETCHECK:
        if (s->kind == Kind::CheckBox && s->checked != (wp != 0)) {
            s->checked = wp != 0;
            Changed(h);
        }
        return 0;
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = WindowFromHandle(h);
    State* s = w ? StateOf(*w) : nullptr;
    if (s && msg == WM_CREATE && s->sub == SS_ICON && w->text.size() > 1 && w->text[0] == '#') {
        // An icon static names its icon as "#<id>" in the program's resources.
        s->icon = LoadIcon(w->inst, static_cast<UINT>(std::atoi(w->text.c_str() + 1)));
        // The static takes the icon's size, as the old icon statics did.
        w->rect.right = static_cast<int16_t>(w->rect.left + kIconSize);
        w->rect.bottom = static_cast<int16_t>(w->rect.top + kIconSize);
        display::Notify(*w, display::Change::Geometry);
        return 0;
    }
    if (msg == WM_SETTEXT) {
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        Changed(h);
        return r;
    }
    return DefWindowProc(h, msg, wp, lp);
}

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Text, also of a disabled field, is the window text; the display shows it.
    return DefWindowProc(h, msg, wp, lp);
}

LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = WindowFromHandle(h);
    State* s = w ? StateOf(*w) : nullptr;
    if (!s) return DefWindowProc(h, msg, wp, lp);
    const char* text = reinterpret_cast<const char*>(lp);
    LRESULT r;
    switch (msg) {
    case LB_ADDSTRING: return AddItem(h, *s, (w->style & LBS_SORT) != 0, text);
    case LB_INSERTSTRING: {
        int16_t at = static_cast<int16_t>(wp);
        if (at > static_cast<int16_t>(s->items.size())) return LB_ERR;
        r = Insert(*s, at < 0 ? s->items.size() : static_cast<size_t>(at), text);
        if (r >= 0) Changed(h);
        return r;
    }
    case LB_DELETESTRING: return DeleteItem(h, *s, wp);
    case LB_RESETCONTENT:
        ResetItems(h, *s);
        return 0;
    case LB_SETCURSEL: {
        // From the program: no notification; an empty list stays as it is.
        if (s->items.empty()) return LB_ERR;
        int16_t i = static_cast<int16_t>(wp);
        // The display reads the selection while it is told of the change,
        // so the selection is set first.
        if (i == -1) {
            bool was = s->sel != -1;
            s->sel = -1;
            if (was) Changed(h);
            return LB_ERR;
        }
        if (i < 0 || static_cast<size_t>(i) >= s->items.size()) return LB_ERR;
        bool moved = s->sel != i;
        s->sel = i;
        if (moved) Changed(h);
        return i;
    }
    case LB_GETCURSEL: return s->sel >= 0 ? s->sel : LB_ERR;
    case LB_GETTEXT: return CopyItem(*s, wp, lp);
    case LB_GETTEXTLEN: return ItemLength(*s, wp);
    case LB_GETCOUNT: return static_cast<LRESULT>(s->items.size());
    case LB_FINDSTRING: return Find(*s, static_cast<int16_t>(wp), text);
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

LRESULT ComboBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = WindowFromHandle(h);
    State* s = w ? StateOf(*w) : nullptr;
    if (!s) return DefWindowProc(h, msg, wp, lp);
    const char* text = reinterpret_cast<const char*>(lp);
    switch (msg) {
    case CB_ADDSTRING: return AddItem(h, *s, (w->style & CBS_SORT) != 0, text);
    case CB_DELETESTRING: return DeleteItem(h, *s, wp);
    case CB_RESETCONTENT:
        ResetItems(h, *s);
        return 0;
    case CB_GETCOUNT: return static_cast<LRESULT>(s->items.size());
    case CB_GETCURSEL: return s->sel >= 0 ? s->sel : CB_ERR;
    case CB_SETCURSEL: {
        int16_t i = static_cast<int16_t>(wp);
        bool valid = i >= 0 && static_cast<size_t>(i) < s->items.size();
        int16_t now = valid ? i : -1;
        bool moved = now != s->sel;
        s->sel = now;
        if (moved) Changed(h);
        return valid ? i : CB_ERR;
    }
    case CB_GETLBTEXT: return CopyItem(*s, wp, lp);
    case CB_GETLBTEXTLEN: return ItemLength(*s, wp);
    case CB_FINDSTRING: return Find(*s, static_cast<int16_t>(wp), text);
    case WM_GETTEXT: {
        // A drop-down list's text is its selected item, or empty.
        char* buf = reinterpret_cast<char*>(lp);
        if (!buf || wp == 0) return 0;
        const std::string item = s->sel >= 0 ? s->items[s->sel] : std::string();
        size_t n = std::min<size_t>(item.size(), static_cast<size_t>(wp) - 1);
        std::memcpy(buf, item.data(), n);
        buf[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return s->sel >= 0 ? static_cast<LRESULT>(s->items[s->sel].size()) : 0;
    case WM_SETTEXT: {
        // Only a listed item can be shown: the text selects it.
        auto it = std::find_if(s->items.begin(), s->items.end(),
                               [&](const std::string& i) { return text && profile::CompareFolded(i, text) == 0; });
        if (it == s->items.end()) return CB_ERR;
        s->sel = static_cast<int16_t>(it - s->items.begin());
        Changed(h);
        return 1;
    }
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace w16::controls

namespace w16 {

void EnsureSystemClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    struct Row {
        const char* name;
        WNDPROC proc;
    };
    const Row rows[] = {
        {"button", controls::ButtonProc},     {"static", controls::StaticProc},
        {"edit", controls::EditProc},         {"listbox", controls::ListBoxProc},
        {"combobox", controls::ComboBoxProc}, {dialog::kClassName, dialog::DefDlgProc},
    };
    for (const Row& r : rows) {
        WNDCLASS wc{};
        wc.lpfnWndProc = r.proc;
        wc.lpszClassName = r.name;
        wc.cbWndExtra = std::strcmp(r.name, dialog::kClassName) == 0 ? 30 : 0;
        RegisterClass(&wc);
    }
}

}  // namespace w16
