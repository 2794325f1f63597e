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

#include "bind_keysym.h"
#include "w16/keyboard.h"
#include "xtest_device.h"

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
// Up to eight characters a key: the four of plain, Shift, AltGr and
// Shift+AltGr, and the same four again with a level-five shift, for a
// layout that lacks more than four levels of the spare keycodes hold.
constexpr int kBindLevels = 8;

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

XkbDescPtr GetMap(Display* dpy) {
    return XkbGetMap(dpy,
                     XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask |
                         XkbModifierMapMask | XkbVirtualModMapMask | XkbVirtualModsMask,
                     XkbUseCoreKbd);
}

// The index of the virtual modifier LevelFive; -1 when the keymap has none.
int LevelFiveIndex(Display* dpy, XkbDescPtr xkb) {
    Atom a = XInternAtom(dpy, "LevelFive", True);
    if (!a || XkbGetNames(dpy, XkbVirtualModNamesMask, xkb) != Success || !xkb->names) return -1;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (xkb->names->vmods[i] == a) return i;
    return -1;
}

// A key of ours whose only symbol is the level-five shift: it also carries
// a modifier, an action and a virtual modifier, which go with it.
bool IsLevelFiveBinding(const Binding& b) {
    if (b.syms[0] != XKB_KEY_ISO_Level5_Shift) return false;
    for (size_t l = 1; l < b.syms.size(); ++l)
        if (b.syms[l] != NoSymbol) return false;
    return true;
}

// Marks one key's actions, explicit components, modifier and virtual
// modifier map entries as changed.
void ChangeKeyExtras(XkbMapChangesRec& changes, int kc) {
    auto kcode = static_cast<KeyCode>(kc);
    changes.changed |= XkbKeyActionsMask | XkbExplicitComponentsMask | XkbModifierMapMask | XkbVirtualModMapMask;
    changes.first_key_act = changes.first_key_explicit = changes.first_modmap_key = changes.first_vmodmap_key = kcode;
    changes.num_key_acts = changes.num_key_explicit = changes.num_modmap_keys = changes.num_vmodmap_keys = 1;
}

