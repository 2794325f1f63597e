// Typing into Wayland programs through a virtual keyboard of the compositor
// (zwp_virtual_keyboard_manager_v1, offered by sway and the other
// compositors built on wlroots).
//
// The keyboard is ours alone: the compositor hands its keymap to the
// focused program with our keys, so the user's layout, dead keys and AltGr
// play no part, and the modifier state sent before every key is the whole
// truth about Shift, AltGr and the locks: the user's Caps Lock belongs to
// the user's keyboard, not to this one.
#include "keyboard/wayland_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "held_keys.h"
#include "keyboard/client_backlog.h"
#include "internal/keymap.h"
#include "internal/program.h"
#include "keyboard/wayland_keymap.h"
#include "virtual-keyboard-client.h"
#include "w16/user.h"

namespace w16 {
namespace {

// A key request and the modifiers before it, on the wire.
constexpr size_t kBytesPerEvent = 48;
// Flow control: the compositor forwards every key to the focused
// application at once, and cuts an application off whose socket it cannot
// write to.  So the keys go in batches of what fits in libwayland's buffer;
// after each, a round trip tells us the compositor has handled (and
// forwarded) them, and the next batch waits until the application that
// took them has read most of them (client_backlog.h).  Where the kernel
// does not say how far the application has read (it shows us no client of
// the compositor), a pause of 10 ms after every batch.
constexpr KeyBatches::Pace kPace = {2048, 2048, std::chrono::milliseconds(10)};
// A compositor may give our keyboard a keymap of its own (sway does on a
// reload of its configuration, with the user's layout): after a pause in
// typing as short as the quiet time that ends a scan, ours goes again
// before the next key.  It costs the compositor a keymap compile per scan,
// nothing per key.
constexpr uint32_t kKeymapAgainAfterMs = 250;

struct Globals {
    uint32_t seat = 0, seatVersion = 0;
    uint32_t manager = 0;
};

void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    // The first seat is the user's; a desktop with several has seat0 first.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
        g->seat = name;
        g->seatVersion = version;
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        g->manager = name;
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

std::string DisplayName() {
    const char* d = std::getenv("WAYLAND_DISPLAY");
    return d && *d ? d : "wayland-0";
}

std::string NoVirtualKeyboard() {
    return "The Wayland compositor does not offer a virtual keyboard (zwp_virtual_keyboard_manager_v1). "
           "Compositors built on wlroots (sway, Hyprland, river, labwc, Wayfire) offer it; GNOME and KDE do "
           "not, and there keys go through KWin's fake input (Output=kde) or /dev/uinput.";
}

uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class WaylandOutput final : public KeyOutput {
public:
    WaylandOutput(wl_display* dpy, wl_registry* registry, wl_seat* seat, zwp_virtual_keyboard_manager_v1* manager,
                  zwp_virtual_keyboard_v1* keyboard, std::shared_ptr<const OwnKeymap> keymap, int keymapFd)
        : dpy_(dpy), registry_(registry), seat_(seat), manager_(manager), keyboard_(keyboard),
          keymap_(std::move(keymap)), keymapFd_(keymapFd), state_(xkb_state_new(keymap_->layout->Keymap())),
          lastKey_(NowMs()), batches_(std::make_unique<KeyBatches>(dpy, kPace)) {
        // A state of its own for each key: pressing and releasing Caps Lock
        // or Num Lock leaves them locked.
        for (uint32_t kc = kEvdevOffset; kc < 256; ++kc) {
            xkb_state* probe = xkb_state_new(keymap_->layout->Keymap());
            if (!probe) break;
            xkb_state_update_key(probe, kc, XKB_KEY_DOWN);
            isModifier_[kc] = xkb_state_serialize_mods(probe, XKB_STATE_MODS_EFFECTIVE) != 0;
            xkb_state_unref(probe);
        }
    }

    ~WaylandOutput() override {
        // What is still down goes up, modifiers last, before the keyboard
        // goes: a program must not be left with a key that repeats.
        if (!Broken()) {
            for (bool modifiers : {false, true})
                for (const auto& [vk, kc] : pressedAs_)
                    if (isModifier_[kc] == modifiers) Send(kc, false);
            zwp_virtual_keyboard_v1_destroy(keyboard_);
            batches_.reset();
            // Flush until all is out: the compositor must see the releases.
            while (wl_display_flush(dpy_) < 0 && errno == EAGAIN) {
                pollfd p{wl_display_get_fd(dpy_), POLLOUT, 0};
                if (poll(&p, 1, 1000) <= 0) break;
            }
        } else {
            zwp_virtual_keyboard_v1_destroy(keyboard_);
            batches_.reset();
        }
        if (state_) xkb_state_unref(state_);
        close(keymapFd_);
        zwp_virtual_keyboard_manager_v1_destroy(manager_);
        wl_seat_destroy(seat_);
        wl_registry_destroy(registry_);
        wl_display_disconnect(dpy_);
    }

    bool Deliver(const EVENTMSG& ev) override {
        if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
        // A compositor gone takes the session with it; holding the keys
        // would stall every scan behind them for nothing.
        if (Broken()) return true;
        BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
        bool press = ev.message == WM_KEYDOWN;
        uint32_t kc = keymap_->layout->KeycodeForVk(vk);
        if (!press) {
            if (!pressedAs_.Holds(vk)) return true;  // never went down: nothing to release
            kc = pressedAs_.Of(vk, kc);
        }
        if (kc <= kEvdevOffset || kc > 255) return true;
        // Only between characters may the queue go out: a press is sent
        // together with its release.  A batch ends where no key is down
        // at all, so no Shift is held while the application catches up
        // (or, should one stay down for long, between characters).
        if (press && charsDown_ == 0 && !batches_->MayStart(!pressedAs_.empty(), 2 * kBytesPerEvent)) return false;
        uint32_t now = NowMs();
        if (press && pressedAs_.empty() && now - lastKey_ >= kKeymapAgainAfterMs) {
            zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymapFd_,
                                           static_cast<uint32_t>(keymap_->text.size() + 1));
        }
        lastKey_ = now;
        Send(kc, press);
        if (press) {
            if (!pressedAs_.Holds(vk)) {
                pressedAs_.Press(vk, kc);
                if (!isModifier_[kc]) ++charsDown_;
            }
        } else {
            pressedAs_.Forget(vk);
            if (!isModifier_[kc] && charsDown_ > 0) --charsDown_;
        }
        return true;
    }

