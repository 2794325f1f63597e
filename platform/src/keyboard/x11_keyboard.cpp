// The keymap of the keyboard XTEST types through.
//
// X applications read a key event with the keymap of the device that sent it;
// for our fake events that is the server's "Virtual core XTEST keyboard",
// which the server keeps equal to the core keyboard's when the desktop sets
// a layout.  Looking keys up in that very keymap, and re-reading it whenever
// the server says it changed, is what keeps a character and the key sent for
// it in step.
#include "x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "w16/keyboard.h"

namespace w16::x11 {
namespace {

constexpr const char* kXTestKeyboard = "Virtual core XTEST keyboard";
// X input device ids are one byte; the server hands them out from 2 upwards.
constexpr int kMaxDeviceId = 127;

// Characters the layout lacks are given keycodes that carry no symbols in
// the keymap, once per keymap: every client reads the change as it reads a
// layout switch, long before the first such key is typed.  (Binding a
// keycode per key and taking it back races the clients, which look keys up
// when they get to the event, by then with the next binding.)  The keycodes
// are listed in a property of the root window, so a Tolvan that was killed
// before it could take them back leaves a note for the next one; a
// selection held by the Tolvan that bound them tells a leftover from the
// bindings of one still running.
constexpr const char* kBoundProperty = "_TOLVAN_BOUND_KEYS";
constexpr const char* kOwnerSelection = "_TOLVAN_BOUND_KEYS_OWNER";
constexpr int kBindLevels = 4;

struct Binding {
    uint32_t keycode;
    std::array<KeySym, kBindLevels> syms;
};

struct Conn {
    Display* dpy = nullptr;
    bool tried = false;
    const char* why = nullptr;
    int xkbEventBase = 0;
    bool xtest = false;
    int32_t device = -1;  // XKB id of the XTEST keyboard, else the core one
    xkb_context* ctx = nullptr;
    std::unique_ptr<KeyLayout> layout;
    uint32_t group = 0;
    uint32_t lockedMods = 0;  // core modifier bits, as the server locks them
    bool stale = true;
    Atom boundProperty = 0;
    Atom ownerSelection = 0;
    Window owner = 0;         // our window that holds the selection
    std::vector<Binding> bound;
    std::u32string lastMissing;  // what the last binding was made for
};

Conn& C() {
    static Conn c;
    return c;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// XKB reports every input device's name; asking for ids that are no device
// or no keyboard only raises errors, which are swallowed here.
int32_t FindXTestKeyboard(Display* dpy) {
    XSync(dpy, False);
    auto previous = XSetErrorHandler(IgnoreErrors);
    int32_t found = -1;
    for (int id = 2; id <= kMaxDeviceId && found < 0; ++id) {
        XkbDeviceInfoPtr info = XkbGetDeviceInfo(dpy, 0, static_cast<unsigned>(id), 0, 0);
        if (!info) continue;
        if (info->name && std::strcmp(info->name, kXTestKeyboard) == 0) found = id;
        XkbFreeDeviceInfo(info, XkbXI_AllDeviceFeaturesMask, True);
    }
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return found;
}

// What the keymap has on keycode, at most kBindLevels symbols of group 1;
// all NoSymbol for a key without symbols.
std::array<KeySym, kBindLevels> SymsOf(XkbDescPtr xkb, uint32_t kc) {
    std::array<KeySym, kBindLevels> out{};
    if (XkbKeyNumGroups(xkb, kc) == 0) return out;
    int width = XkbKeyGroupWidth(xkb, kc, 0);
    for (int l = 0; l < width && l < kBindLevels; ++l) out[static_cast<size_t>(l)] = XkbKeySymEntry(xkb, kc, l, 0);
    return out;
}

XkbDescPtr GetMap(Display* dpy) { return XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd); }

// Takes the symbols off the keys whose symbols are still the ones bound.
void Unbind(Display* dpy, const std::vector<Binding>& bindings) {
    if (bindings.empty()) return;
    XkbDescPtr xkb = GetMap(dpy);
    if (!xkb) return;
    XkbMapChangesRec changes{};
    int first = 256, last = 0;
    for (const Binding& b : bindings) {
        if (b.keycode < xkb->min_key_code || b.keycode > xkb->max_key_code) continue;
        if (SymsOf(xkb, b.keycode) != b.syms) continue;  // somebody else's now
        int none[XkbNumKbdGroups] = {};
        if (XkbChangeTypesOfKey(xkb, static_cast<int>(b.keycode), 0, XkbGroup1Mask, none, &changes) != Success) continue;
        first = std::min(first, static_cast<int>(b.keycode));
        last = std::max(last, static_cast<int>(b.keycode));
    }
    if (first <= last) {
        changes.changed |= XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(first);
        changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
        XkbChangeMap(dpy, xkb, &changes);
    }
    XkbFreeKeyboard(xkb, 0, True);
    XSync(dpy, False);
}

std::vector<Binding> ReadNote(Conn& c) {
    std::vector<Binding> out;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c.dpy, DefaultRootWindow(c.dpy), c.boundProperty, 0, 4096, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) != Success)
        return out;
    if (type == XA_CARDINAL && format == 32 && data) {
        auto* v = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i + kBindLevels < n; i += kBindLevels + 1) {
            Binding b{static_cast<uint32_t>(v[i]), {}};
            for (int l = 0; l < kBindLevels; ++l) b.syms[static_cast<size_t>(l)] = v[i + 1 + static_cast<unsigned long>(l)];
            out.push_back(b);
        }
    }
    if (data) XFree(data);
    return out;
}

