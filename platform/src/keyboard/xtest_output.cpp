// Typing into the focused X client through XTEST, with the keycode the
// current keymap gives each virtual-key code.
//
// The X server hands our key events to the application with the core
// keyboard's locked modifiers, so with the user's Caps Lock on a letter
// comes out in the other case (Num Lock does the same to keypad keys).
// The events were built to type their characters on an unlocked keyboard,
// as VkKeyScan computes them.  Where a lock would change a character, its
// key goes out with Shift the other way round, as a typist would do it:
// the user's lock is never touched, so nothing can be left toggled and no
// lock light flickers.  Only a key no Shift state gives its character under
// the lock (on "de" Caps Lock turns the key of ss into capital sharp s at
// either level) goes out with the locks lifted for that one key; the lock
// is put back in the same request stream, before anything else the server
// handles from us.
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "internal/program.h"
#include "w16/keyboard.h"
#include "w16/user.h"
#include "scan_answers.h"
#include "x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace w16 {
namespace {

constexpr BYTE kVkLShift = 0xA0;
constexpr BYTE kVkRShift = 0xA1;

bool IsShiftVk(BYTE vk) { return vk == VK_SHIFT || vk == kVkLShift || vk == kVkRShift; }
// Shift, Ctrl and Alt, either side, and AltGr.
bool IsModifierVk(BYTE vk) { return (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5); }

// The keysym key gives on layout with the keys held down and the core
// modifiers locked (the first eight modifiers of an X keymap are the core
// ones, in their bit order).
xkb_keysym_t SymUnder(const KeyLayout& layout, const std::vector<uint32_t>& held, uint32_t locked, uint32_t key) {
    xkb_state* st = xkb_state_new(layout.Keymap());
    if (!st) return XKB_KEY_NoSymbol;
    xkb_state_update_mask(st, 0, 0, 0, 0, 0, layout.Group());
    for (uint32_t kc : held) xkb_state_update_key(st, kc, XKB_KEY_DOWN);
    xkb_mod_mask_t down = xkb_state_serialize_mods(st, XKB_STATE_MODS_DEPRESSED);
    xkb_state_update_mask(st, down, 0, locked, 0, 0, layout.Group());
    xkb_keysym_t sym = xkb_state_key_get_one_sym(st, key);
    xkb_state_unref(st);
    return sym;
}

// What goes out around a key press so that the locks do not change it.
struct AroundKey {
    std::vector<std::pair<unsigned, bool>> before, after;  // keycode, press
    uint32_t lift = 0;                                      // locks to lift for the key
    uint32_t lock = 0;                                      // locks to set for the key
};

class XTestOutput final : public KeyOutput {
public:
    explicit XTestOutput(Display* dpy) : dpy_(dpy) { x11::Hold(); }

    // A key left down would repeat in the focused application for as long
    // as the server runs; whatever ends us mid-burst must not leave one.
    ~XTestOutput() override {
        if (x11::OpenConnection() == dpy_) {
            for (const auto& [vk, kc] : pressedAs_) XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
            XFlush(dpy_);
        }
        x11::LetGo();
    }

    bool Deliver(const EVENTMSG& ev) override {
        if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
        bool press = ev.message == WM_KEYDOWN;
        if (x11::OpenConnection() != dpy_) return true;
        BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
        // A key that types a character goes out on the keymap the server
        // has when it takes the key: with the server held for us, nobody
        // can change the keymap between our reading it and the key (a
        // layout switch in the middle of a scan would type the rest as
        // other characters).  Held for no longer than the one key, and
        // nothing but our own requests happens meanwhile.
        bool hold = press && !IsModifierVk(vk);
        if (hold) {
            XGrabServer(dpy_);
            XSync(dpy_, False);
        }
        // Otherwise what the server has said so far, without reading the
        // socket.
        if (const KeyLayout* layout = x11::FollowKeymap(hold)) {
            if (!TypedAsBuilt(*layout, vk, press)) {
                const KeyLayout::Stroke* strokes = nullptr;
                if (size_t n = layout->Sequence(vk, &strokes)) {
                    if (press) TypeStrokes(*layout, strokes, n);
                } else {
                    Key(*layout, vk, press);
                }
            }
        }
        if (hold) XUngrabServer(dpy_);
        return true;
    }

    void Flush() override {
        if (x11::OpenConnection() != dpy_) return;
        XFlush(dpy_);
        x11::FollowKeymap();
    }

    const char* Name() const override { return "xtest"; }

    const KeyLayout& Layout() override {
        static const KeyLayout none(nullptr, 0);
        const KeyLayout* layout = x11::OpenConnection() == dpy_ ? x11::FollowKeymap() : nullptr;
        return layout ? *layout : none;
    }

