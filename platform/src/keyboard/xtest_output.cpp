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

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/display.h"
#include "internal/keymap.h"
#include "internal/keyout.h"
#include "internal/program.h"
#include "key_release_watch.h"
#include "scan_answers.h"
#include "typing_turn.h"
#include "w16/keyboard.h"
#include "w16/user.h"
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

// Keys that only change what others type; the server does not repeat them.
bool IsModifier(BYTE vk) { return IsModifierVk(vk) || vk == 0x5B || vk == 0x5C; }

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

// One request to the server, held back until it may be written.
struct Op {
    bool lock;       // a change of the locks, else a key
    unsigned key;    // keycode; for a lock, the locks it changes
    bool down;       // press; for a lock, whether they are locked
};

constexpr size_t kNone = ~size_t{0};

// What a client takes to read a new keymap after the server's notice.
constexpr auto kClientsCatchUp = std::chrono::milliseconds(100);

// Xlib's request buffer is never smaller than 2048 bytes (XLIBBUFFERSIZE
// cannot make it so); each of our writes stays well below, so Xlib never
// sends part of one by itself.  A fake key event is 36 bytes, a lock
// change less; no character needs more than a dozen of them.
constexpr size_t kOpBytes = 36;
constexpr size_t kWriteBytes = 1536;
// Xlib slips in a round trip of its own (and with it a write) after some
// 65000 requests without a reply; ours comes first, between characters.
constexpr unsigned long kRequestsBeforeSync = 60000;

class XTestOutput final : public KeyOutput {
public:
    explicit XTestOutput(Display* dpy) : dpy_(dpy), watch_(dpy), turn_(dpy) { x11::Hold(); }

    // A key left down would repeat in the focused application for as long
    // as the server runs; whatever ends us mid-burst must not leave one.
    // (Without our connection the watcher, told we went, does it.)
    ~XTestOutput() override {
        if (x11::OpenConnection() == dpy_) {
            ReleaseAll();
            LetServerGo();
            turn_.Close();
        }
        if (watchedFd_ >= 0) DisplayWatchInput(-1);
        x11::LetGo();
    }

    bool Deliver(const EVENTMSG& ev) override {
        if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
        // Another Tolvan on the display is in the middle of a scan: this one
        // waits, offered again, until that scan is out whole.
        if (!turn_.Take()) return false;
        scanEnded_ = false;
        bool press = ev.message == WM_KEYDOWN;
        BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
        // A key that types a character goes out on the keymap the server
        // has when it takes the key: with the server held for us from the
        // fresh read of its keymap until the character is written, nobody
        // can change the keymap in between (a layout switch in the middle
        // of a scan would type the rest as other characters).  Held only
        // while no wait can come: it is let go at the end of the character
        // and at every flush, before the loop waits or the pace sleeps.
        // With a pace the press of such a key waits for its release, the
        // pause in between; the keymap is read afresh for the two as well.
        // So it is for a shift key's press, which a pace sends on its own
        // (AltGr is another key on the next layout).
        bool pressWaits = !press && pressFrom_ != kNone && pressVk_ == vk;
        bool fresh = (press || pressWaits) && (!IsModifierVk(vk) || KeyPaceMs() > 0) && !serverHeld_;
        if (fresh) {
            XGrabServer(dpy_);
            XSync(dpy_, False);
            serverHeld_ = true;
        }
        // Otherwise what the server has said so far, without reading the
        // socket.
        const KeyLayout* layout = x11::FollowKeymap(fresh);
        if (!layout) {
            LetServerGo();
            return true;
        }
        // Each client learns of a new keymap from the server's notice, at
        // its own pace; a key sent at once could reach one (xterm) still
        // reading the old keymap, as another character.  The keys wait a
        // moment for them.
        auto now = std::chrono::steady_clock::now();
        if (fresh && keymapSeen_ != x11::KeymapGeneration()) {
            if (keymapSeen_ != 0) settledAt_ = now + kClientsCatchUp;
            keymapSeen_ = x11::KeymapGeneration();
        }
        if (now < settledAt_) {
            LetServerGo();
            return false;
        }
        if (fresh) RetakeWaitingShifts(*layout);
        if (pressWaits && pressKeymap_ != x11::KeymapGeneration()) {
            // The press waiting was made for a keymap that has gone since,
            // and would now type another character: it is made again.
            pending_.resize(pressFrom_);
            pressedAs_.erase(vk);
            pressFrom_ = kNone;
            PressOrRelease(*layout, vk, true);
        }
        PressOrRelease(*layout, vk, press);
        // Requests are written only where no key of ours is down: killed or
        // stopped between two writes, we leave no key down and none
        // repeating.
        if (pressedAs_.empty()) {
            whole_ = pending_.size();
            ++characters_;
            if (serverHeld_ || whole_ * kOpBytes >= kWriteBytes / 2) Write(whole_);
            LetServerGo();
        }
        return true;
    }