// Takes the symbols off the keys whose symbols are still the ones bound.
void Unbind(Display* dpy, const std::vector<Binding>& bindings) {
    if (bindings.empty()) return;
    XkbDescPtr xkb = GetMap(dpy);
    if (!xkb) return;
    XkbMapChangesRec changes{};
    int first = 256, last = 0;
    int levelFiveKey = 0;
    unsigned levelFiveMods = 0;
    for (const Binding& b : bindings) {
        if (b.keycode < xkb->min_key_code || b.keycode > xkb->max_key_code) continue;
        if (SymsOf(xkb, b.keycode) != b.syms) continue;  // somebody else's now
        int kc = static_cast<int>(b.keycode);
        if (IsLevelFiveBinding(b) && xkb->map->modmap && xkb->server && xkb->server->vmodmap &&
            xkb->server->c_explicit && xkb->server->key_acts) {
            // Only one of ours ever carries the modifier; what we gave it
            // goes, and the keymap had nothing there before.
            levelFiveKey = kc;
            levelFiveMods = xkb->map->modmap[kc];
            xkb->map->modmap[kc] = 0;
            xkb->server->vmodmap[kc] = 0;
            xkb->server->c_explicit[kc] = 0;
            XkbResizeKeyActions(xkb, kc, 0);
            xkb->server->key_acts[kc] = 0;
        }
        int none[XkbNumKbdGroups] = {};
        if (XkbChangeTypesOfKey(xkb, kc, 0, XkbGroup1Mask, none, &changes) != Success) continue;
        first = std::min(first, kc);
        last = std::max(last, kc);
    }
    if (first <= last) {
        changes.changed |= XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(first);
        changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
        if (levelFiveKey) {
            ChangeKeyExtras(changes, levelFiveKey);
            // LevelFive meant nothing before we gave it our modifier.
            int lv5 = LevelFiveIndex(dpy, xkb);
            if (lv5 >= 0 && levelFiveMods && xkb->server->vmods[lv5] == levelFiveMods) {
                xkb->server->vmods[lv5] = 0;
                changes.changed |= XkbVirtualModsMask;
                changes.vmods = static_cast<unsigned short>(1u << lv5);
            }
        }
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

// A real modifier no key of the keymap sets and no virtual modifier
// stands for, Mod3 first (the one keymaps leave free); 0 when all are
// taken.
unsigned FreeModifier(XkbDescPtr xkb) {
    for (unsigned mod : {Mod3Mask, Mod5Mask, Mod4Mask, Mod2Mask, Mod1Mask}) {
        bool used = false;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && !used; ++kc) used = xkb->map->modmap[kc] & mod;
        for (int i = 0; i < XkbNumVirtualMods && !used; ++i) used = xkb->server->vmods[i] & mod;
        if (!used) return mod;
    }
    return 0;
}

// Gives missing characters keycodes without symbols: up to four a key
// (plain, Shift, AltGr, Shift+AltGr) where the keymap has a third-level
// shift, else two.  When that is too few, one of the keycodes becomes a
// level-five shift on a modifier nobody uses, and the others hold eight
// characters each (the four again with it held).  Returns whether the
// keymap was changed.
bool Bind(Conn& c, const KeyLayout& layout, const std::u32string& missing) {
    XkbDescPtr xkb = GetMap(c.dpy);
    if (!xkb) return false;
    if (!xkb->map || !xkb->map->modmap || !xkb->server || !xkb->server->vmodmap || !xkb->server->c_explicit) {
        XkbFreeKeyboard(xkb, 0, True);
        return false;
    }
    int type = layout.KeycodeForVk(VK_RMENU) != 0 ? TypeIndex(c.dpy, xkb, "FOUR_LEVEL") : -1;
    int width = 4;
    if (type < 0) {
        type = XkbTwoLevelIndex;
        width = 2;
    }
    std::vector<int> spare;
    for (int kc = std::max(8, static_cast<int>(xkb->min_key_code)); kc <= xkb->max_key_code; ++kc)
        if (XkbKeyNumGroups(xkb, kc) == 0) spare.push_back(kc);
    // Level five: the keymap must have the eight-level type and LevelFive
    // with nothing behind it yet, and a real modifier must be free.
    int levelFiveKey = 0;
    unsigned levelFiveMod = 0;
    int lv5 = -1;
    if (width == 4 && missing.size() > spare.size() * 4 && spare.size() >= 2) {
        int eight = TypeIndex(c.dpy, xkb, "EIGHT_LEVEL");
        lv5 = LevelFiveIndex(c.dpy, xkb);
        levelFiveMod = FreeModifier(xkb);
        // The shift key must have had nothing at all, so that taking back
        // what we give it restores it exactly.
        auto bare = std::find_if(spare.rbegin(), spare.rend(), [xkb](int kc) {
            return !xkb->map->modmap[kc] && !xkb->server->vmodmap[kc] && !xkb->server->c_explicit[kc] &&
                   !XkbKeyHasActions(xkb, kc);
        });
        if (eight >= 0 && lv5 >= 0 && xkb->server->vmods[lv5] == 0 && levelFiveMod && bare != spare.rend()) {
            type = eight;
            width = 8;
            levelFiveKey = *bare;
            spare.erase(std::next(bare).base());
        }
    }
    std::u32string order = missing;
    std::stable_sort(order.begin(), order.end(), [](char32_t a, char32_t b) { return Priority(a) < Priority(b); });
    // The first four levels of every key before any level five: they need
    // no extra key held, so the characters that come first are typed as
    // any other.
    std::vector<std::array<KeySym, kBindLevels>> syms(spare.size());
    size_t next = 0;
    int perHalf = std::min(width, 4);
    for (int half = 0; half < width / perHalf; ++half)
        for (auto& key : syms)
            for (int l = 0; l < perHalf; ++l)
                if (next < order.size()) key[static_cast<size_t>(half * 4 + l)] = BindKeysym(order[next++]);
    XkbMapChangesRec changes{};
    int first = 256, last = 0;
    for (size_t i = 0; i < spare.size() && syms[i][0] != NoSymbol; ++i) {
        int kc = spare[i];
        int types[XkbNumKbdGroups] = {type};
        if (XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &changes) != Success) continue;
        KeySym* out = XkbResizeKeySyms(xkb, kc, width);
        if (!out) continue;
        Binding b{static_cast<uint32_t>(kc), {}};
        for (int l = 0; l < width; ++l) out[l] = b.syms[static_cast<size_t>(l)] = syms[i][static_cast<size_t>(l)];
        c.bound.push_back(b);
        first = std::min(first, kc);
        last = std::max(last, kc);
    }
    XkbMapChangesRec extras{};
    if (levelFiveKey && first <= last && next > spare.size() * 4) {
        int kc = levelFiveKey;
        int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
        KeySym* out = nullptr;
        XkbAction* act = nullptr;
        if (XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &changes) == Success &&
            (out = XkbResizeKeySyms(xkb, kc, 1)) != nullptr && (act = XkbResizeKeyActions(xkb, kc, 1)) != nullptr) {
            out[0] = XKB_KEY_ISO_Level5_Shift;
            // The action names the real modifier itself and the key says
            // it is LevelFive's, so clients that read either agree.
            *act = XkbAction{};
            act->mods.type = XkbSA_SetMods;
            act->mods.flags = XkbSA_ClearLocks;
            act->mods.mask = act->mods.real_mods = static_cast<unsigned char>(levelFiveMod);
            xkb->map->modmap[kc] = static_cast<unsigned char>(levelFiveMod);
            xkb->server->vmodmap[kc] = static_cast<unsigned short>(1u << lv5);
            xkb->server->c_explicit[kc] = XkbExplicitInterpretMask | XkbExplicitVModMapMask;
            xkb->server->vmods[lv5] = static_cast<unsigned char>(levelFiveMod);
            ChangeKeyExtras(extras, kc);
            extras.changed |= XkbVirtualModsMask;
            extras.vmods = static_cast<unsigned short>(1u << lv5);
            Binding b{static_cast<uint32_t>(kc), {}};
            b.syms[0] = XKB_KEY_ISO_Level5_Shift;
            c.bound.push_back(b);
            first = std::min(first, kc);
            last = std::max(last, kc);
        }
    }
    bool changed = first <= last;
    if (changed) {
        changes.changed |= XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(first);
        changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
        XkbChangeMap(c.dpy, xkb, &changes);
        // The server checks a key's actions against its symbols as it has
        // them before the request for part of the keycodes: the actions
        // follow once the symbols are in.
        if (extras.changed) XkbChangeMap(c.dpy, xkb, &extras);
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
    // first read, or its keys would pass for the layout's own; so do the
    // keys it left down, unless another Tolvan runs that may hold them.
    if (MayBind(c)) ReleaseXTestKeys(dpy, [](unsigned) { return true; });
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
