#include "keyboard/seat_keymap.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "internal/sysprofile.h"
#include "keyboard/gnome_input_sources.h"

namespace w16 {

// KWin says which of its keymap's layouts is in use on the session bus, to
// anyone who listens (org.kde.keyboard); Wayland tells it only to the client
// with the keyboard focus, which Tolvan, typing into another window, is not.
class KwinLayouts {
public:
    ~KwinLayouts() {
        if (slot_) sd_bus_slot_unref(slot_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    // The index in use now, or -1 when KWin does not answer on the bus.
    int Open() {
        if (sd_bus_open_user(&bus_) < 0) return -1;
        // A KWin that hangs must not hang the start.
        sd_bus_set_method_call_timeout(bus_, 1000000);
        sd_bus_error err = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        uint32_t index = 0;
        int r = sd_bus_call_method(bus_, kService, kPath, kInterface, "getLayout", &err, &reply, "");
        if (r >= 0) r = sd_bus_message_read(reply, "u", &index);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&err);
        if (r < 0) return -1;
        if (sd_bus_match_signal(bus_, &slot_, kService, kPath, kInterface, "layoutChanged", OnChanged, this) < 0)
            return -1;
        return static_cast<int>(index);
    }
    // The index switched to since, without waiting; -1 for none.
    int Follow() {
        changed_ = -1;
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        return changed_;
    }

private:
    static constexpr const char* kService = "org.kde.keyboard";
    static constexpr const char* kPath = "/Layouts";
    static constexpr const char* kInterface = "org.kde.KeyboardLayouts";

    static int OnChanged(sd_bus_message* m, void* data, sd_bus_error*) {
        uint32_t index = 0;
        if (sd_bus_message_read(m, "u", &index) >= 0) static_cast<KwinLayouts*>(data)->changed_ = static_cast<int>(index);
        return 0;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    int changed_ = -1;
};

struct SeatKeymap::Proxies {
    SeatKeymap* owner = nullptr;
    bool kwin = false;
    std::unique_ptr<KwinLayouts> kwinLayouts;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
};

namespace {

// How long a start waits for the compositor to send the keymap.
constexpr int kKeymapWaitMs = 2000;
// How often a compositor that went away is asked for again.
constexpr auto kRetryEvery = std::chrono::seconds(5);

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
        static_cast<SeatKeymap*>(data)->TakeKeymap(fd, size);
    close(fd);
}
void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group) {
    static_cast<SeatKeymap*>(data)->TakeGroup(group);
}
void OnRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard = {OnKeymap, OnEnter, OnLeave, OnKey, OnModifiers, OnRepeat};

void OnCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* p = static_cast<SeatKeymap::Proxies*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !p->keyboard) {
        p->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(p->keyboard, &kKeyboard, p->owner);
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {OnCapabilities, OnSeatName};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* p = static_cast<SeatKeymap::Proxies*>(data);
    if (std::strncmp(interface, "org_kde_kwin_", 13) == 0) p->kwin = true;
    // The first seat is the user's.
    if (std::strcmp(interface, wl_seat_interface.name) != 0 || p->seat) return;
    p->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 4 ? version : 4));
    wl_seat_add_listener(p->seat, &kSeat, p);
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

// Reads what is there, waiting at most timeoutMs; false when the
// connection is broken.
bool Pump(wl_display* dpy, int timeoutMs) {
    while (wl_display_prepare_read(dpy) != 0)
        if (wl_display_dispatch_pending(dpy) < 0) return false;
    if (wl_display_flush(dpy) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(dpy);
        return false;
    }
    pollfd p{wl_display_get_fd(dpy), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
        if (wl_display_read_events(dpy) < 0) return false;
    } else {
        wl_display_cancel_read(dpy);
    }
    return wl_display_dispatch_pending(dpy) >= 0;
}

}  // namespace

std::unique_ptr<KeyLayout> LayoutFromKeymapText(const std::string& text, uint32_t group) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!ctx) return nullptr;
    xkb_context_set_log_level(ctx, XKB_LOG_LEVEL_CRITICAL);
    xkb_keymap* km = xkb_keymap_new_from_string(ctx, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(ctx);
    if (!km) return nullptr;
    auto layout = KeyLayout::ForKernelKeyboard(km, group);
    xkb_keymap_unref(km);
    return layout;
}

std::unique_ptr<SeatKeymap> SeatKeymap::Connect(std::string* why) {
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy) {
        if (why) *why = "no Wayland compositor answers";
        return nullptr;
    }
    std::unique_ptr<SeatKeymap> s(new SeatKeymap);
    s->dpy_ = dpy;
    s->proxies_ = std::make_unique<Proxies>();
    s->proxies_->owner = s.get();
    s->proxies_->registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(s->proxies_->registry, &kRegistry, s->proxies_.get());
    // The seat, then its capabilities, then the keymap: each comes in
    // answer to what the one before asked.
    for (int i = 0; i < 3 && wl_display_roundtrip(dpy) >= 0 && !s->keymap_; ++i) {
    }
    // Some compositors send the keymap a moment after the keyboard is made.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeymapWaitMs);
    while (s->proxies_->keyboard && !s->keymap_ && std::chrono::steady_clock::now() < until)
        if (!Pump(dpy, 100)) break;
    if (wl_display_get_error(dpy) != 0) {
        if (why) *why = "the Wayland compositor ended the connection";
        return nullptr;
    }
    if (s->proxies_->kwin) {
        auto layouts = std::make_unique<KwinLayouts>();
        if (int index = layouts->Open(); index >= 0) {
            s->proxies_->kwinLayouts = std::move(layouts);
            s->TakeGroup(static_cast<uint32_t>(index));
        }
    }
    s->changed_ = false;
    return s;
}