    void Flush() override {
        if (x11::OpenConnection() != dpy_) return;
        size_t n = whole_;
        // A character still going out is written as far as it got when the
        // pace spaces its events (they are meant to arrive apart), or when
        // it has not moved on since the last flush (the playback stopped or
        // waits in its middle).  Its keys are then down across a wait;
        // should we die there, the watcher releases them.
        // A key that types is the exception: the server repeats it while it
        // is down, so its press waits for its release and the two go out
        // together, the pace before and after them (Shift, AltGr and level
        // five do not repeat, and keep their pace).
        bool begun = pending_.size() > whole_;
        if (begun && KeyPaceMs() > 0) {
            n = pressFrom_ != kNone && pressFrom_ >= whole_ ? pressFrom_ : pending_.size();
        } else if (begun && waitingSince_ == characters_) {
            n = pending_.size();
        }
        Write(n);
        LetServerGo();
        waitingSince_ = pending_.size() > 0 ? characters_ : ~0ull;
        if (pending_.empty()) ConfirmReleases(true);
        if (scanEnded_ && pending_.empty()) EndTurn();
        x11::FollowKeymap();
    }

    // Our scan is out once what it delivered is written; until then the
    // turn stays ours, or another's keys would come between its last ones.
    void PlaybackEnded() override {
        scanEnded_ = true;
        if (pending_.empty()) EndTurn();
    }

    const char* Name() const override { return "xtest"; }

    bool MidCharacter() const override { return !pressedAs_.empty(); }

    const KeyLayout& Layout() override {
        static const KeyLayout none(nullptr, 0);
        const KeyLayout* layout = x11::OpenConnection() == dpy_ ? x11::FollowKeymap() : nullptr;
        return layout ? *layout : none;
    }

    // The server tells of a new keymap or group on the keyboard's own
    // connection, which ends the loop's wait: the keymap is read when it
    // changed, and the loop is not woken to look in between.
    void FollowKeymap() override {
        if (x11::OpenConnection() != dpy_) return;
        int fd = ConnectionNumber(dpy_);
        if (watchedFd_ != fd && DisplayWatchInput(fd)) watchedFd_ = fd;
        if (XEventsQueued(dpy_, QueuedAfterReading) > 0) x11::FollowKeymap();
    }

    UINT Scan(BYTE ch) override { return answers_.Answer(Layout(), ch); }

private:
    void EndTurn() {
        scanEnded_ = false;
        if (x11::OpenConnection() == dpy_) turn_.LetGo();
    }

    void LetServerGo() {
        if (!serverHeld_) return;
        XUngrabServer(dpy_);
        XFlush(dpy_);
        serverHeld_ = false;
    }

    // What was delivered goes out, and with it the release of every key it
    // leaves down; the watcher then has nothing left to do.
    void ReleaseAll() {
        std::set<unsigned> down = downOnServer_;
        for (const Op& op : pending_) {
            if (op.lock) continue;
            if (op.down) {
                down.insert(op.key);
            } else {
                down.erase(op.key);
            }
        }
        for (unsigned kc : down) pending_.push_back(Op{false, kc, false});
        Write(pending_.size());
        XSync(dpy_, False);
        watch_.Ended();
    }

    // A shift key the events hold down whose press has not gone out yet was
    // looked up on the keymap of its moment, and the keymap just read may
    // have AltGr on another key: on "de" the right Alt key, on "us" the
    // third-level key, the right Alt key being Alt there.  Left as it was,
    // the character would come out as the plain one of its key.  The press
    // goes out as the key of the keymap of now.  (A key already down keeps
    // what it did when it went down until it comes up.)
    void RetakeWaitingShifts(const KeyLayout& layout) {
        for (auto& [vk, kc] : pressedAs_) {
            unsigned now = IsModifierVk(vk) ? layout.KeycodeForVk(vk) : 0;
            if (now == 0 || now == kc) continue;
            for (auto op = pending_.rbegin(); op != pending_.rend(); ++op) {
                if (op->lock || op->key != kc) continue;
                if (op->down) op->key = kc = now;
                break;
            }
        }
    }

    void PressOrRelease(const KeyLayout& layout, BYTE vk, bool press) {
        if (TypedAsBuilt(layout, vk, press)) return;
        const KeyLayout::Stroke* strokes = nullptr;
        if (size_t n = layout.Sequence(vk, &strokes)) {
            if (press) TypeStrokes(layout, strokes, n);
        } else {
            Key(layout, vk, press);
        }
    }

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

