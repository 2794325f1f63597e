// Characters the layout lacks are given keycodes that carry no symbols in
// the keymap, once per keymap: every client reads the change as it reads a
// layout switch, long before the first such key is typed.  (Binding a
// keycode per key and taking it back races the clients, which look keys up
// when they get to the event, by then with the next binding.)  The keycodes
// are listed in a property of the root window, so a Tolvan that was killed
// before it could take them back leaves a note for the next one; a
// selection held by the Tolvan that bound them tells a leftover from the
// bindings of one still running.
//
// Every XKB write here names the core keyboard.  The keys go out through
// the XTEST keyboard, which has a keymap of its own; the server copies the
// core keyboard's keymap to it (as it does for every device attached to the
// core one), which is how our bindings reach the keys we send.
#include "x11_spare_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <string>

#include "bind_keysym.h"
#include "w16/keyboard.h"
#include "xtest_device.h"

namespace w16::x11 {
namespace {

constexpr const char* kBoundProperty = "_TOLVAN_BOUND_KEYS";
constexpr const char* kOwnerSelection = "_TOLVAN_BOUND_KEYS_OWNER";
// On the window of every Tolvan on the display, maker of the bindings or
// not: who may be typing with them.
constexpr const char* kTypistProperty = "_TOLVAN_BOUND_KEYS_TYPIST";
// Up to eight characters a key: the four of plain, Shift, AltGr and
// Shift+AltGr, and the same four again with a level-five shift, for a
// layout that lacks more than four levels of the spare keycodes hold.
constexpr int kBindLevels = 8;

using Syms = std::array<KeySym, kBindLevels>;

struct Binding {
    uint32_t keycode;
    Syms syms;
};

// What the keymap has on keycode, at most kBindLevels symbols of group 1;
// all NoSymbol for a key without symbols.
Syms SymsOf(XkbDescPtr xkb, uint32_t kc) {
    Syms out{};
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

// The index of a virtual modifier by name; -1 when the keymap has none.
int VirtualModIndex(Display* dpy, XkbDescPtr xkb, const char* name) {
    Atom a = XInternAtom(dpy, name, True);
    if (!a || XkbGetNames(dpy, XkbVirtualModNamesMask, xkb) != Success || !xkb->names) return -1;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (xkb->names->vmods[i] == a) return i;
    return -1;
}

int TypeIndex(Display* dpy, XkbDescPtr xkb, const char* name) {
    Atom a = XInternAtom(dpy, name, True);
    if (!a || !xkb->map || XkbGetNames(dpy, XkbKeyTypeNamesMask, xkb) != Success) return -1;
    for (int i = 0; i < xkb->map->num_types; ++i)
        if (xkb->map->types[i].name == a) return i;
    return -1;
}

// A key whose only symbol is the level-five shift, as Tolvans before this
// one bound it for upper levels: it also carries a modifier, an action and a
// virtual modifier, which go with it when what such a run left is taken
// back.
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

// The keycodes first..last as the changed symbols.
void ChangeSyms(XkbMapChangesRec& changes, int first, int last) {
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(first);
    changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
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
            // Only one such key ever carries the modifier; what it was given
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
        ChangeSyms(changes, first, last);
        if (levelFiveKey) {
            ChangeKeyExtras(changes, levelFiveKey);
            // LevelFive meant nothing before that run gave it its modifier.
            int lv5 = VirtualModIndex(dpy, xkb, "LevelFive");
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

// Which characters get a key first when there are fewer spare keycodes
// than characters: letters, then the other characters from 0xA0 on, then
// the euro sign and the rest of 0x80 to 0x9F.
int Priority(char32_t u) {
    if (u >= 0xC0 && u <= 0xFF && u != 0xD7 && u != 0xF7) return 0;
    if (u == 0x20AC) return 1;
    if (u >= 0xA0 && u <= 0xFF) return 2;
    return 3;
}

// Which keycodes get which symbols.
struct Plan {
    int type = XkbTwoLevelIndex;  // key type of every bound key
    int width = 2;                // its levels
    std::vector<int> keys;        // the spare keycodes, in order
    std::vector<Syms> syms;       // what each gets; NoSymbol where nothing
};

// Up to four characters a key (plain, Shift, AltGr, Shift+AltGr) where the
// keymap has a third-level shift, else two.  When that is too few, eight a
// key: the four again at levels five to eight, which the keymap's own type
// for keys with a level-five lock gives with Num Lock on.  That type and
// what Num Lock stands for are in the keymap before we bind anything, so
// a client that re-reads only the keys we change (Xlib does, in every Xt
// client such as xterm) reads those levels as we mean them; a level-five
// shift of our own would change what the types mean, which such a client
// never re-reads.
Plan MakePlan(Display* dpy, XkbDescPtr xkb, const KeyLayout& layout, const std::u32string& missing) {
    Plan p;
    int four = layout.KeycodeForVk(VK_RMENU) != 0 ? TypeIndex(dpy, xkb, "FOUR_LEVEL") : -1;
    if (four >= 0) {
        p.type = four;
        p.width = 4;
    }
    // Keycodes no keyboard model names first (XKB calls them by their
    // number), and a key a keyboard may have (F19, the ABNT2 or the Yen key)
    // only when those cannot hold every character: a real key of ours would
    // type our characters when pressed.
    std::vector<int> named;
    bool haveNames = XkbGetNames(dpy, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys;
    for (int kc = std::max(8, static_cast<int>(xkb->min_key_code)); kc <= xkb->max_key_code; ++kc) {
        if (XkbKeyNumGroups(xkb, kc) != 0) continue;
        const char* name = haveNames ? xkb->names->keys[kc].name : nullptr;
        bool numbered = !name || !name[0] || (name[0] == 'I' && name[1] >= '0' && name[1] <= '9');
        (numbered ? p.keys : named).push_back(kc);
    }
    if (p.width == 4 && missing.size() > p.keys.size() * 4) {
        int eight = TypeIndex(dpy, xkb, "EIGHT_LEVEL_LEVEL_FIVE_LOCK");
        int numLock = VirtualModIndex(dpy, xkb, "NumLock");
        if (eight >= 0 && numLock >= 0 && xkb->server->vmods[numLock] != 0) {
            p.type = eight;
            p.width = 8;
        }
    }
    size_t numbered = p.keys.size();
    if (missing.size() > numbered * static_cast<size_t>(p.width))
        p.keys.insert(p.keys.end(), named.begin(), named.end());
    std::u32string order = missing;
    std::stable_sort(order.begin(), order.end(), [](char32_t a, char32_t b) { return Priority(a) < Priority(b); });
    // The keycodes of no keyboard are filled before any named key, which
    // so gets only the characters that come last.  Within each, the first
    // four levels of every key before any upper level: they need no lock,
    // so the characters that come first are typed as any other.
    p.syms.assign(p.keys.size(), Syms{});
    size_t placed = 0;
    int perHalf = std::min(p.width, 4);
    for (auto [from, to] : {std::pair<size_t, size_t>{0, numbered}, {numbered, p.keys.size()}})
        for (int half = 0; half < p.width / perHalf; ++half)
            for (size_t k = from; k < to; ++k)
                for (int l = 0; l < perHalf; ++l)
                    if (placed < order.size())
                        p.syms[k][static_cast<size_t>(half * 4 + l)] = BindKeysym(order[placed++]);
    return p;
}

// The changes a plan makes to the keymap, written into xkb; bound gets
// what was given.
struct Assigned {
    XkbMapChangesRec changes{};
    int first = 256, last = 0;
    bool Any() const { return first <= last; }
};

Assigned Assign(XkbDescPtr xkb, const Plan& p, std::vector<Binding>& bound) {
    Assigned a;
    for (size_t i = 0; i < p.keys.size() && p.syms[i][0] != NoSymbol; ++i) {
        int kc = p.keys[i];
        int types[XkbNumKbdGroups] = {p.type};
        if (XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &a.changes) != Success) continue;
        KeySym* out = XkbResizeKeySyms(xkb, kc, p.width);
        if (!out) continue;
        Binding b{static_cast<uint32_t>(kc), {}};
        for (int l = 0; l < p.width; ++l) out[l] = b.syms[static_cast<size_t>(l)] = p.syms[i][static_cast<size_t>(l)];
        bound.push_back(b);
        a.first = std::min(a.first, kc);
        a.last = std::max(a.last, kc);
    }
    return a;
}

void Apply(Display* dpy, XkbDescPtr xkb, Assigned& a) {
    ChangeSyms(a.changes, a.first, a.last);
    // To the core keyboard (xkb was read from it): the server copies the
    // change to the XTEST keyboard, whose keymap our keys are read with.
    XkbChangeMap(dpy, xkb, &a.changes);
}

}  // namespace

struct SpareKeys::State {
    Display* dpy = nullptr;
    Atom boundProperty = 0;
    Atom ownerSelection = 0;
    Atom typistProperty = 0;
    Window owner = 0;  // our window that holds the selection
    std::vector<Binding> bound;
    std::u32string lastMissing;  // what the last binding was made for

    std::vector<Binding> ReadNote() {
        std::vector<Binding> out;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), boundProperty, 0, 4096, False, XA_CARDINAL, &type,
                               &format, &n, &after, &data) != Success)
            return out;
        if (type == XA_CARDINAL && format == 32 && data) {
            auto* v = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i + kBindLevels < n; i += kBindLevels + 1) {
                Binding b{static_cast<uint32_t>(v[i]), {}};
                for (int l = 0; l < kBindLevels; ++l)
                    b.syms[static_cast<size_t>(l)] = v[i + 1 + static_cast<unsigned long>(l)];
                out.push_back(b);
            }
        }
        if (data) XFree(data);
        return out;
    }

