// Typing into KDE Plasma on Wayland through KWin's fake input
// (org_kde_kwin_fake_input), which needs no root.  KWin offers it only to a
// program whose desktop file grants it
// (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, the file's Exec= naming
// the program's path); the package installs one.  It takes the kernel's key
// codes, which KWin reads with the seat's keymap: the keys are looked up on
// that keymap (DesktopLayout), so each character comes out as itself.
#include "keyboard/kde_output.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fake-input-client.h"
#include "internal/keyout.h"
#include "internal/program.h"
#include "keyboard/client_backlog.h"
#include "keyboard/keycode_output.h"
#include "w16/keyboard.h"

namespace w16 {
namespace {

// keyboard_key arrived in version 4.
constexpr uint32_t kKeysSince = 4;
// A key request on the wire: header and two arguments.
constexpr size_t kBytesPerKey = 16;
// How often a KWin that went away is looked for again.
constexpr auto kRetryEvery = std::chrono::seconds(5);
// KWin hands every key to the focused application at once, and cuts off
// one whose socket it can no longer write to: the keys go in batches (128
// key events), each confirmed by a round trip (its answer comes once KWin
// has handled and passed on all before it), and the next waits while the
// application that took them has much of them unread (client_backlog.h).
// Where the kernel does not show that, batches of 16 key events with a
// pause of 15 ms after each, which a GTK window kept up with.
constexpr KeyBatches::Pace kPace = {128 * kBytesPerKey, 16 * kBytesPerKey, std::chrono::milliseconds(15)};

struct Globals {
    uint32_t fakeInput = 0, version = 0;
    bool kwin = false;  // interfaces only KWin offers
};

void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        g->fakeInput = name;
        g->version = version;
    }
    if (std::strncmp(interface, "org_kde_kwin_", 13) == 0 || std::strncmp(interface, "org_kde_plasma_", 15) == 0)
        g->kwin = true;
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

std::string OwnPath() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ProgramName();
    path[n] = '\0';
    return path;
}

std::string NotGranted() {
    std::string exe = OwnPath();
    return "KWin offers its fake input (org_kde_kwin_fake_input) only to programs whose desktop file grants it, "
           "and none grants it to " + exe + ".\n\n"
           "Installed from its package or with \"make install\", " + ProgramName() +
           " brings that desktop file (tolvan.desktop). For a copy started from elsewhere, write these lines into "
           "~/.local/share/applications/tolvan-local.desktop and start it again:\n"
           "[Desktop Entry]\nType=Application\nName=" + ProgramName() + "\nExec=" + exe +
           "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input";
}

// One connection to KWin with the fake input bound.
struct Connection {
    wl_display* dpy = nullptr;
    wl_registry* registry = nullptr;
    org_kde_kwin_fake_input* input = nullptr;
    std::unique_ptr<KeyBatches> batches;

    ~Connection() {
        batches.reset();
        if (input) org_kde_kwin_fake_input_destroy(input);
        if (registry) wl_registry_destroy(registry);
        if (dpy) wl_display_disconnect(dpy);
    }
};

std::unique_ptr<Connection> Connect(std::string* why) {
    auto fail = [why](const std::string& text) -> std::unique_ptr<Connection> {
        if (why) *why = text;
        return nullptr;
    };
    auto c = std::make_unique<Connection>();
    c->dpy = wl_display_connect(nullptr);
    if (!c->dpy) return fail("No Wayland compositor can be reached (WAYLAND_DISPLAY), so keys cannot be typed through KWin.");
    Globals g;
    c->registry = wl_display_get_registry(c->dpy);
    wl_registry_add_listener(c->registry, &kRegistry, &g);
    if (wl_display_roundtrip(c->dpy) < 0) return fail("The Wayland compositor did not answer.");
    if (!g.fakeInput)
        return fail(g.kwin ? NotGranted()
                           : "The Wayland compositor is not KWin: it offers no fake input (org_kde_kwin_fake_input).");
    if (g.version < kKeysSince)
        return fail("KWin's fake input is too old to type keys (version " + std::to_string(g.version) +
                    "; KWin 5.23 or later is needed).");
    c->input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(c->registry, g.fakeInput, &org_kde_kwin_fake_input_interface, kKeysSince));
    // KWin takes input only from a client that has said who it is; the
    // grant itself is the desktop file's.
    org_kde_kwin_fake_input_authenticate(c->input, ProgramName().c_str(),
                                         "types what a bar-code reader or scale sends on a serial port");
    if (wl_display_roundtrip(c->dpy) < 0) return fail("KWin refused " + ProgramName() + " its fake input.\n\n" + NotGranted());
    c->batches = std::make_unique<KeyBatches>(c->dpy, kPace);
    return c;
}

