// Typing through the desktop portal's remote desktop
// (org.freedesktop.portal.RemoteDesktop): what a sandboxed program, or one
// under a compositor with neither a virtual keyboard nor a service of its
// own, can reach.  The desktop asks the user in a dialog whether Tolvan may
// control the keyboard; the answer is remembered through a restore token
// (kept by portal_token.cpp), so the dialog asks once, not at every start.
//
// Every portal call answers with a request object whose Response signal
// carries the result; the signal is listened for before the call, on the
// path the portal will use, so it cannot come first.
#include "keyboard/portal_output.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>

#include "internal/program.h"
#include "internal/report.h"
#include "internal/sysprofile.h"
#include "keyboard/portal_token.h"
#include "keyboard/service_output.h"

namespace w16 {
namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kIface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequestIface = "org.freedesktop.portal.Request";
constexpr const char* kSessionIface = "org.freedesktop.portal.Session";
constexpr uint32_t kDeviceKeyboard = 1;
// Remembered until the user takes the permission back.
constexpr uint32_t kPersistUntilRevoked = 2;
// How long the portal may take for what needs no answer from the user
// (it may be started for the call).
constexpr int kAnswerMs = 10000;
// After the user said no, the dialog asks again only after this long.
constexpr auto kAskAgainAfter = std::chrono::minutes(1);

// A request's outcome: 0 granted, 1 the user said no, 2 anything else.
struct Response {
    bool came = false;
    uint32_t code = 2;
    std::map<std::string, std::string> text;  // string and object-path results
    std::map<std::string, uint32_t> number;
};

int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* r = static_cast<Response*>(data);
    r->came = true;
    if (sd_bus_message_read(m, "u", &r->code) < 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0 || sd_bus_message_peek_type(m, &type, &contents) < 0) break;
        if (contents && (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0)) {
            const char* v = nullptr;
            if (sd_bus_message_read(m, "v", contents, &v) >= 0 && v) r->text[key] = v;
        } else if (contents && std::strcmp(contents, "u") == 0) {
            uint32_t v = 0;
            if (sd_bus_message_read(m, "v", "u", &v) >= 0) r->number[key] = v;
        } else {
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    return 0;
}

std::string Token(const char* what) {
    static unsigned n = 0;
    return "tolvan_" + std::string(what) + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

class PortalOutput final : public ServiceKeyOutput {
public:
    ~PortalOutput() override {
        ReleaseHeld();
        Disconnect();
    }

    const char* Name() const override { return "portal"; }

protected:
    bool Connect(std::string* why) override {
        if (!bus_ || bus_->Broken()) bus_ = BusLink::Session(why);
        if (!bus_) return false;
        if (declined_ && std::chrono::steady_clock::now() - declinedAt_ < kAskAgainAfter) {
            if (why) *why = "the user did not allow it";
            return false;
        }
        declined_ = false;
        granted_ = false;
        start_ = Response{};
        std::string err;
        Response created;
        sd_bus_slot* slot = nullptr;
        std::string session = Token("session");
        if (!Ask("CreateSession", &created, &slot, &err, [&](sd_bus_message* m, const std::string& handle) {
                return Options(m, {{"session_handle_token", session}}, {}, handle);
            }) ||
            created.code != 0) {
            if (why) *why = Unreachable(err.empty() ? "it would not make a session" : err);
            return false;
        }
        owner_ = bus_->OwnerOf(kName);
        session_ = created.text["session_handle"];
        if (session_.empty()) {
            if (why) *why = Unreachable("it made no session");
            return false;
        }
        sd_bus_match_signal(bus_->bus(), &closed_, kName, session_.c_str(), kSessionIface, "Closed",
                            &PortalOutput::OnClosed, this);
        std::string token = LoadPortalToken();
        hadToken_ = !token.empty();
        Response selected;
        if (!Ask("SelectDevices", &selected, &slot, &err, [&](sd_bus_message* m, const std::string& handle) {
                if (sd_bus_message_append(m, "o", session_.c_str()) < 0) return false;
                std::map<std::string, std::string> s;
                if (!token.empty()) s["restore_token"] = token;
                return Options(m, s, {{"types", kDeviceKeyboard}, {"persist_mode", kPersistUntilRevoked}}, handle);
            }) ||
            selected.code != 0) {
            if (why) *why = Unreachable(err.empty() ? "it would not give a keyboard" : err);
            return false;
        }
        // Start shows the dialog (unless the token spares it): its answer
        // comes when the user gives it, and keys wait meanwhile.
        if (!Ask("Start", &start_, &startSlot_, &err, [&](sd_bus_message* m, const std::string& handle) {
                return sd_bus_message_append(m, "os", session_.c_str(), "") >= 0 && Options(m, {}, {}, handle);
            }, false)) {
            if (why) *why = Unreachable(err);
            return false;
        }
        if (!hadToken_ && !told_) {
            told_ = true;
            TellKeyboardTrouble("A dialog of the desktop asks whether " + ProgramName() +
                                    " may control the keyboard. Scans wait until you allow it; the answer is "
                                    "remembered (in " + PortalTokenPath() + "), so it asks only this once.",
                                "Keyboard Output", true);
        }
        return true;
    }

    bool SessionReady() override {
        if (granted_) return true;
        if (!start_.came) return false;
        startSlot_ = sd_bus_slot_unref(startSlot_);
        if (start_.code != 0 || !(start_.number["devices"] & kDeviceKeyboard)) {
            // No again and again: the dialog comes back only after a while.
            // Told at once, though keys wait: none can go out meanwhile,
            // and held back this would wait as long as they do.
            if (start_.code == 1) {
                std::string text = "You did not allow " + ProgramName() +
                                   " to control the keyboard, so scans wait. The desktop asks again in a minute; or "
                                   "set another Output= in the [keyboard] section of " + SystemProfilePath() + ".";
                ShowReportNow(0, text.c_str(), "Keyboard Output", MB_OK | MB_ICONEXCLAMATION);
            }
            declinedAt_ = std::chrono::steady_clock::now();
            declined_ = true;
            MarkLost();
            start_ = Response{};
            return false;
        }
        granted_ = true;
        // Tokens are good for one start: the next start needs the new one.
        if (auto it = start_.text.find("restore_token"); it != start_.text.end() && !it->second.empty()) {
            std::string why;
            if (!SavePortalToken(it->second, &why))
                TellKeyboardTrouble("The desktop's permission to type cannot be remembered: " + why +
                                        ". Its dialog will ask again at the next start.",
                                    "Keyboard Output", true);
        }
        return true;
    }

    bool StillThere() override { return !owner_.empty() && bus_->OwnerOf(kName) == owner_; }

    sd_bus_message* KeyCall(uint32_t code, bool press) override {
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(bus_->bus(), &m, kName, kPath, kIface, "NotifyKeyboardKeycode") < 0)
            return nullptr;
        if (sd_bus_message_append(m, "o", session_.c_str()) < 0 || !Options(m, {}, {}) ||
            sd_bus_message_append(m, "iu", static_cast<int32_t>(code), press ? 1u : 0u) < 0) {
            sd_bus_message_unref(m);
            return nullptr;
        }
        return m;
    }

    std::string LostText() const override {
        if (declined_) return {};
        return "The desktop portal's remote-desktop session ended (the portal or the compositor ended, or the "
               "permission was taken back).\n\nScans wait and are typed, in order, once a new session is allowed; " +
               ProgramName() + " asks for one by itself.";
    }

    void Disconnect() override {
        if (bus_ && !bus_->Broken() && !session_.empty()) {
            sd_bus_message* m = nullptr;
            if (sd_bus_message_new_method_call(bus_->bus(), &m, kName, session_.c_str(), kSessionIface, "Close") >= 0) {
                bus_->Send(m);
                sd_bus_message_unref(m);
            }
        }
        closed_ = sd_bus_slot_unref(closed_);
        startSlot_ = sd_bus_slot_unref(startSlot_);
        session_.clear();
        granted_ = false;
        ServiceKeyOutput::Disconnect();
    }

private:
    static int OnClosed(sd_bus_message*, void* data, sd_bus_error*) {
        static_cast<PortalOutput*>(data)->MarkLost();
        return 0;
    }

    static bool Options(sd_bus_message* m, const std::map<std::string, std::string>& texts,
                        const std::map<std::string, uint32_t>& numbers, const std::string& handle = "") {
        if (sd_bus_message_open_container(m, 'a', "{sv}") < 0) return false;
        auto add = [m](const char* key, char type, const void* value) {
            const char sig[2] = {type, 0};
            return sd_bus_message_open_container(m, 'e', "sv") >= 0 && sd_bus_message_append(m, "s", key) >= 0 &&
                   sd_bus_message_open_container(m, 'v', sig) >= 0 && sd_bus_message_append_basic(m, type, value) >= 0 &&
                   sd_bus_message_close_container(m) >= 0 && sd_bus_message_close_container(m) >= 0;
        };
        if (!handle.empty() && !add("handle_token", 's', handle.c_str())) return false;
        for (const auto& [k, v] : texts)
            if (!add(k.c_str(), 's', v.c_str())) return false;
        for (const auto& [k, v] : numbers)
            if (!add(k.c_str(), 'u', &v)) return false;
        return sd_bus_message_close_container(m) >= 0;
    }

    // Calls method with the arguments args appends (its options last,
    // given the request's handle token to add), listening for the
    // request's Response first; with wait, until it came.
    template <typename Args>
    bool Ask(const char* method, Response* out, sd_bus_slot** slot, std::string* why, Args args, bool wait = true) {
        std::string handle = Token("request");
        std::string sender = bus_->UniqueName();
        if (sender.empty()) return false;
        sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.') c = '_';
        std::string request = std::string(kPath) + "/request/" + sender + "/" + handle;
        *slot = sd_bus_slot_unref(*slot);
        if (sd_bus_match_signal(bus_->bus(), slot, kName, request.c_str(), kRequestIface, "Response", OnResponse,
                                out) < 0)
            return false;
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(bus_->bus(), &m, kName, kPath, kIface, method) < 0) return false;
        bool ok = args(m, handle);
        if (ok) ok = bus_->Call(m, kAnswerMs, nullptr, why);
        sd_bus_message_unref(m);
        if (!ok) return false;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
        while (wait && !out->came && std::chrono::steady_clock::now() < until)
            if (!bus_->Pump(100)) return false;
        if (wait) *slot = sd_bus_slot_unref(*slot);
        if (wait && !out->came) {
            if (why) *why = "it did not answer " + std::string(method);
            return false;
        }
        return true;
    }