    void FollowKeymap() override {
        if (x11::OpenConnection() == dpy_) x11::FollowKeymap();
    }

    UINT Scan(BYTE ch) override { return answers_.Answer(Layout(), ch); }

private:
    // A key built for a keymap that has changed since: the character the
    // key and the shift keys held stood for goes out whole, as the keymap
    // of now types it, when the key goes down (its release has nothing
    // left to do).  A character the keymap of now lacks is left out rather
    // than typed as another.  false: the event means now what it meant
    // when it was built, and goes out as it is.
    bool TypedAsBuilt(const KeyLayout& layout, BYTE vk, bool press) {
        if (!press) return typedWhole_.erase(vk) > 0;
        if (IsModifierVk(vk) || HeldAny({VK_CONTROL, 0xA2, 0xA3, VK_MENU, 0xA4})) return false;
        bool shift = HeldAny({VK_SHIFT, kVkLShift, kVkRShift}), altGr = HeldAny({kVkAltGr});
        BYTE state = shift ? (altGr ? kShiftShiftAltGr : kShiftShift) : (altGr ? kShiftAltGr : kShiftPlain);
        UINT built = static_cast<UINT>(state) << 8 | vk;
        BYTE ch = 0;
        if (!answers_.CharFor(built, &ch)) return false;
        UINT now = layout.Scan(ch);
        if (now == built) return false;
        typedWhole_.insert(vk);
        if (now == 0xFFFF) return true;
        KeyLayout::Stroke one{static_cast<BYTE>(now & 0xFF), static_cast<BYTE>(now >> 8)};
        const KeyLayout::Stroke* strokes = nullptr;
        size_t n = layout.Sequence(one.vk, &strokes);
        if (n == 0) {
            strokes = &one;
            n = 1;
        }
        TypeAlone(layout, strokes, n);
        return true;
    }

    // Strokes, each with exactly the shift keys it needs: those the scan
    // holds down that a stroke does not want are let go for it and pressed
    // again after it.
    void TypeAlone(const KeyLayout& layout, const KeyLayout::Stroke* strokes, size_t n) {
        std::vector<BYTE> heldShift, heldAltGr;
        for (const auto& [v, kc] : pressedAs_) {
            if (IsShiftVk(v)) heldShift.push_back(v);
            if (v == kVkAltGr) heldAltGr.push_back(v);
        }
        for (size_t i = 0; i < n; ++i) {
            const KeyLayout::Stroke& s = strokes[i];
            bool wantShift = ShiftStateHasShift(s.shift);
            bool wantAltGr = ShiftStateHasAltGr(s.shift);
            std::vector<std::pair<BYTE, bool>> around;  // code, press: undone in reverse after the key
            auto need = [&](bool want, const std::vector<BYTE>& held, BYTE vk) {
                if (!want)
                    for (BYTE v : held) around.emplace_back(v, false);
                else if (held.empty())
                    around.emplace_back(vk, true);
            };
            need(wantShift, heldShift, VK_SHIFT);
            need(wantAltGr, heldAltGr, kVkAltGr);
            for (const auto& [v, down] : around) Key(layout, v, down);
            Key(layout, s.vk, true, s.level5 ? layout.Level5Lock() : 0);
            Key(layout, s.vk, false);
            for (auto a = around.rbegin(); a != around.rend(); ++a) Key(layout, a->first, !a->second);
        }
    }

    // A code that stands for strokes types all of them when it goes down,
    // each with the shift keys it needs that the scan does not hold down
    // already (its release has nothing left to do).
    void TypeStrokes(const KeyLayout& layout, const KeyLayout::Stroke* strokes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const KeyLayout::Stroke& s = strokes[i];
            std::vector<BYTE> mods;
            if (ShiftStateHasShift(s.shift) && !HeldAny({VK_SHIFT, kVkLShift, kVkRShift}))
                mods.push_back(VK_SHIFT);
            if (ShiftStateHasAltGr(s.shift) && !HeldAny({kVkAltGr})) mods.push_back(kVkAltGr);
            for (BYTE m : mods) Key(layout, m, true);
            Key(layout, s.vk, true, s.level5 ? layout.Level5Lock() : 0);
            Key(layout, s.vk, false);
            for (auto m = mods.rbegin(); m != mods.rend(); ++m) Key(layout, *m, false);
        }
    }

    bool HeldAny(std::initializer_list<BYTE> vks) const {
        for (BYTE v : vks)
            if (pressedAs_.count(v)) return true;
        return false;
    }