void WriteNote(Conn& c) {
    Window root = DefaultRootWindow(c.dpy);
    if (c.bound.empty()) {
        XDeleteProperty(c.dpy, root, c.boundProperty);
        return;
    }
    std::vector<long> v;
    for (const Binding& b : c.bound) {
        v.push_back(static_cast<long>(b.keycode));
        for (KeySym s : b.syms) v.push_back(static_cast<long>(s));
    }
    XChangeProperty(c.dpy, root, c.boundProperty, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(v.data()), static_cast<int>(v.size()));
}

// Whether the bindings are ours to make: nobody else running holds the
// selection.  Bindings a Tolvan left that nobody holds any more are taken
// back first.
bool MayBind(Conn& c) {
    if (!c.owner) return false;
    Window holder = XGetSelectionOwner(c.dpy, c.ownerSelection);
    if (holder == c.owner) return true;
    if (holder != 0) return false;
    std::vector<Binding> left = ReadNote(c);
    XSetSelectionOwner(c.dpy, c.ownerSelection, c.owner, CurrentTime);
    if (XGetSelectionOwner(c.dpy, c.ownerSelection) != c.owner) return false;
    Unbind(c.dpy, left);
    XDeleteProperty(c.dpy, DefaultRootWindow(c.dpy), c.boundProperty);
    return true;
}

// The printable Windows-1252 characters that layout has no key for.
std::u32string Missing(const KeyLayout& layout) {
    std::u32string out;
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        char32_t u = Cp1252ToUnicode(static_cast<BYTE>(ch));
        if (u == 0 || u == 0x7F) continue;
        if (layout.Scan(static_cast<BYTE>(ch)) == 0xFFFF) out.push_back(u);
    }
    return out;
}

int TypeIndex(Display* dpy, XkbDescPtr xkb, const char* name) {
    Atom a = XInternAtom(dpy, name, True);
    if (!a || !xkb->map || XkbGetNames(dpy, XkbKeyTypeNamesMask, xkb) != Success) return -1;
    for (int i = 0; i < xkb->map->num_types; ++i)
        if (xkb->map->types[i].name == a) return i;
    return -1;
}

// Which characters get a key first when there are fewer spare keycodes
// than characters: letters, then the other characters from 0xA0 on, then
// the euro sign and the rest of 0x80 to 0x9F.
int Priority(char32_t u) {
    if (u >= 0xC0 && u <= 0xFF && u != 0xD7 && u != 0xF7) return 0;
    if (u == 0x20AC) return 1;
    if (u >= 0xA0 && u <= 0xFF) return 2;
    return 3;
}

