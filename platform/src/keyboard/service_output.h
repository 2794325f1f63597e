// What the key outputs that type through a desktop service on the session
// bus share (GNOME's remote desktop, the portal): the kernel's key codes,
// read by the desktop with its own keymap (KeyCodeOutput), sent as calls
// that are not waited for one by one but never more in flight than a
// bound; and a service that goes away waited for, scans held, until it is
// back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keyboard/dbus_calls.h"
#include "keyboard/keycode_output.h"

namespace w16 {

class ServiceKeyOutput : public KeyCodeOutput {
public:
    ~ServiceKeyOutput() override;

    // Connect and Settle; false with *why, the session dropped again.
    bool Open(std::string* why);

    void Flush() override;
    void FollowKeymap() override;
    void PlaybackEnded() override;

    // Calls in flight at most: enough to keep the service busy, few enough
    // that a stalled one holds back little.
    static constexpr size_t kWindow = 64;

protected:
    // Starts the session (again); false with *why.  Sets bus_.
    virtual bool Connect(std::string* why) = 0;
    // The call that presses or releases a kernel key code; nullptr when it
    // cannot be made.
    virtual sd_bus_message* KeyCall(uint32_t code, bool press) = 0;
    // False while the session waits for something (the user's approval):
    // keys wait meanwhile.
    virtual bool SessionReady() { return true; }
    // Whether the service that holds the session is still the one on the
    // bus (one round trip): asked before each scan.
    virtual bool StillThere() { return true; }
    // Whether the seat's Caps Lock is on (the user's: every keyboard of a
    // seat shares it); false where the service does not say.
    virtual bool CapsLocked() { return false; }
    // How long a modifier change and a key must lie apart, once the
    // service has taken every call before: 0 where it keeps them in order.
    // gnome-shell hands keys to the input method (IBus) and back, but not
    // the modifiers, so a Shift let go right after its key can overtake it.
    // Asked before each scan.
    virtual int ModifierSettleMs() { return 0; }
    // What the user is told, once, when the service went away ("" for
    // nothing).
    virtual std::string LostText() const = 0;
    // Drops the session: the service releases its keys itself.
    virtual void Disconnect();

    // Once the session can type: mutter drops the first key of a new
    // session, so a Shift goes first, after which the seat has a keyboard
    // (a headless compositor has none before) whose keymap is read.  False
    // with *why when the service fails already.
    bool Settle(std::string* why);
    // Marks the session lost (a signal saw it close, the name went away).
    void MarkLost() { lost_ = true; }
    // Lets go of what is down and waits a moment for it to go out; the
    // subclass calls it before it ends its session.
    void ReleaseHeld();

    std::unique_ptr<BusLink> bus_;

private:
    bool Ready() override;
    bool Send(const std::vector<Code>& codes) override;
    bool Settled();
    bool Room(size_t calls);
    bool SendKey(uint16_t code, bool press);
    void LockOffForScan();
    void GoneNow();

    bool lost_ = false;
    bool connected_ = true;
    bool settled_ = false;
    std::chrono::steady_clock::time_point retryAt_{};
    std::chrono::steady_clock::time_point lastKey_{};
    // Caps Lock the user had on, turned off for a scan and on again after.
    bool capsOff_ = false;
    // The last key sent was a modifier; when a key or modifier last went.
    bool lastWasModifier_ = false;
    std::chrono::steady_clock::time_point lastChangeAt_{};
    int settleMs_ = 0;
    bool Settling(const std::vector<Code>& codes);
    std::chrono::steady_clock::time_point capsBackAt_{};
};

}  // namespace w16
