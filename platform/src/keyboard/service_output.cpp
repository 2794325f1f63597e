#include "keyboard/service_output.h"

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "keyboard/seat_keymap.h"

namespace w16 {
namespace {

constexpr uint16_t kLeftShift = 42;
constexpr uint16_t kCapsLock = 58;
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
// How long the service may take to tell of a lock a key changed.
constexpr auto kLockNewsTakes = std::chrono::seconds(1);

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

void ServiceKeyOutput::ReleaseHeld() {
    if (!connected_ || !bus_ || bus_->Broken()) return;
    // Modifiers last: a key let go while Shift is still down types nothing.
    for (bool modifiers : {false, true})
        for (const auto& [vk, code] : pressedAs_)
            if (IsModifierVk(vk) == modifiers) SendKey(code, false);
    if (capsOff_) {
        SendKey(kCapsLock, true);
        SendKey(kCapsLock, false);
    }
    bus_->Drain(1000);
}

bool ServiceKeyOutput::Settle(std::string* why) {
    for (bool press : {true, false}) {
        sd_bus_message* m = KeyCall(kLeftShift, press);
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
    RenewDesktopLayout();
    // A session made again: a character waits for the modifiers the scan
    // held down; the key of a character half out is not made again (it
    // may have arrived).
    std::vector<std::pair<BYTE, uint16_t>> held(pressedAs_.begin(), pressedAs_.end());
    for (const auto& [vk, code] : held) {
        if (IsModifierVk(vk))
            SendKey(code, true);
        else
            pressedAs_.Forget(vk);
    }
    return true;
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
            // IBus may have come up or gone since the last scan.
            if (!lost_) settleMs_ = ModifierSettleMs();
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

bool ServiceKeyOutput::SendKey(uint16_t code, bool press) {
    sd_bus_message* m = KeyCall(code, press);
    if (!m) return false;
    bool ok = bus_->Send(m);
    sd_bus_message_unref(m);
    return ok;
}

bool IsModifierCode(uint16_t code) {
    switch (code) {
        case 29: case 42: case 54: case 56: case 97: case 100: case 125: case 126:
            return true;
        default:
            return false;
    }
}

// Where the service needs a modifier change and a key apart: true while
// the one before has not settled (every call answered, then the time).
bool ServiceKeyOutput::Settling(const std::vector<Code>& codes) {
    if (settleMs_ <= 0 || codes.empty()) return false;
    bool modifier = IsModifierCode(codes.front().code);
    if (modifier == lastWasModifier_) return false;
    if (bus_->InFlight() > 0) {
        bus_->Pump(kRoomWaitMs);
        if (bus_->InFlight() > 0) return true;
        lastChangeAt_ = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - lastChangeAt_ < std::chrono::milliseconds(settleMs_);
}

// All of them or none: a dead key and the key after it go together.
bool ServiceKeyOutput::Send(const std::vector<Code>& codes) {
    if (Settling(codes)) return false;
    if (!Room(codes.size())) return false;
    for (const Code& c : codes)
        if (!SendKey(c.code, c.press)) {
            GoneNow();
            return false;
        }
    lastKey_ = std::chrono::steady_clock::now();
    lastWasModifier_ = IsModifierCode(codes.back().code);
    lastChangeAt_ = lastKey_;
    return true;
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

void ServiceKeyOutput::Flush() {
    if (connected_ && bus_) bus_->Pump(0);
}

void ServiceKeyOutput::FollowKeymap() {
    if (connected_ && bus_) bus_->Pump(0);
}

}  // namespace w16
