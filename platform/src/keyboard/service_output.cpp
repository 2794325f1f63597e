#include "keyboard/service_output.h"

#include <cstdlib>
#include <vector>

#include "internal/journal.h"
#include "internal/report.h"
#include "w16/keyboard.h"
#include "w16/user.h"

namespace w16 {
namespace {

constexpr uint32_t kLeftShift = 42 + kEvdevOffset;
constexpr uint32_t kCapsLock = 58 + kEvdevOffset;
// How long the service may take to tell of a lock a key changed.
constexpr auto kLockNewsTakes = std::chrono::seconds(1);
// A service that went away is looked for again this often.
constexpr auto kRetryEvery = std::chrono::seconds(1);
// How long a full window waits for an answer before the key is offered
// again: the loop's timers must not starve behind a slow service.
constexpr int kRoomWaitMs = 20;
// Keys this far apart belong to two scans (a scan ends after 200 ms of
// quiet on the line).
constexpr auto kPauseBeforeScan = std::chrono::milliseconds(100);
// How long the first answers of a new session may take.
constexpr int kSettleMs = 3000;

bool IsModifierVk(BYTE vk) {
    switch (vk) {
        case 0x10: case 0x11: case 0x12: case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5:
            return true;
        default:
            return false;
    }
}

}  // namespace

ServiceKeyOutput::~ServiceKeyOutput() = default;

void ServiceKeyOutput::Disconnect() { bus_.reset(); }

bool ServiceKeyOutput::Open(std::string* why) {
    settled_ = false;
    if (Connect(why) && (!SessionReady() || (settled_ = Settle(why)))) return true;
    Disconnect();
    return false;
}

// A session that waited (for the user's approval) settles once it can.
bool ServiceKeyOutput::Settled() {
    if (settled_) return true;
    if (!SessionReady()) return false;
    std::string why;
    settled_ = Settle(&why);
    if (!settled_) lost_ = true;
    return settled_;
}

void ServiceKeyOutput::ReleaseHeld() {
    if (!connected_ || !bus_ || bus_->Broken()) return;
    // Modifiers last: a key let go while Shift is still down types nothing.
    for (bool modifiers : {false, true})
        for (const auto& [vk, kc] : pressedAs_)
            if (IsModifierVk(vk) == modifiers) SendKey(kc, false);
    if (capsOff_) {
        SendKey(kCapsLock, true);
        SendKey(kCapsLock, false);
    }
    bus_->Drain(1000);
}

bool ServiceKeyOutput::Settle(std::string* why) {
    for (bool press : {true, false}) {
        sd_bus_message* m = KeyCall(kLeftShift - kEvdevOffset, press);
        if (!m) {
            if (why) *why = "the call cannot be made";
            return false;
        }
        std::string err;
        bool ok = bus_->Call(m, kSettleMs, nullptr, &err);
        sd_bus_message_unref(m);
        if (!ok) {
            if (why) *why = err;
            return false;
        }
    }
    // The seat has a keyboard from now on (a headless compositor has none
    // before), and our own wl_keyboard hears its keymap.
    if (keymap_) {
        bool gone = false;
        keymap_->Poll(0, &gone);
        if (gone) keymap_.reset();
    }
    if (!keymap_) {
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        if (wl && *wl) keymap_ = CompositorKeymap::Connect(nullptr);
    }
    if (keymap_) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
        bool gone = false;
        while (!keymap_->Layout() && std::chrono::steady_clock::now() < until && !gone) keymap_->Poll(50, &gone);
        if (gone) keymap_.reset();
    }
    TakeKeymap();
    // A session made again: a character waits for the modifiers the scan
    // held down; the key of a character half out is not made again (it
    // may have arrived).
    std::vector<std::pair<BYTE, uint32_t>> held(pressedAs_.begin(), pressedAs_.end());
    for (const auto& [vk, kc] : held) {
        if (IsModifierVk(vk))
            SendKey(kc, true);
        else
            pressedAs_.Forget(vk);
    }
    return true;
}

void ServiceKeyOutput::TakeKeymap() {
    if (!keymap_ || !keymap_->Layout()) return;
    if (!layout_)
        layout_ = keymap_->Layout();
    else if (keymap_->Layout() != layout_)
        pending_ = keymap_->Layout();
}

const KeyLayout& ServiceKeyOutput::Layout() {
    // A new keymap only between scans: a scan looked up on the old one is
    // typed with it.
    if (pending_ && pressedAs_.empty() && !TypingUnderway()) {
        layout_ = std::move(pending_);
        pending_.reset();
    }
    return layout_ ? *layout_ : NamedLayout();
}

void ServiceKeyOutput::GoneNow() {
    connected_ = false;
    retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
    std::string text = LostText();
    Disconnect();
    // The keys still to go wait, and the box with them while they do.
    if (!text.empty()) TellKeyboardTrouble(text, "Keyboard Output", true);
}

