// Typing into GNOME: a remote-desktop session of mutter's own
// (org.gnome.Mutter.RemoteDesktop), which takes key presses over the
// session bus from any program of the user's, with no dialog.
//
// Keys go as evdev key codes (NotifyKeyboardKeycode), looked up in the
// keymap the compositor gives its clients, so the desktop types them with
// the user's layout exactly as it would a keyboard's.  Its keysym call is
// not used: it types only what the current layout has, and makes a
// level-three symbol on a layout without a level-three key into the key's
// plain one, a wrong character without a word.
#include "keyboard/gnome_output.h"

#include <cstring>

#include "internal/program.h"
#include "internal/sysprofile.h"
#include "keyboard/service_output.h"

namespace w16 {
namespace {

// mutter serves the interface under this name; gnome-shell, which is
// mutter as a library, does too.  The shell's own name is tried after it
// for shells that keep the objects there.
constexpr const char* kBusNames[] = {"org.gnome.Mutter.RemoteDesktop", "org.gnome.Shell"};
constexpr const char* kPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kIface = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionIface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr uint32_t kDeviceKeyboard = 1;
// How far apart a modifier change and a key go under gnome-shell with IBus.
constexpr int kIBusSettleMs = 40;

// The device types the service at name offers; false when it has no such
// interface there.
bool DeviceTypes(sd_bus* bus, const char* name, uint32_t* types, std::string* why) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_trivial(bus, name, kPath, kIface, "SupportedDeviceTypes", &e, 'u', types);
    if (r < 0 && why) *why = BusLink::Describe(&e, r);
    sd_bus_error_free(&e);
    return r >= 0;
}

std::string Refused(const std::string& err) {
    return "GNOME refused " + ProgramName() + " a remote-desktop session (" + err +
           ").\n\nA sandbox (Flatpak, Snap) lets programs reach only the desktop portal: set Output=portal in the "
           "[keyboard] section of " + SystemProfilePath() +
           " to ask through it (a dialog asks once). Otherwise set Output=uinput there.";
}

class GnomeOutput final : public ServiceKeyOutput {
public:
    ~GnomeOutput() override {
        ReleaseHeld();
        Disconnect();
    }

    const char* Name() const override { return "gnome"; }

protected:
    bool Connect(std::string* why) override {
        if (!bus_ || bus_->Broken()) bus_ = BusLink::Session(why);
        if (!bus_) return false;
        name_.clear();
        std::string err;
        for (const char* name : kBusNames) {
            uint32_t types = 0;
            if (!bus_->HasOwner(name) || !DeviceTypes(bus_->bus(), name, &types, &err)) continue;
            if (!(types & kDeviceKeyboard)) {
                if (why) *why = "GNOME's remote desktop (" + std::string(name) + ") offers no keyboard.";
                return false;
            }
            name_ = name;
            break;
        }
        if (name_.empty()) {
            if (why)
                *why = "GNOME's remote desktop (org.gnome.Mutter.RemoteDesktop) is not on the session bus: this "
                       "is not a GNOME session, or its compositor is not running.";
            return false;
        }
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus_->bus(), name_.c_str(), kPath, kIface, "CreateSession", &e, &reply, "");
        const char* path = nullptr;
        if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
        if (r >= 0 && path) session_ = path;
        sd_bus_message_unref(reply);
        if (r < 0) {
            std::string text = BusLink::Describe(&e, r);
            bool denied = sd_bus_error_has_name(&e, SD_BUS_ERROR_ACCESS_DENIED) ||
                          sd_bus_error_has_name(&e, "org.freedesktop.DBus.Error.NotSupported");
            sd_bus_error_free(&e);
            if (why) *why = denied ? Refused(text) : "GNOME's remote desktop did not make a session: " + text + ".";
            return false;
        }
        owner_ = bus_->OwnerOf(name_.c_str());
        // The session ends when the compositor ends it or goes away; keys
        // then wait for a new one.
        sd_bus_match_signal(bus_->bus(), &closed_, name_.c_str(), session_.c_str(), kSessionIface, "Closed",
                            &GnomeOutput::OnClosed, this);
        std::string rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='" + name_ + "'";
        sd_bus_add_match(bus_->bus(), &owner_slot_, rule.c_str(), &GnomeOutput::OnOwner, this);
        r = sd_bus_call_method(bus_->bus(), name_.c_str(), session_.c_str(), kSessionIface, "Start", &e, nullptr, "");
        if (r < 0) {
            std::string text = BusLink::Describe(&e, r);
            bool denied = sd_bus_error_has_name(&e, SD_BUS_ERROR_ACCESS_DENIED);
            sd_bus_error_free(&e);
            if (why) *why = denied ? Refused(text) : "GNOME's remote desktop did not start the session: " + text + ".";
            return false;
        }
        return true;
    }

