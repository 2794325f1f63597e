// Typing into the focused X client through XTEST, with the keycode the
// current keymap gives each virtual-key code.  How the user's locks are
// countered is in xtest_locks.h, how requests are held back until whole
// characters can go out in xtest_requests.h, and how the server is held
// for a character without ever freezing the desktop in server_hold.h.
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "held_keys.h"
#include "internal/display.h"
#include "internal/keymap.h"
#include "internal/keyout.h"
#include "internal/program.h"
#include "scan_answers.h"
#include "typing_turn.h"
#include "w16/keyboard.h"
#include "w16/user.h"
#include "x11_keyboard.h"
#include "xtest_device.h"
#include "xtest_locks.h"
#include "xtest_requests.h"

#include <X11/Xlib.h>

namespace w16 {
namespace {

// Keys that only change what others type; the server does not repeat them.
bool IsModifier(BYTE vk) { return IsModifierVk(vk) || vk == 0x5B || vk == 0x5C; }

constexpr size_t kNone = ~size_t{0};

// What a client takes to read a new keymap after the server's notice.
constexpr auto kClientsCatchUp = std::chrono::milliseconds(100);
// A hold serves the characters of this long, then goes out and lets go, so
// that what it sent is carried out well before the hold could lapse.
constexpr auto kHoldServes = std::chrono::milliseconds(5);
// Whether the turn is still ours is asked again after a pause this long:
// only a Tolvan silent for seconds can have lost it.
constexpr auto kTurnCheckAfter = std::chrono::milliseconds(500);
// How long keys another left down may take to come up.
constexpr auto kOthersKeysWait = std::chrono::seconds(1);

class XTestOutput final : public KeyOutput {
public:
    explicit XTestOutput(Display* dpy) : dpy_(dpy), requests_(dpy), turn_(dpy, x11::EventConnection()) {
        x11::Hold();
        listening_ = x11::ListenForOtherEvents([this](const XEvent& ev) { turn_.Notice(ev); });
    }

    // A key left down would repeat in the focused application for as long
    // as the server runs; whatever ends us mid-burst must not leave one.
    // (Without our connection the watcher, told we went, does it.)
    ~XTestOutput() override {
        if (x11::OpenConnection() == dpy_) {
            requests_.ReleaseAll();
            x11::LetServerGo();
            turn_.Close();
        }
        x11::StopListening(listening_);
        if (watchedFd_ >= 0) DisplayWatchInput(-1);
        x11::LetGo();
    }