bool ServiceKeyOutput::Ready() {
    if (connected_) {
        // A scan's first key is not given to a service that went away
        // meanwhile: asked now, it waits for the next one instead of being
        // lost on the way.
        if (bus_ && settled_ && pressedAs_.empty() && std::chrono::steady_clock::now() - lastKey_ >= kPauseBeforeScan) {
            bus_->Pump(0);
            if (!lost_ && !StillThere()) lost_ = true;
            if (!lost_ && !capsOff_) LockOffForScan();
        }
        if (bus_ && !settled_) bus_->Pump(0);
        if (!bus_ || bus_->Broken() || lost_ || !bus_->TakeError().empty() || (!Settled() && lost_)) {
            GoneNow();
            return false;
        }
        return settled_;
    }
    if (std::chrono::steady_clock::now() < retryAt_) return false;
    retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
    lost_ = false;
    std::string why;
    if (!Open(&why)) return false;
    connected_ = true;
    return settled_;
}

bool ServiceKeyOutput::Room(size_t calls) {
    if (bus_->InFlight() + calls <= kWindow) return true;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoomWaitMs);
    while (bus_->InFlight() + calls > kWindow) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !bus_->Pump(static_cast<int>(left.count()))) return false;
    }
    return true;
}

bool ServiceKeyOutput::SendKey(uint32_t kc, bool press) {
    sd_bus_message* m = KeyCall(kc - kEvdevOffset, press);
    if (!m) return false;
    bool ok = bus_->Send(m);
    sd_bus_message_unref(m);
    return ok;
}

// A dead key and the key after it, each with its Shift or AltGr, at once:
// the engine cannot stop between them, so the dead key never waits for a
// key of the next scan.  Modifier keys the scan holds down already stay.
bool ServiceKeyOutput::SendSequence(const KeyLayout& layout, const KeyLayout::Stroke* strokes, size_t n) {
    std::vector<std::pair<uint32_t, bool>> keys;
    uint32_t shift = layout.KeycodeForVk(VK_SHIFT), altGr = layout.KeycodeForVk(VK_RMENU);
    for (size_t i = 0; i < n; ++i) {
        bool pressShift = ShiftStateHasShift(strokes[i].shift) && !pressedAs_.Holds(VK_SHIFT);
        bool pressAltGr = ShiftStateHasAltGr(strokes[i].shift) && !pressedAs_.Holds(VK_RMENU);
        uint32_t kc = layout.KeycodeForVk(strokes[i].vk);
        if (pressShift) keys.emplace_back(shift, true);
        if (pressAltGr) keys.emplace_back(altGr, true);
        keys.emplace_back(kc, true);
        keys.emplace_back(kc, false);
        if (pressAltGr) keys.emplace_back(altGr, false);
        if (pressShift) keys.emplace_back(shift, false);
    }
    if (!Room(keys.size())) return false;
    for (const auto& [kc, press] : keys) {
        if (kc <= kEvdevOffset) continue;
        if (!SendKey(kc, press)) {
            GoneNow();
            return false;
        }
    }
    lastKey_ = std::chrono::steady_clock::now();
    return true;
}

bool ServiceKeyOutput::Deliver(const EVENTMSG& ev) {
    if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
    if (!Ready()) return false;
    BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
    bool press = ev.message == WM_KEYDOWN;
    const KeyLayout& layout = Layout();
    const KeyLayout::Stroke* strokes = nullptr;
    if (size_t n = layout.Sequence(vk, &strokes)) return !press || SendSequence(layout, strokes, n);
    uint32_t kc = layout.KeycodeForVk(vk);
    if (!press) {
        if (!pressedAs_.Holds(vk)) return true;  // never went down: nothing to release
        kc = pressedAs_.Of(vk, kc);
    }
    if (kc <= kEvdevOffset) return true;
    if (!Room(1)) return false;
    if (!SendKey(kc, press)) {
        GoneNow();
        return false;
    }
    if (press)
        pressedAs_.Press(vk, kc);
    else
        pressedAs_.Forget(vk);
    lastKey_ = std::chrono::steady_clock::now();
    return true;
}

void ServiceKeyOutput::Flush() {
    if (connected_ && bus_) bus_->Pump(0);
}

// The user's Caps Lock would turn the scan's letters around: it is off
// while the scan is typed.  The service tells of the lock only some time
// after a key changed it, so just after we put it back it is on.
void ServiceKeyOutput::LockOffForScan() {
    bool on = std::chrono::steady_clock::now() < capsBackAt_ || CapsLocked();
    if (!on) return;
    SendKey(kCapsLock, true);
    SendKey(kCapsLock, false);
    capsOff_ = true;
}

void ServiceKeyOutput::PlaybackEnded() {
    if (!capsOff_ || !connected_ || !bus_ || !pressedAs_.empty()) return;
    SendKey(kCapsLock, true);
    SendKey(kCapsLock, false);
    bus_->Pump(0);
    capsOff_ = false;
    capsBackAt_ = std::chrono::steady_clock::now() + kLockNewsTakes;
}

void ServiceKeyOutput::FollowKeymap() {
    if (connected_ && bus_) bus_->Pump(0);
    if (!keymap_) return;
    bool gone = false;
    if (keymap_->Poll(0, &gone)) TakeKeymap();
    // The compositor ended: a new one's keymap is read when the session
    // is made again.
    if (gone) keymap_.reset();
}

}  // namespace w16