// Gives missing characters keycodes without symbols: up to four a key
// (plain, Shift, AltGr, Shift+AltGr) where the keymap has a third-level
// shift, else two.  Returns whether the keymap was changed.
bool Bind(Conn& c, const KeyLayout& layout, const std::u32string& missing) {
    XkbDescPtr xkb = GetMap(c.dpy);
    if (!xkb) return false;
    int type = layout.KeycodeForVk(VK_RMENU) != 0 ? TypeIndex(c.dpy, xkb, "FOUR_LEVEL") : -1;
    int width = 4;
    if (type < 0) {
        type = XkbTwoLevelIndex;
        width = 2;
    }
    std::u32string order = missing;
    std::stable_sort(order.begin(), order.end(), [](char32_t a, char32_t b) { return Priority(a) < Priority(b); });
    XkbMapChangesRec changes{};
    int first = 256, last = 0;
    size_t next = 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && next < order.size(); ++kc) {
        if (kc < 8 || XkbKeyNumGroups(xkb, kc) != 0) continue;
        int types[XkbNumKbdGroups] = {type};
        if (XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &changes) != Success) continue;
        KeySym* syms = XkbResizeKeySyms(xkb, kc, width);
        if (!syms) continue;
        Binding b{static_cast<uint32_t>(kc), {}};
        for (int l = 0; l < width; ++l) {
            KeySym s = next < order.size() ? xkb_utf32_to_keysym(order[next++]) : 0;
            syms[l] = s;
            b.syms[static_cast<size_t>(l)] = s;
        }
        c.bound.push_back(b);
        first = std::min(first, kc);
        last = std::max(last, kc);
    }
    bool changed = first <= last;
    if (changed) {
        changes.changed |= XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(first);
        changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
        XkbChangeMap(c.dpy, xkb, &changes);
        WriteNote(c);
    }
    XkbFreeKeyboard(xkb, 0, True);
    XSync(c.dpy, False);
    return changed;
}

// The bindings that are still as made; the rest a new keymap replaced.
void ForgetReplaced(Conn& c) {
    if (c.bound.empty()) return;
    XkbDescPtr xkb = GetMap(c.dpy);
    if (!xkb) return;
    std::vector<Binding> kept;
    for (const Binding& b : c.bound)
        if (b.keycode >= xkb->min_key_code && b.keycode <= xkb->max_key_code && SymsOf(xkb, b.keycode) == b.syms)
            kept.push_back(b);
    XkbFreeKeyboard(xkb, 0, True);
    if (kept.size() != c.bound.size()) {
        c.bound = std::move(kept);
        WriteNote(c);
    }
}

std::vector<uint32_t> BoundKeycodes(const Conn& c) {
    std::vector<uint32_t> out;
    for (const Binding& b : c.bound) out.push_back(b.keycode);
    return out;
}

bool Open(Conn& c) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        c.why = "DISPLAY is not set, so there is no X server to type into.";
        return false;
    }
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0, errorBase = 0;
    Display* dpy = XkbOpenDisplay(nullptr, &c.xkbEventBase, &errorBase, &major, &minor, &reason);
    if (!dpy) {
        c.why = reason == XkbOD_ConnectionRefused ? "The X server named by DISPLAY cannot be reached."
                                                  : "The X server does not offer the XKEYBOARD extension.";
        return false;
    }
    xcb_connection_t* xcb = XGetXCBConnection(dpy);
    uint16_t xmaj = 0, xmin = 0;
    uint8_t ev = 0, err = 0;
    if (!xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &xmaj, &xmin, &ev, &err)) {
        XCloseDisplay(dpy);
        c.why = "The X server's XKEYBOARD extension is too old.";
        return false;
    }
    int evBase = 0, tMaj = 0, tMin = 0;
    c.xtest = XTestQueryExtension(dpy, &evBase, &errorBase, &tMaj, &tMin);
    c.device = FindXTestKeyboard(dpy);
    if (c.device < 0) c.device = xkb_x11_get_core_keyboard_device_id(xcb);
    c.ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (c.device < 0 || !c.ctx) {
        if (c.ctx) xkb_context_unref(c.ctx);
        c.ctx = nullptr;
        XCloseDisplay(dpy);
        c.why = "The X server reports no keyboard.";
        return false;
    }
    xkb_context_set_log_level(c.ctx, XKB_LOG_LEVEL_CRITICAL);

    constexpr unsigned kMapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, kMapEvents, kMapEvents);
    if (c.device != xkb_x11_get_core_keyboard_device_id(xcb))
        XkbSelectEvents(dpy, static_cast<unsigned>(c.device), kMapEvents, kMapEvents);
    // Applications see the core keyboard's group and locks: a layout switch
    // there changes which key types what, Caps Lock or Num Lock the level
    // a key comes out at.
    constexpr unsigned kStateDetails = XkbGroupStateMask | XkbModifierLockMask;
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, kStateDetails, kStateDetails);
    XkbStateRec st{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &st) == Success) {
        c.group = st.group;
        c.lockedMods = st.locked_mods;
    }
    c.dpy = dpy;
    c.boundProperty = XInternAtom(dpy, kBoundProperty, False);
    c.ownerSelection = XInternAtom(dpy, kOwnerSelection, False);
    c.owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
    // What a Tolvan that was killed left bound goes before the keymap is
    // first read, or its keys would pass for the layout's own.
    MayBind(c);
    // Bindings must not outlive us, however the program ends.
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        std::atexit(Close);
    }
    return true;
}