SeatKeymap::~SeatKeymap() {
    if (proxies_) {
        if (proxies_->keyboard) wl_keyboard_destroy(proxies_->keyboard);
        if (proxies_->seat) wl_seat_destroy(proxies_->seat);
        if (proxies_->registry) wl_registry_destroy(proxies_->registry);
    }
    if (dpy_) wl_display_disconnect(dpy_);
    if (keymap_) xkb_keymap_unref(keymap_);
}

void SeatKeymap::TakeKeymap(int fd, uint32_t size) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return;
    // The text ends with a NUL the size counts.
    std::string text(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
    munmap(map, size);
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!ctx) return;
    xkb_context_set_log_level(ctx, XKB_LOG_LEVEL_CRITICAL);
    xkb_keymap* km =
        xkb_keymap_new_from_string(ctx, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(ctx);
    if (!km) return;
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = km;
    Rebuild();
}

void SeatKeymap::TakeGroup(uint32_t group) {
    if (group == group_ && layout_) return;
    group_ = group;
    if (keymap_) Rebuild();
}

void SeatKeymap::Rebuild() {
    uint32_t group = group_ < xkb_keymap_num_layouts(keymap_) ? group_ : 0;
    if (layout_ && layout_->Keymap() == keymap_ && layout_->Group() == group) return;
    layout_ = KeyLayout::ForKernelKeyboard(keymap_, group);
    changed_ = true;
}

bool SeatKeymap::Follow() {
    if (lost_) return false;
    if (!Pump(dpy_, 0)) {
        lost_ = true;
        return false;
    }
    if (proxies_->kwinLayouts)
        if (int index = proxies_->kwinLayouts->Follow(); index >= 0) TakeGroup(static_cast<uint32_t>(index));
    bool changed = changed_;
    changed_ = false;
    return changed;
}

std::string SeatKeymap::Describe() const {
    if (!layout_ || !layout_->Keymap()) return "none";
    const char* name = xkb_keymap_layout_get_name(layout_->Keymap(), layout_->Group());
    return name ? name : "unnamed";
}

namespace {

struct Desktop {
    std::unique_ptr<SeatKeymap> seat;
    std::optional<bool> layoutNamed;  // read once: asked for every key
    bool tried = false;
    std::chrono::steady_clock::time_point retryAt;
};

Desktop& D() {
    static Desktop d;
    return d;
}

bool LayoutNamed() {
    auto& named = D().layoutNamed;
    if (!named) named = !SystemSettingSource("keyboard", "Layout").empty();
    return *named;
}

bool WaylandSession() {
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return wl && *wl;
}

// GNOME tells only the client with the focus which of its layouts is in
// use; its settings tell everyone.
void FollowGnomeGroup(SeatKeymap* seat) {
    if (int group = GnomeLayoutGroup(); seat && group >= 0) seat->TakeGroup(static_cast<uint32_t>(group));
}

SeatKeymap* Seat() {
    auto& d = D();
    if (LayoutNamed() || !WaylandSession()) return nullptr;
    auto now = std::chrono::steady_clock::now();
    if ((!d.seat || d.seat->Lost()) && (!d.tried || now >= d.retryAt)) {
        d.tried = true;
        d.retryAt = now + kRetryEvery;
        // The keymap the compositor had is kept until a new one is read; a
        // compositor that has sent none yet may still send one later.
        if (auto fresh = SeatKeymap::Connect(nullptr); fresh && (fresh->Layout() || !d.seat)) {
            d.seat = std::move(fresh);
            FollowGnomeGroup(d.seat.get());
        }
    }
    return d.seat.get();
}

}  // namespace

const KeyLayout& DesktopLayout() {
    if (SeatKeymap* seat = Seat(); seat && seat->Layout()) return *seat->Layout();
    return NamedLayout();
}

std::string DesktopLayoutWhy() {
    if (LayoutNamed()) return "Layout= in " + SystemSettingSource("keyboard", "Layout");
    if (SeatKeymap* seat = Seat(); seat && seat->Layout()) return "the Wayland compositor's keymap (" + seat->Describe() + ")";
    return WaylandSession() ? "the Wayland compositor sends no keymap; the default layout"
                            : "no Wayland compositor to ask; the default layout";
}

void FollowDesktopLayout() {
    auto& d = D();
    if (!d.seat) return;
    d.seat->Follow();
    if (d.seat->Lost()) Seat();
    FollowGnomeGroup(d.seat.get());
}

void RenewDesktopLayout() {
    auto& d = D();
    FollowDesktopLayout();
    if (!d.seat || d.seat->Lost()) {
        d.tried = false;
        Seat();
    }
    // A seat that just got its keyboard sends the keymap a moment later.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeymapWaitMs);
    while (d.seat && !d.seat->Lost() && !d.seat->Layout() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        d.seat->Follow();
    }
    FollowGnomeGroup(d.seat.get());
}

void ResetDesktopLayout() { D() = Desktop{}; }

}  // namespace w16