    std::string Unreachable(const std::string& err) const {
        return "The desktop portal (" + std::string(kName) + ") offers no remote desktop here: " + err +
               ".\n\nThe portal of GNOME and KDE has it (package xdg-desktop-portal-gnome or -kde); or set "
               "another Output= in the [keyboard] section of " + SystemProfilePath() + ".";
    }

    std::string session_;
    std::string owner_;  // the portal's unique name: a new portal knows nothing of our session
    Response start_;
    sd_bus_slot* startSlot_ = nullptr;
    sd_bus_slot* closed_ = nullptr;
    bool granted_ = false;
    bool hadToken_ = false;
    bool told_ = false;
    bool declined_ = false;
    std::chrono::steady_clock::time_point declinedAt_{};
};

}  // namespace

PortalOffer ProbePortal() {
    PortalOffer offer;
    std::string why;
    auto bus = BusLink::Session(&why);
    if (!bus) {
        offer.why = why;
        return offer;
    }
    uint32_t types = 0;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    // The portal may be started for this question, as for any.
    int r = sd_bus_get_property_trivial(bus->bus(), kName, kPath, kIface, "AvailableDeviceTypes", &e, 'u', &types);
    if (r < 0)
        offer.why = "the desktop portal offers no remote desktop (" + BusLink::Describe(&e, r) + ")";
    else if (!(types & kDeviceKeyboard))
        offer.why = "the desktop portal's remote desktop offers no keyboard";
    else
        offer.offered = true;
    sd_bus_error_free(&e);
    return offer;
}

std::unique_ptr<KeyOutput> OpenPortalOutput(std::string* why) {
    auto out = std::make_unique<PortalOutput>();
    if (!out->Open(why)) return nullptr;
    return out;
}

}  // namespace w16