    void Flush() override {
        if (Broken()) return;
        if (charsDown_ == 0) batches_->Send();
        Drain();
    }

    const char* Name() const override { return "wayland"; }
    const KeyLayout& Layout() override { return *keymap_->layout; }

private:
    bool Broken() const { return wl_display_get_error(dpy_) != 0; }

    // The modifier state goes with every key, so nothing outside (a lock
    // the compositor set, a modifier another client sent) changes what the
    // key types.
    void Send(uint32_t kc, bool press) {
        if (state_) {
            xkb_state_update_key(state_, kc, press ? XKB_KEY_DOWN : XKB_KEY_UP);
            zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                              xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                              xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                              xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
        }
        zwp_virtual_keyboard_v1_key(keyboard_, NowMs(), kc - kEvdevOffset,
                                    press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        batches_->Queued(kBytesPerEvent);
    }

    // The compositor's events (a seat that changed, an error) are read
    // as they come, so its queue to us never fills.
    void Drain() {
        while (wl_display_prepare_read(dpy_) != 0)
            if (wl_display_dispatch_pending(dpy_) < 0) return;
        pollfd p{wl_display_get_fd(dpy_), POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            wl_display_read_events(dpy_);
        else
            wl_display_cancel_read(dpy_);
        wl_display_dispatch_pending(dpy_);
    }

    wl_display* dpy_;
    wl_registry* registry_;
    wl_seat* seat_;
    zwp_virtual_keyboard_manager_v1* manager_;
    zwp_virtual_keyboard_v1* keyboard_;
    std::shared_ptr<const OwnKeymap> keymap_;
    int keymapFd_;
    xkb_state* state_;
    uint32_t lastKey_;
    bool isModifier_[256] = {};
    HeldKeys<uint32_t> pressedAs_;
    int charsDown_ = 0;
    std::unique_ptr<KeyBatches> batches_;
};

// The keymap as the compositor takes it: a file it maps, sealed so that
// nobody changes it under the compositor's reading.
int KeymapFile(const std::string& text) {
    int fd = memfd_create((ProgramFileName() + "-keymap").c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    size_t size = text.size() + 1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, text.c_str() + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

}  // namespace

WaylandOffer ProbeWayland() {
    WaylandOffer offer;
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy) {
        offer.why = "the Wayland compositor " + DisplayName() + " cannot be reached";
        return offer;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(registry, &kRegistry, &g);
    if (wl_display_roundtrip(dpy) >= 0) {
        offer.reachable = true;
        offer.virtualKeyboard = g.manager != 0 && g.seat != 0;
    } else {
        offer.why = "the Wayland compositor " + DisplayName() + " did not answer";
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(dpy);
    return offer;
}

std::shared_ptr<const OwnKeymap> MakeOwnKeymap(std::string* why) {
    // Our keymap starts from the layout the system profile names (an
    // unknown one has been reported, and "us" stands in for it).
    LayoutNames named = NamedLayoutNames();
    std::string ignored;
    if (std::shared_ptr<const OwnKeymap> keymap = BuildOwnKeymap(named.layout, named.variant, &ignored)) return keymap;
    // The layout only supplies the typist's own keys and the keys we add
    // type every other character, so US serves when the named one fails.
    std::shared_ptr<const OwnKeymap> keymap = BuildOwnKeymap("us", "", why);
    if (!keymap && why) *why += " (The XKB data files, Debian package xkb-data, may be missing.)";
    return keymap;
}

std::unique_ptr<KeyOutput> OpenWaylandOutput(std::string* why, std::shared_ptr<const OwnKeymap> keymap) {
    auto fail = [why](const std::string& text) -> std::unique_ptr<KeyOutput> {
        if (why) *why = text;
        return nullptr;
    };
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy)
        return fail("The Wayland compositor " + DisplayName() +
                    " cannot be reached, so keys cannot be typed through its virtual keyboard.");
    Globals g;
    wl_registry* registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(registry, &kRegistry, &g);
    auto give_up = [&](const std::string& text) {
        wl_registry_destroy(registry);
        wl_display_disconnect(dpy);
        return fail(text);
    };
    if (wl_display_roundtrip(dpy) < 0) return give_up("The Wayland compositor " + DisplayName() + " did not answer.");
    if (!g.manager) return give_up(NoVirtualKeyboard());
    if (!g.seat) return give_up("The Wayland compositor has no seat (no keyboard and pointer) to type on.");

    std::string keymapWhy;
    if (!keymap) keymap = MakeOwnKeymap(&keymapWhy);
    if (!keymap) return give_up(keymapWhy);
    int fd = KeymapFile(keymap->text);
    if (fd < 0) return give_up(std::string("The keymap cannot be handed to the compositor: ") + std::strerror(errno) + ".");

    auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, g.seat, &wl_seat_interface, 1));
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, g.manager, &zwp_virtual_keyboard_manager_v1_interface, 1));
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(keymap->text.size() + 1));
    zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    // The compositor has the keymap before the first key, and a refusal
    // (a compositor that lets only some clients have keyboards) shows now.
    if (wl_display_roundtrip(dpy) < 0) {
        const wl_interface* iface = nullptr;
        bool refused = wl_display_get_protocol_error(dpy, &iface, nullptr) != 0 && iface &&
                       std::strcmp(iface->name, zwp_virtual_keyboard_manager_v1_interface.name) == 0;
        close(fd);
        zwp_virtual_keyboard_v1_destroy(keyboard);
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        wl_seat_destroy(seat);
        return give_up(refused ? "The Wayland compositor refused " + ProgramName() + " a virtual keyboard."
                               : "The Wayland compositor ended the connection when given " + ProgramName() +
                                     "'s keymap.");
    }
    return std::make_unique<WaylandOutput>(dpy, registry, seat, manager, keyboard, std::move(keymap), fd);
}

}  // namespace w16