    bool Deliver(const EVENTMSG& ev) override {
        if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
        bool press = ev.message == WM_KEYDOWN;
        BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
        // A key that types a character goes out on the keymap the server
        // has when it takes the key: with the server held from the look-up
        // until the character is written, nobody can change the keymap in
        // between (a layout switch in the middle of a scan would type the
        // rest as other characters).  With a pace the press of such a key
        // waits for its release, the pause in between, and the keymap is
        // read afresh for the two; so it is for a shift key's press, which
        // a pace sends on its own (AltGr is another key on the next layout).
        bool pressWaits = !press && pressFrom_ != kNone && pressVk_ == vk;
        bool needsHold = (press || pressWaits) && (!IsModifierVk(vk) || KeyPaceMs() > 0);
        // Another Tolvan on the display in the middle of a scan: this one
        // waits, offered again, until that scan is out whole.
        bool newHold = false;
        if (needsHold || !turn_.Held()) {
            if (!Hold(&newHold)) return false;
        }
        scanEnded_ = false;
        const KeyLayout* layout = x11::FollowKeymap(newHold);
        if (!layout) {
            LetGo();
            return true;
        }
        // Each client learns of a new keymap from the server's notice, at
        // its own pace; a key sent at once could reach one (xterm) still
        // reading the old keymap, as another character.  The keys wait a
        // moment for them.
        auto now = std::chrono::steady_clock::now();
        if (newHold && keymapSeen_ != x11::KeymapGeneration()) {
            if (keymapSeen_ != 0) settledAt_ = now + kClientsCatchUp;
            keymapSeen_ = x11::KeymapGeneration();
        }
        if (now < settledAt_) {
            LetGo();
            return false;
        }
        if (newHold) RetakeWaitingShifts(*layout);
        if (pressWaits && pressKeymap_ != x11::KeymapGeneration()) {
            // The press waiting was made for a keymap that has gone since,
            // and would now type another character: it is made again.
            requests_.Truncate(pressFrom_);
            held_.Forget(vk);
            pressFrom_ = kNone;
            PressOrRelease(*layout, vk, true);
        }
        unwritten_.push_back(ev);
        Build(*layout, vk, press);
        if (held_.empty()) {
            bool full = x11::XTestRequests::Bytes(whole_) >= x11::XTestRequests::kWriteBytes / 2;
            if (full || now - heldSince_ >= kHoldServes) {
                Write(whole_);
                if (!full) LetGo();
            }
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
        bool begun = requests_.size() > whole_;
        if (begun && KeyPaceMs() > 0) {
            n = pressFrom_ != kNone && pressFrom_ >= whole_ ? pressFrom_ : requests_.size();
        } else if (begun && waitingSince_ == characters_) {
            n = requests_.size();
        }
        Write(n);
        LetGo();
        waitingSince_ = !requests_.empty() ? characters_ : ~0ull;
        if (requests_.empty()) requests_.ConfirmReleases(true);
        if (scanEnded_ && requests_.empty()) EndTurn();
        x11::FollowKeymap();
    }

    // Our scan is out once what it delivered is written; until then the
    // turn stays ours, or another's keys would come between its last ones.
    void PlaybackEnded() override {
        SayLeftOut();
        scanEnded_ = true;
        if (requests_.empty()) EndTurn();
    }

    const char* Name() const override { return "xtest"; }

    bool MidCharacter() const override { return !held_.empty(); }

    const KeyLayout& Layout() override {
        static const KeyLayout none(nullptr, 0);
        const KeyLayout* layout = x11::OpenConnection() == dpy_ ? x11::FollowKeymap() : nullptr;
        return layout ? *layout : none;
    }

    // The server tells of a new keymap or group, and other Tolvans ask
    // about the turn, on the connection for notices, which ends the loop's
    // wait: the keymap is read when it changed, and the loop is not woken
    // to look in between.
    void FollowKeymap() override {
        if (x11::OpenConnection() != dpy_) return;
        Display* events = x11::EventConnection();
        int fd = ConnectionNumber(events);
        if (watchedFd_ != fd && DisplayWatchInput(fd)) watchedFd_ = fd;
        if (XEventsQueued(events, QueuedAfterReading) > 0) x11::FollowKeymap();
    }

    UINT Scan(BYTE ch) override { return answers_.Answer(Layout(), ch); }

private:
    // A hold of the server that is fresh, with the turn.  *taken: a new
    // hold, after which the keymap is to be read afresh.
    bool Hold(bool* taken) {
        if (x11::ServerHeld() && x11::HoldStillFresh() && turn_.Held()) return true;
        LetGo();
        // What the holder of the turn said since, if anything: costs a read.
        if (!turn_.Held()) FollowKeymap();
        if (!turn_.MayTry() || !x11::HoldServer()) return false;
        auto now = std::chrono::steady_clock::now();
        bool had = turn_.Held();
        if (!turn_.Take(now - turnCheckedAt_ >= kTurnCheckAfter)) {
            x11::LetServerGo();
            return false;
        }
        // A holder that gave the turn up left no key down; after one that
        // went, or that we never saw, the keys are looked at.
        if (!had) othersKeysChecked_ = turn_.GivenUp();
        if (!othersKeysChecked_ && !OthersKeysUp(now)) {
            x11::LetServerGo();
            return false;
        }
        turnCheckedAt_ = heldSince_ = now;
        if (taken) *taken = true;
        return true;
    }

    // The Tolvan that had the turn before may have been killed with keys
    // down (its third-level key); its watcher lets them go a moment later.
    // Typed before that, our characters would come out at those keys'
    // levels (é as ë).  Keys another program still holds after a while
    // would do the same, and are let go.
    bool OthersKeysUp(std::chrono::steady_clock::time_point now) {
        auto theirs = [this](unsigned kc) { return !requests_.IsDown(kc); };
        bool any = false;
        for (unsigned kc : x11::XTestKeysDown(dpy_)) any = any || theirs(kc);
        if (any && othersKeysSince_ == std::chrono::steady_clock::time_point{}) othersKeysSince_ = now;
        if (any && now - othersKeysSince_ < kOthersKeysWait) return false;
        if (any) x11::ReleaseXTestKeys(dpy_, theirs);
        othersKeysSince_ = {};
        othersKeysChecked_ = true;
        return true;
    }

    // What a hold made goes out before the hold ends.
    void LetGo() {
        if (!x11::ServerHeld()) return;
        Write(whole_);
        x11::LetServerGo();
    }

    // Writes the first n requests, on the turn.  A hold that may have lapsed
    // meanwhile (we were stopped) is taken again first.
    void Write(size_t n) {
        if (n == 0) return;
        if (x11::ServerHeld() && !x11::HoldStillFresh()) {
            unsigned long madeOn = x11::KeymapGeneration();
            x11::LetServerGo();
            if (!x11::HoldServer()) return;
            if (!turn_.Take(true)) {
                x11::LetServerGo();
                return;
            }
            heldSince_ = turnCheckedAt_ = std::chrono::steady_clock::now();
            bool wholeOnly = n == whole_;
            x11::FollowKeymap(true);
            if (x11::KeymapGeneration() != madeOn) {
                Remake();
                if (wholeOnly || n > requests_.size()) n = whole_;
            }
        }
        if (!turn_.Held() || n == 0) return;
        requests_.Write(n);
        // The events of what went out are no longer needed to make it again.
        if (n == whole_) {
            unwritten_.erase(unwritten_.begin(), unwritten_.begin() + static_cast<long>(wholeEvents_));
            wholeEvents_ = 0;
            unwrittenWhole_ = true;
        } else {
            unwrittenWhole_ = false;
        }
        whole_ = whole_ > n ? whole_ - n : 0;
        pressFrom_ = pressFrom_ != kNone && pressFrom_ >= n ? pressFrom_ - n : kNone;
    }

    // Requests are written only where no key of ours is down: killed or
    // stopped between two writes, we leave no key down and none repeating.
    void Build(const KeyLayout& layout, BYTE vk, bool press) {
        PressOrRelease(layout, vk, press);
        if (!held_.empty()) return;
        whole_ = requests_.size();
        wholeEvents_ = unwritten_.size();
        ++characters_;
    }

    // A hold that lapsed while characters were made for it (we were
    // stopped, or had no CPU for a while), and the keymap changed before
    // the next: what was made is made again from its events, on the
    // keymap of now.  Only from where nothing of ours was down.
    void Remake() {
        const KeyLayout* layout = x11::FollowKeymap(true);
        if (!layout || !unwrittenWhole_) return;
        std::vector<EVENTMSG> events = std::move(unwritten_);
        requests_.Truncate(0);
        held_ = {};
        typedWhole_.clear();
        whole_ = wholeEvents_ = 0;
        pressFrom_ = kNone;
        unwritten_.clear();
        for (const EVENTMSG& ev : events) {
            unwritten_.push_back(ev);
            Build(*layout, static_cast<BYTE>(ev.paramL & 0xFF), ev.message == WM_KEYDOWN);
        }
    }

    // Characters of the scan that the keymap of when they went out had no
    // key for are said, once a scan, not lost without a word.
    void SayLeftOut() {
        if (leftOut_.empty()) return;
        std::string codes;
        for (unsigned char ch : leftOut_) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s0x%02X", codes.empty() ? "" : " ", ch);
            codes += hex;
        }
        // Through the report service, as every reason of the key outputs:
        // it waits until nothing types, and headless it goes to stderr.
        TellKeyboardTrouble("The keyboard layout changed while a scan was typed, and the new one has no key for " +
                                codes + (leftOut_.size() == 1 ? ": it was" : ": they were") +
                                " left out of the scan.",
                            "Keyboard Layout", true);
        leftOut_.clear();
    }