    void WriteNote() {
        Window root = DefaultRootWindow(dpy);
        if (bound.empty()) {
            XDeleteProperty(dpy, root, boundProperty);
            return;
        }
        std::vector<long> v;
        for (const Binding& b : bound) {
            v.push_back(static_cast<long>(b.keycode));
            for (KeySym s : b.syms) v.push_back(static_cast<long>(s));
        }
        XChangeProperty(dpy, root, boundProperty, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(v.data()), static_cast<int>(v.size()));
    }

    // Whether another Tolvan runs on the display.  It may have keys on our
    // bindings sent but not yet read by the client they went to, which
    // would read them on a keymap without them, as nothing: bindings it
    // may type with stay as they are.
    bool OthersRun() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return false;
        bool found = false;
        for (unsigned i = 0; i < n && !found; ++i) {
            if (children[i] == owner) continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // A window gone meanwhile answers with an error, which is no Tolvan.
            if (XGetWindowProperty(dpy, children[i], typistProperty, 0, 0, False, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success)
                found = type != None;
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return found;
    }

    // The bindings of a Tolvan that was killed become ours, as they are:
    // those who type with them go on undisturbed, and they are taken back
    // when we end.  false while their maker runs, or with nothing left.
    bool Adopt() {
        if (!owner || !bound.empty() || XGetSelectionOwner(dpy, ownerSelection) != 0) return false;
        std::vector<Binding> left = ReadNote();
        if (left.empty()) return false;
        XSetSelectionOwner(dpy, ownerSelection, owner, CurrentTime);
        if (XGetSelectionOwner(dpy, ownerSelection) != owner) return false;
        if (XkbDescPtr xkb = GetMap(dpy)) {
            for (const Binding& b : left)
                if (b.keycode >= xkb->min_key_code && b.keycode <= xkb->max_key_code && SymsOf(xkb, b.keycode) == b.syms)
                    bound.push_back(b);
            XkbFreeKeyboard(xkb, 0, True);
        }
        WriteNote();
        return true;
    }

    // Whether the bindings are ours to make: nobody else running holds the
    // selection.  Bindings a Tolvan left that nobody holds any more are
    // taken back first, unless another Tolvan runs that may type with
    // them: then they become ours as they are.
    bool MayBind() {
        if (!owner) return false;
        Window holder = XGetSelectionOwner(dpy, ownerSelection);
        if (holder == owner) return true;
        if (holder != 0) return false;
        if (OthersRun() && Adopt()) return true;
        std::vector<Binding> left = ReadNote();
        XSetSelectionOwner(dpy, ownerSelection, owner, CurrentTime);
        if (XGetSelectionOwner(dpy, ownerSelection) != owner) return false;
        Unbind(dpy, left);
        XDeleteProperty(dpy, DefaultRootWindow(dpy), boundProperty);
        return true;
    }

    // Returns whether the keymap was changed.
    bool Bind(const KeyLayout& layout, const std::u32string& missing) {
        XkbDescPtr xkb = GetMap(dpy);
        if (!xkb) return false;
        bool changed = false;
        if (xkb->map && xkb->map->modmap && xkb->server && xkb->server->vmodmap && xkb->server->c_explicit) {
            Plan plan = MakePlan(dpy, xkb, layout, missing);
            Assigned a = Assign(xkb, plan, bound);
            changed = a.Any();
            if (changed) {
                Apply(dpy, xkb, a);
                WriteNote();
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
        XSync(dpy, False);
        return changed;
    }
};

SpareKeys::SpareKeys(Display* dpy) : s_(std::make_unique<State>()) {
    s_->dpy = dpy;
    s_->boundProperty = XInternAtom(dpy, kBoundProperty, False);
    s_->ownerSelection = XInternAtom(dpy, kOwnerSelection, False);
    s_->typistProperty = XInternAtom(dpy, kTypistProperty, False);
    s_->owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
    long one = 1;
    XChangeProperty(dpy, s_->owner, s_->typistProperty, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&one), 1);
    // What a Tolvan that was killed left bound goes before the keymap is
    // first read, or its keys would pass for the layout's own; so do the
    // keys it left down, unless another Tolvan runs that may hold them.
    bool others = s_->OthersRun();
    if (s_->MayBind() && !others) ReleaseXTestKeys(dpy, [](unsigned) { return true; });
}

SpareKeys::~SpareKeys() {
    State& s = *s_;
    s.Adopt();
    bool ours = s.owner && XGetSelectionOwner(s.dpy, s.ownerSelection) == s.owner;
    if (ours && !s.bound.empty() && s.OthersRun()) {
        // Another Tolvan types on: the bindings are left to it, with their
        // note, which it takes over when it next reads the keymap or ends.
        XSetSelectionOwner(s.dpy, s.ownerSelection, 0, CurrentTime);
        s.bound.clear();
    } else if (ours) {
        // Given up before the keys are taken back: another Tolvan that
        // reads the keymap this changes must find the bindings its own to
        // make, or it would wait for ours and type what it lacks as nothing.
        XDeleteProperty(s.dpy, DefaultRootWindow(s.dpy), s.boundProperty);
        XSetSelectionOwner(s.dpy, s.ownerSelection, 0, CurrentTime);
    }
    Unbind(s.dpy, s.bound);
    s.bound.clear();
    if (s.owner) XDestroyWindow(s.dpy, s.owner);
    XSync(s.dpy, False);
}

std::vector<uint32_t> SpareKeys::StillBound() {
    State& s = *s_;
    s.Adopt();
    if (!s.bound.empty()) {
        if (XkbDescPtr xkb = GetMap(s.dpy)) {
            std::vector<Binding> kept;
            for (const Binding& b : s.bound)
                if (b.keycode >= xkb->min_key_code && b.keycode <= xkb->max_key_code &&
                    SymsOf(xkb, b.keycode) == b.syms)
                    kept.push_back(b);
            XkbFreeKeyboard(xkb, 0, True);
            if (kept.size() != s.bound.size()) {
                s.bound = std::move(kept);
                s.WriteNote();
            }
        }
    }
    std::vector<uint32_t> out;
    for (const Binding& b : s.bound) out.push_back(b.keycode);
    // Another Tolvan on this display made the bindings: they are for us as
    // much as for it (we may make none while it runs), as long as they are
    // as its note says.
    if (out.empty()) {
        Window holder = XGetSelectionOwner(s.dpy, s.ownerSelection);
        if (holder != 0 && holder != s.owner) {
            std::vector<Binding> theirs = s.ReadNote();
            if (XkbDescPtr xkb = theirs.empty() ? nullptr : GetMap(s.dpy)) {
                for (const Binding& b : theirs)
                    if (b.keycode >= xkb->min_key_code && b.keycode <= xkb->max_key_code &&
                        SymsOf(xkb, b.keycode) == b.syms)
                        out.push_back(b.keycode);
                XkbFreeKeyboard(xkb, 0, True);
            }
        }
    }
    return out;
}

std::unique_ptr<KeyLayout> SpareKeys::Cover(const KeyLayout& layout,
                                            const std::function<std::unique_ptr<KeyLayout>()>& reread) {
    State& s = *s_;
    std::u32string missing = Missing(layout);
    // Once per keymap: what could not be bound last time will not fit now
    // either.
    if (missing.empty() || missing == s.lastMissing || !s.MayBind()) return nullptr;
    s.lastMissing = missing;
    if (!s.Bind(layout, missing)) return nullptr;
    std::unique_ptr<KeyLayout> rebound = reread();
    s.lastMissing = Missing(rebound ? *rebound : layout);
    return rebound;
}

}  // namespace w16::x11