    sd_bus_message* KeyCall(uint32_t code, bool press) override {
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(bus_->bus(), &m, name_.c_str(), session_.c_str(), kSessionIface,
                                           "NotifyKeyboardKeycode") < 0)
            return nullptr;
        if (sd_bus_message_append(m, "ub", code, press ? 1 : 0) < 0) {
            sd_bus_message_unref(m);
            return nullptr;
        }
        return m;
    }

    bool CapsLocked() override {
        int on = 0;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        int r = sd_bus_get_property_trivial(bus_->bus(), name_.c_str(), session_.c_str(), kSessionIface,
                                            "CapsLockState", &e, 'b', &on);
        sd_bus_error_free(&e);
        return r >= 0 && on;
    }

    // Under gnome-shell 43 with IBus a Shift let go as soon as its key was
    // answered was at times read before the key: 2 ms apart was enough on
    // an idle machine, 10 on a busy one most of the time.
    int ModifierSettleMs() override {
        return bus_->HasOwner("org.gnome.Shell") && bus_->HasOwner("org.freedesktop.IBus") ? kIBusSettleMs : 0;
    }
    bool StillThere() override { return !owner_.empty() && bus_->OwnerOf(name_.c_str()) == owner_; }

    std::string LostText() const override {
        return "The connection to GNOME's remote desktop (" + name_ +
               ") was lost: the compositor ended or restarted.\n\nScans wait and are typed, in order, once it is "
               "back; " + ProgramName() + " connects again by itself.";
    }

    void Disconnect() override {
        if (bus_ && !bus_->Broken() && !session_.empty()) {
            sd_bus_message* m = nullptr;
            if (sd_bus_message_new_method_call(bus_->bus(), &m, name_.c_str(), session_.c_str(), kSessionIface,
                                               "Stop") >= 0) {
                bus_->Send(m);
                sd_bus_message_unref(m);
            }
        }
        closed_ = sd_bus_slot_unref(closed_);
        owner_slot_ = sd_bus_slot_unref(owner_slot_);
        session_.clear();
        ServiceKeyOutput::Disconnect();
    }

private:
    static int OnClosed(sd_bus_message*, void* data, sd_bus_error*) {
        static_cast<GnomeOutput*>(data)->MarkLost();
        return 0;
    }
    static int OnOwner(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<GnomeOutput*>(data);
        const char *name = nullptr, *from = nullptr, *to = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &from, &to) < 0 || !name) return 0;
        if (self->name_ == name && self->owner_ != (to ? to : "")) self->MarkLost();
        return 0;
    }

    std::string name_;
    std::string owner_;
    std::string session_;
    sd_bus_slot* closed_ = nullptr;
    sd_bus_slot* owner_slot_ = nullptr;
};

}  // namespace

GnomeOffer ProbeGnome() {
    GnomeOffer offer;
    std::string why;
    auto bus = BusLink::Session(&why);
    if (!bus) {
        offer.why = why;
        return offer;
    }
    for (const char* name : kBusNames) {
        uint32_t types = 0;
        if (!bus->HasOwner(name) || !DeviceTypes(bus->bus(), name, &types, &why)) continue;
        offer.busName = name;
        offer.offered = (types & kDeviceKeyboard) != 0;
        if (!offer.offered) offer.why = "GNOME's remote desktop offers no keyboard";
        return offer;
    }
    offer.why = "GNOME's remote desktop is not on the session bus";
    return offer;
}

std::unique_ptr<KeyOutput> OpenGnomeOutput(std::string* why) {
    auto out = std::make_unique<GnomeOutput>();
    if (!out->Open(why)) return nullptr;
    return out;
}

}  // namespace w16