    void EndTurn() {
        SayLeftOut();
        scanEnded_ = false;
        if (x11::OpenConnection() == dpy_) turn_.LetGo();
    }

    // A shift key the events hold down whose press has not gone out yet was
    // looked up on the keymap of its moment, and the keymap just read may
    // have AltGr on another key: on "de" the right Alt key, on "us" the
    // third-level key, the right Alt key being Alt there.  Left as it was,
    // the character would come out as the plain one of its key.  The press
    // goes out as the key of the keymap of now.  (A key already down keeps
    // what it did when it went down until it comes up.)
    void RetakeWaitingShifts(const KeyLayout& layout) {
        std::vector<std::pair<BYTE, unsigned>> moved;
        for (const auto& [vk, kc] : held_) {
            unsigned now = IsModifierVk(vk) ? layout.KeycodeForVk(vk) : 0;
            if (now == 0 || now == kc) continue;
            if (x11::XTestRequests::Op* op = requests_.LastPress(kc)) {
                op->key = now;
                moved.emplace_back(vk, now);
            }
        }
        for (const auto& [vk, kc] : moved) held_.Press(vk, kc);
    }

    void PressOrRelease(const KeyLayout& layout, BYTE vk, bool press) {
        if (TypedAsBuilt(layout, vk, press)) return;
        const KeyLayout::Stroke* strokes = nullptr;
        if (size_t n = layout.Sequence(vk, &strokes)) {
            if (press) TypeStrokes(layout, strokes, n, false);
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
        if (IsModifierVk(vk) || held_.HoldsAny({VK_CONTROL, 0xA2, 0xA3, VK_MENU, 0xA4})) return false;
        bool shift = HoldsShift(), altGr = held_.Holds(kVkAltGr);
        BYTE state = shift ? (altGr ? kShiftShiftAltGr : kShiftShift) : (altGr ? kShiftAltGr : kShiftPlain);
        UINT built = static_cast<UINT>(state) << 8 | vk;
        BYTE ch = 0;
        if (!answers_.CharFor(built, &ch)) return false;
        UINT now = layout.Scan(ch);
        if (now == built) return false;
        typedWhole_.insert(vk);
        if (now == 0xFFFF) {
            if (leftOut_.find(static_cast<char>(ch)) == std::string::npos) leftOut_ += static_cast<char>(ch);
            return true;
        }
        KeyLayout::Stroke one{static_cast<BYTE>(now & 0xFF), static_cast<BYTE>(now >> 8)};
        const KeyLayout::Stroke* strokes = nullptr;
        size_t n = layout.Sequence(one.vk, &strokes);
        if (n == 0) {
            strokes = &one;
            n = 1;
        }
        TypeStrokes(layout, strokes, n, true);
        return true;
    }

    bool HoldsShift() const { return held_.HoldsAny({VK_SHIFT, 0xA0, 0xA1}); }

    // Strokes, each with the Shift and AltGr it needs pressed around it
    // where the scan does not hold them down.  alone: also with those the
    // scan holds that a stroke does not want let go for it and pressed
    // again after it.
    void TypeStrokes(const KeyLayout& layout, const KeyLayout::Stroke* strokes, size_t n, bool alone) {
        std::vector<BYTE> heldShift, heldAltGr;
        for (const auto& [v, kc] : held_) {
            if (IsShiftVk(v)) heldShift.push_back(v);
            if (v == kVkAltGr) heldAltGr.push_back(v);
        }
        for (size_t i = 0; i < n; ++i) {
            const KeyLayout::Stroke& s = strokes[i];
            std::vector<std::pair<BYTE, bool>> around;  // code, press: undone in reverse after the key
            auto need = [&](bool want, const std::vector<BYTE>& held, BYTE vk) {
                if (!want && alone)
                    for (BYTE v : held) around.emplace_back(v, false);
                else if (want && held.empty())
                    around.emplace_back(vk, true);
            };
            need(ShiftStateHasShift(s.shift), heldShift, VK_SHIFT);
            need(ShiftStateHasAltGr(s.shift), heldAltGr, kVkAltGr);
            for (const auto& [v, down] : around) Key(layout, v, down);
            Key(layout, s.vk, true, s.level5 ? layout.Level5Lock() : 0);
            Key(layout, s.vk, false);
            for (auto a = around.rbegin(); a != around.rend(); ++a) Key(layout, a->first, !a->second);
        }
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
            requests_.Key(held_.Of(vk, kc), false);
            held_.Forget(vk);
            return;
        }
        if (!IsModifier(vk)) {
            pressFrom_ = requests_.size();
            pressVk_ = vk;
            pressKeymap_ = x11::KeymapGeneration();
        }
        x11::AroundKey around;
        uint32_t locked = x11::LockedMods(false);
        // The other locks leave the upper levels of our keys alone.
        if (lockOn) {
            around.lock = lockOn & ~locked;
        } else if (locked) {
            std::vector<x11::HeldForPress> others;
            for (const auto& [v, down] : held_)
                if (v != vk) others.push_back({down, IsShiftVk(v)});
            around = x11::CounterLocks(layout, others, kc, locked);
        }
        for (const auto& [key, down] : around.before) requests_.Key(key, down);
        if (around.lift) requests_.Lock(around.lift, false);
        if (around.lock) requests_.Lock(around.lock, true);
        requests_.Key(kc, true);
        if (around.lift) requests_.Lock(around.lift, true);
        if (around.lock) requests_.Lock(around.lock, false);
        for (const auto& [key, down] : around.after) requests_.Key(key, down);
        held_.Press(vk, kc);
    }