    // Writes the first n requests held back, in one write to the server.
    // The watcher hears of every press before it can reach the server, and
    // of a release only once the server has carried it out: a server that
    // sees us die drops what it has not read yet, so what was written may
    // never happen.
    void Write(size_t n) {
        if (n == 0) return;
        XFlush(dpy_);
        if (XNextRequest(dpy_) - XLastKnownRequestProcessed(dpy_) > kRequestsBeforeSync) XSync(dpy_, False);
        for (size_t i = 0; i < n; ++i)
            if (!pending_[i].lock && pending_[i].down) watch_.Pressing(pending_[i].key);
        watch_.Send();
        bool lifted = false;
        for (size_t i = 0; i < n; ++i) {
            const Op& op = pending_[i];
            if (op.lock) {
                XkbLockModifiers(dpy_, XkbUseCoreKbd, op.key, op.down ? op.key : 0);
                lifted = true;
                continue;
            }
            if (op.down) {
                downOnServer_.insert(op.key);
                releasedAt_.erase(op.key);
            } else {
                downOnServer_.erase(op.key);
                releasedAt_[op.key] = XNextRequest(dpy_);
            }
            XTestFakeKeyEvent(dpy_, op.key, op.down, CurrentTime);
        }
        // The server reports the lift of a lock and its relock as two
        // changes; the next key must not be looked up between the two, as
        // if the user had no lock on.  A round trip brings both in.
        if (lifted) {
            XSync(dpy_, False);
        } else {
            XFlush(dpy_);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        whole_ = whole_ > n ? whole_ - n : 0;
        pressFrom_ = pressFrom_ != kNone && pressFrom_ >= n ? pressFrom_ - n : kNone;
        ConfirmReleases(false);
    }

    // Tells the watcher of the releases the server has carried out.  Those
    // it is not told of stay on its list, which matters only should we die
    // with another program holding the same key: sure, when typing pauses,
    // costs a round trip.
    void ConfirmReleases(bool sure) {
        if (releasedAt_.empty()) return;
        if (sure) XSync(dpy_, False);
        unsigned long done = XLastKnownRequestProcessed(dpy_);
        for (auto it = releasedAt_.begin(); it != releasedAt_.end();) {
            if (static_cast<long>(done - it->second) >= 0) {
                watch_.Released(it->first);
                it = releasedAt_.erase(it);
            } else {
                ++it;
            }
        }
        watch_.Send();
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
        pressFrom_ = kNone;
        // The keymap may have changed between the press and the release:
        // release the key that went down, not the one the code means now.
        // (The table also says what is still down at the end.)
        if (!press) {
            auto it = pressedAs_.find(vk);
            if (it != pressedAs_.end()) {
                kc = it->second;
                pressedAs_.erase(it);
            }
            pending_.push_back(Op{false, kc, false});
            return;
        }
        if (!IsModifier(vk)) {
            pressFrom_ = pending_.size();
            pressVk_ = vk;
            pressKeymap_ = x11::KeymapGeneration();
        }
        AroundKey around;
        uint32_t locked = x11::LockedMods(false);
        // The other locks leave the upper levels of our keys alone.
        if (lockOn)
            around.lock = lockOn & ~locked;
        else if (locked)
            around = CounterLocks(layout, vk, kc, locked);
        for (const auto& [key, down] : around.before) pending_.push_back(Op{false, key, down});
        if (around.lift) pending_.push_back(Op{true, around.lift, false});
        if (around.lock) pending_.push_back(Op{true, around.lock, true});
        pending_.push_back(Op{false, kc, true});
        if (around.lift) pending_.push_back(Op{true, around.lift, true});
        if (around.lock) pending_.push_back(Op{true, around.lock, false});
        for (const auto& [key, down] : around.after) pending_.push_back(Op{false, key, down});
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
    x11::KeyReleaseWatch watch_;
    std::map<BYTE, unsigned> pressedAs_;  // down as the events have it
    std::vector<Op> pending_;             // not written yet
    size_t whole_ = 0;                    // the first whole_ of them end characters
    size_t pressFrom_ = kNone;            // where the last event, a press of a key that types, begins
    BYTE pressVk_ = 0;                    // that key
    unsigned long pressKeymap_ = 0;       // the keymap it was made for
    unsigned long long characters_ = 0;   // characters ended so far
    unsigned long long waitingSince_ = ~0ull;  // a character was begun at the last flush after these
    std::set<unsigned> downOnServer_;     // pressed in what was written, not released
    std::map<unsigned, unsigned long> releasedAt_;  // keys released, not confirmed: request number
    ScanAnswers answers_;
    std::set<BYTE> typedWhole_;  // keys down whose character went out whole
    int watchedFd_ = -1;         // the connection the message loop wakes for
    bool serverHeld_ = false;    // grabbed for the character being built
    unsigned long keymapSeen_ = 0;                    // the keymap keys were last sent on
    std::chrono::steady_clock::time_point settledAt_;  // clients have caught up with it
    x11::TypingTurn turn_;
    bool scanEnded_ = false;     // the playback ended; the turn goes once its events are out
};

}  // namespace

// Exported for the keyboard tests, which type through it.
W16API std::unique_ptr<KeyOutput> OpenXTestOutput(std::string* why) {
    const char* reason = nullptr;
    Display* dpy = x11::Connection(&reason);
    std::string text;
    if (!dpy) {
        text = std::string("Keys cannot be typed through X: ") + (reason ? reason : "no X server.") + "\n\nStart " +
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
    if (why) *why = text;
    return nullptr;
}

}  // namespace w16