class KdeOutput final : public KeyCodeOutput {
public:
    explicit KdeOutput(std::unique_ptr<Connection> c) : c_(std::move(c)) {}

    ~KdeOutput() override {
        if (!c_) return;
        // What is still down goes up before the connection goes.
        for (const auto& [vk, code] : pressedAs_) org_kde_kwin_fake_input_keyboard_key(c_->input, code, 0);
        while (wl_display_flush(c_->dpy) < 0 && errno == EAGAIN) {
            pollfd p{wl_display_get_fd(c_->dpy), POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) break;
        }
    }

    void Flush() override {
        if (!c_) return;
        if (!c_->batches->Send() && Broken()) Lose();
        if (c_) Drain();
    }

    const char* Name() const override { return "kde"; }

private:
    bool Broken() const { return wl_display_get_error(c_->dpy) != 0; }

    // A KWin that went away is seen before keys are handed to it, not after.
    bool Ready() override {
        if (c_) Drain();
        return c_ || Reconnect();
    }

    bool Send(const std::vector<Code>& codes) override {
        if (codes.empty()) return true;
        size_t bytes = codes.size() * kBytesPerKey;
        // A batch ends only where no character key is down.
        bool characterDown = false, modifierDown = false;
        for (const auto& [vk, code] : pressedAs_) (IsModifierVk(vk) ? modifierDown : characterDown) = true;
        bool mayGo = codes.front().press && !characterDown ? c_->batches->MayStart(modifierDown, bytes)
                                                           : c_->batches->Room(bytes);
        if (!mayGo) {
            // Keys given to a KWin gone would be lost: they wait for the next.
            if (Broken()) Lose();
            return false;
        }
        for (const Code& c : codes) org_kde_kwin_fake_input_keyboard_key(c_->input, c.code, c.press ? 1 : 0);
        c_->batches->Queued(bytes);
        return true;
    }

    // Reads what KWin sent (nothing is asked of it, but a protocol error or
    // a hang-up shows here), without waiting.
    void Drain() {
        pollfd p{wl_display_get_fd(c_->dpy), POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        if (p.revents & (POLLHUP | POLLERR)) {
            Lose();
            return;
        }
        if (wl_display_prepare_read(c_->dpy) != 0) {
            if (wl_display_dispatch_pending(c_->dpy) < 0) Lose();
            return;
        }
        if (wl_display_read_events(c_->dpy) < 0 || wl_display_dispatch_pending(c_->dpy) < 0) Lose();
    }

    // KWin went away (restarted, or the session ended): the scans wait, and
    // it is looked for again every few seconds.  What was written and not
    // yet read went with it.
    void Lose() {
        c_.reset();
        retryAt_ = std::chrono::steady_clock::now() + kRetryEvery;
        if (told_) return;
        told_ = true;
        TellKeyboardTrouble("The connection to KWin was lost, so keys cannot be typed for now.\n\nScans wait until "
                            "KWin is back: it is looked for every " +
                            std::to_string(std::chrono::seconds(kRetryEvery).count()) +
                            " seconds, and what waited is typed then, in order.",
                            "Keyboard Output", false, true);
    }

    bool Reconnect() {
        auto now = std::chrono::steady_clock::now();
        if (now < retryAt_) return false;
        retryAt_ = now + kRetryEvery;
        c_ = Connect(nullptr);
        if (!c_) return false;
        told_ = false;
        // A key the scan holds (Shift for the next character) is down on
        // the new connection too.
        for (const auto& [vk, code] : pressedAs_) org_kde_kwin_fake_input_keyboard_key(c_->input, code, 1);
        return true;
    }

    std::unique_ptr<Connection> c_;
    bool told_ = false;
    std::chrono::steady_clock::time_point retryAt_;
};

}  // namespace

KeyOutputProbe ProbeKde() {
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy) return {};
    Globals g;
    wl_registry* registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(registry, &kRegistry, &g);
    bool answered = wl_display_roundtrip(dpy) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(dpy);
    if (!answered || !g.kwin) return {};
    if (g.fakeInput && g.version >= kKeysSince) return {KeyOutputProbe::Offered, "KWin offers its fake input"};
    if (g.fakeInput) return {KeyOutputProbe::Missing, "KWin's fake input is too old to type keys"};
    return {KeyOutputProbe::Missing, "KWin grants its fake input only to programs its desktop file names, and not to " +
                                         OwnPath()};
}

std::unique_ptr<KeyOutput> OpenKdeOutput(std::string* why) {
    auto c = Connect(why);
    if (!c) return nullptr;
    return std::make_unique<KdeOutput>(std::move(c));
}

}  // namespace w16