    Display* dpy_;
    x11::XTestRequests requests_;
    HeldKeys<unsigned> held_;             // down as the events have it
    size_t whole_ = 0;                    // the first whole_ requests end characters
    size_t pressFrom_ = kNone;            // where the last event, a press of a key that types, begins
    BYTE pressVk_ = 0;                    // that key
    unsigned long pressKeymap_ = 0;       // the keymap it was made for
    unsigned long long characters_ = 0;   // characters ended so far
    unsigned long long waitingSince_ = ~0ull;  // a character was begun at the last flush after these
    ScanAnswers answers_;
    std::set<BYTE> typedWhole_;  // keys down whose character went out whole
    std::string leftOut_;        // characters of the scan no key typed
    std::vector<EVENTMSG> unwritten_;  // the events of what is not written yet
    size_t wholeEvents_ = 0;           // the first of them end characters
    bool unwrittenWhole_ = true;       // they begin where nothing of ours was down
    int watchedFd_ = -1;         // the connection the message loop wakes for
    unsigned long keymapSeen_ = 0;                    // the keymap keys were last sent on
    std::chrono::steady_clock::time_point settledAt_;  // clients have caught up with it
    std::chrono::steady_clock::time_point heldSince_;  // the hold in use was given
    std::chrono::steady_clock::time_point turnCheckedAt_;
    x11::TypingTurn turn_;
    bool othersKeysChecked_ = false;  // no key of another is down since we took the turn
    std::chrono::steady_clock::time_point othersKeysSince_;
    int listening_ = 0;
    bool scanEnded_ = false;  // the playback ended; the turn goes once its events are out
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