// Reads what the server has sent without waiting for more.
// fresh: also what is still in the socket, which flushes our own requests
// first; otherwise only what has been read already, which costs nothing.
void DrainEvents(Conn& c, bool fresh) {
    while (XEventsQueued(c.dpy, fresh ? QueuedAfterFlush : QueuedAlready) > 0) {
        XEvent ev;
        XNextEvent(c.dpy, &ev);
        if (ev.type == MappingNotify) {
            c.stale = true;
            continue;
        }
        if (ev.type != c.xkbEventBase) continue;
        const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(ev);
        switch (xkb.any.xkb_type) {
            case XkbNewKeyboardNotify:
            case XkbMapNotify:
                c.stale = true;
                break;
            case XkbStateNotify:
                if (xkb.state.changed & XkbModifierLockMask) c.lockedMods = xkb.state.locked_mods;
                if ((xkb.state.changed & XkbGroupStateMask) && static_cast<uint32_t>(xkb.state.group) != c.group) {
                    c.group = static_cast<uint32_t>(xkb.state.group);
                    c.stale = true;
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace

Display* OpenConnection() { return C().dpy; }

Display* Connection(const char** why) {
    Conn& c = C();
    if (!c.tried) {
        c.tried = true;
        Open(c);
    }
    if (why) *why = c.why;
    return c.dpy;
}

bool HasXTest() { return Connection() && C().xtest; }

const KeyLayout* Layout(bool fresh) {
    Conn& c = C();
    if (!Connection()) return nullptr;
    if (!fresh && c.layout) return c.layout.get();
    DrainEvents(c, fresh);
    if (c.stale || !c.layout) {
        auto read = [&c]() -> std::unique_ptr<KeyLayout> {
            xkb_keymap* km = xkb_x11_keymap_new_from_device(c.ctx, XGetXCBConnection(c.dpy), c.device,
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (!km) return nullptr;
            ForgetReplaced(c);
            auto layout = std::make_unique<KeyLayout>(km, c.group, BoundKeycodes(c));
            xkb_keymap_unref(km);
            return layout;
        };
        // A keymap that cannot be read now leaves the last good one in use.
        if (auto layout = read()) {
            c.stale = false;
            std::u32string missing = Missing(*layout);
            // Once per keymap: what could not be bound last time will not
            // fit now either.
            if (!missing.empty() && missing != c.lastMissing && MayBind(c)) {
                c.lastMissing = missing;
                if (Bind(c, *layout, missing)) {
                    if (auto rebound = read()) layout = std::move(rebound);
                    c.lastMissing = Missing(*layout);
                }
            }
            c.layout = std::move(layout);
        }
    }
    return c.layout.get();
}

uint32_t LockedMods(bool fresh) {
    Conn& c = C();
    if (!Connection()) return 0;
    if (fresh) DrainEvents(c, fresh);
    return c.lockedMods;
}

void Close() {
    Conn& c = C();
    if (c.dpy) {
        Unbind(c.dpy, c.bound);
        c.bound.clear();
        if (c.owner && XGetSelectionOwner(c.dpy, c.ownerSelection) == c.owner) {
            XDeleteProperty(c.dpy, DefaultRootWindow(c.dpy), c.boundProperty);
            XSetSelectionOwner(c.dpy, c.ownerSelection, 0, CurrentTime);
        }
        XSync(c.dpy, False);
    }
    c.layout.reset();
    if (c.ctx) xkb_context_unref(c.ctx);
    if (c.dpy) XCloseDisplay(c.dpy);
    c = Conn{};
}

}  // namespace w16::x11