    // lockOn: modifiers to have locked for the press (the level-five lock
    // of keys of our own), whatever the user has locked.
    void Key(const KeyLayout& layout, BYTE vk, bool press, uint32_t lockOn = 0) {
        unsigned kc = layout.KeycodeForVk(vk);
        if (kc == 0) return;
        // The keymap may have changed between the press and the release:
        // release the key that went down, not the one the code means now.
        // (The table also says what is still down at the end.)
        if (!press) {
            auto it = pressedAs_.find(vk);
            if (it != pressedAs_.end()) {
                kc = it->second;
                pressedAs_.erase(it);
            }
            XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
            return;
        }
        AroundKey around;
        uint32_t locked = x11::LockedMods(false);
        // The other locks leave the upper levels of our keys alone.
        if (lockOn)
            around.lock = lockOn & ~locked;
        else if (locked)
            around = CounterLocks(layout, vk, kc, locked);
        for (const auto& [key, down] : around.before) XTestFakeKeyEvent(dpy_, key, down, CurrentTime);
        if (around.lift) XkbLockModifiers(dpy_, XkbUseCoreKbd, around.lift, 0);
        if (around.lock) XkbLockModifiers(dpy_, XkbUseCoreKbd, around.lock, around.lock);
        XTestFakeKeyEvent(dpy_, kc, True, CurrentTime);
        if (around.lift || around.lock) {
            if (around.lift) XkbLockModifiers(dpy_, XkbUseCoreKbd, around.lift, around.lift);
            if (around.lock) XkbLockModifiers(dpy_, XkbUseCoreKbd, around.lock, 0);
            // The server reports the change and the change back as two; the
            // next key must not be looked up between the two, as if the
            // user's locks were other than they are.  A round trip brings
            // both in.
            XSync(dpy_, False);
        }
        for (const auto& [key, down] : around.after) XTestFakeKeyEvent(dpy_, key, down, CurrentTime);
        pressedAs_[vk] = kc;
    }

    // Only keys that type a character are looked at: what a navigation or
    // function key does under Num Lock is the user's choice of mode.
    AroundKey CounterLocks(const KeyLayout& layout, BYTE vk, uint32_t key, uint32_t locked) const {
        AroundKey a;
        std::vector<uint32_t> held, shifts, others;
        for (const auto& [v, kc] : pressedAs_) {
            if (v == vk) continue;
            held.push_back(kc);
            (IsShiftVk(v) ? shifts : others).push_back(kc);
        }
        xkb_keysym_t want = SymUnder(layout, held, 0, key);
        if (xkb_keysym_to_utf32(want) == 0 || SymUnder(layout, held, locked, key) == want) return a;
        if (!shifts.empty()) {
            if (SymUnder(layout, others, locked, key) == want) {
                for (uint32_t kc : shifts) {
                    a.before.emplace_back(kc, false);
                    a.after.emplace_back(kc, true);
                }
                return a;
            }
        } else if (uint32_t shift = layout.KeycodeForVk(VK_SHIFT)) {
            others.push_back(shift);
            if (SymUnder(layout, others, locked, key) == want) {
                a.before.emplace_back(shift, true);
                a.after.emplace_back(shift, false);
                return a;
            }
        }
        a.lift = locked;
        return a;
    }

    Display* dpy_;
    std::map<BYTE, unsigned> pressedAs_;
    ScanAnswers answers_;
    std::set<BYTE> typedWhole_;  // keys down whose character went out whole
};

}  // namespace

// Exported for the keyboard tests, which type through it.
W16API std::unique_ptr<KeyOutput> MakeXTestOutput() {
    const char* why = nullptr;
    Display* dpy = x11::Connection(&why);
    std::string text;
    if (!dpy) {
        text = std::string("Keys cannot be typed through X: ") + (why ? why : "no X server.") + "\n\nStart " +
               ProgramName() +
               " in an X session, or set Output=uinput in the [keyboard] section of the "
               "system profile to type through the kernel.";
    } else if (!x11::HasXTest()) {
        text = "The X server does not offer the XTEST extension, which " + ProgramName() +
               " types through.\n\n"
               "Enable XTEST in the X server, or set Output=uinput in the [keyboard] section of the "
               "system profile to type through the kernel.";
    } else if (!x11::FollowKeymap()) {
        text = "The keymap of the X server's keyboard cannot be read, so keys cannot be typed through X.";
    } else {
        return std::make_unique<XTestOutput>(dpy);
    }
    // No output holds the connection: what opening it took is given back.
    x11::Hold();
    x11::LetGo();
    MessageBox(0, text.c_str(), "Keyboard Output", MB_OK | MB_ICONHAND);
    return nullptr;
}

}  // namespace w16
