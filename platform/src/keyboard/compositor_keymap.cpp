/*
 * Follows the seat's keymap and group over its own Wayland connection and builds a KeyLayout from
 * them. Connect binds the first seat offered; the handlers in Wl lead from its keyboard to Take
 * for a keymap and TakeGroup for a group, and a new result sets changed_. Handlers run only while
 * Connect or Poll dispatches events, so the layout stays current only as long as Poll is called.
 */
#include "keyboard/compositor_keymap.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace w16 {

// libwayland keeps pointers to these listener tables and aborts on an event whose entry is null,
// so they are static and events of no interest have empty handlers. The data pointer is the
// CompositorKeymap itself.
struct CompositorKeymap::Wl {
    static void Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        auto* self = static_cast<CompositorKeymap*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
            self->Take(fd, size);
        // The descriptor is ours in either format, so it is closed even when unused.
        close(fd);
    }
    static void Enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
    static void Leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
    static void Key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    // Only a client with the focus hears of the group; Tolvan's window
    // has it while the user is at it, which is when a switch is made.
    static void Modifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group) {
        static_cast<CompositorKeymap*>(data)->TakeGroup(group);
    }
    static void Repeat(void*, wl_keyboard*, int32_t, int32_t) {}
    static constexpr wl_keyboard_listener kKeyboard = {Keymap, Enter, Leave, Key, Modifiers, Repeat};

    static void Capabilities(void* data, wl_seat* seat, uint32_t caps) {
        auto* self = static_cast<CompositorKeymap*>(data);
        // Capabilities can be announced again; the check keeps a second wl_keyboard from being
        // made.
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !self->keyboard_) {
            auto* kb = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(kb, &kKeyboard, self);
            self->keyboard_ = kb;
        }
        // A seat that lost its keyboard keeps the keymap it had: the
        // desktop's virtual one of the next session types with it.
    }
    static void Name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener kSeat = {Capabilities, Name};

    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<CompositorKeymap*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) != 0 || self->seat_) return;
        // The lower of the offered version and 5: 3 stays 3, 9 becomes 5. Binding above the offer
        // is a protocol error, and newer versions may send events the listeners have no entry for.
        uint32_t v = version < 5 ? version : 5;
        auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, v));
        wl_seat_add_listener(seat, &kSeat, self);
        self->seat_ = seat;
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener kRegistry = {Global, GlobalRemove};
};

std::unique_ptr<CompositorKeymap> CompositorKeymap::Connect(std::string* why) {
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        if (why)
            *why = std::string("the Wayland compositor ") + (name && *name ? name : "wayland-0") +
                   " cannot be reached to read its keymap";
        return nullptr;
    }
    std::unique_ptr<CompositorKeymap> km(new CompositorKeymap);
    km->dpy_ = dpy;
    km->ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    auto* registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(registry, &Wl::kRegistry, km.get());
    km->registry_ = registry;
    // The seat, then its keyboard, then the keymap: three answers.
    for (int i = 0; i < 3; ++i)
        if (wl_display_roundtrip(dpy) < 0) {
            if (why) *why = "the Wayland compositor ended the connection";
            return nullptr;
        }
    // Without a keyboard on the seat there is no layout yet, and a later Poll brings it. A keymap
    // that did come leaves changed_ set for the first Poll to report.
    return km;
}

CompositorKeymap::~CompositorKeymap() {
    if (keyboard_) wl_keyboard_destroy(static_cast<wl_keyboard*>(keyboard_));
    if (seat_) wl_seat_destroy(static_cast<wl_seat*>(seat_));
    if (registry_) wl_registry_destroy(static_cast<wl_registry*>(registry_));
    if (dpy_) wl_display_disconnect(dpy_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (ctx_) xkb_context_unref(ctx_);
}

void CompositorKeymap::Take(int fd, uint32_t size) {
    if (!ctx_ || size == 0) return;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return;
    // The size counts the closing NUL, which is not keymap text: 1000 bytes ending in one give
    // 999. strnlen also stops at the end of the mapping if the NUL is absent.
    xkb_keymap* km = xkb_keymap_new_from_buffer(ctx_, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (!km) return;
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = km;
    // Group 3 of a four-layout keymap does not exist in one with two and becomes 0.
    if (group_ >= xkb_keymap_num_layouts(km)) group_ = 0;
    TakeGroup(group_);
    changed_ = true;
}

void CompositorKeymap::TakeGroup(uint32_t group) {
    if (!keymap_) return;
    if (group >= xkb_keymap_num_layouts(keymap_)) group = 0;
    // Modifiers events also come for a plain Shift, with the group unchanged. The keymap is
    // compared too, because Take passes the old group after replacing the keymap and the layout
    // must then be rebuilt.
    if (layout_ && group == group_ && layout_->Keymap() == keymap_) return;
    group_ = group;
    // As a kernel keyboard types: only keys keyboards have, dead keys
    // composed by the client.
    auto layout = std::make_shared<KeyLayout>(keymap_, group_, std::vector<uint32_t>{}, KeyLayout::Reach::KeyboardKeys);
    layout->AddComposeSequences();
    layout_ = std::move(layout);
    changed_ = true;
}

bool CompositorKeymap::Poll(int waitMs, bool* gone) {
    if (gone) *gone = false;
    auto fail = [&] {
        if (gone) *gone = true;
        return false;
    };
    if (wl_display_get_error(dpy_)) return fail();
    while (wl_display_prepare_read(dpy_) != 0)
        if (wl_display_dispatch_pending(dpy_) < 0) return fail();
    // Requests the handlers made, such as the one for the keyboard, must go out before the wait
    // for their answers.
    wl_display_flush(dpy_);
    pollfd p{wl_display_get_fd(dpy_), POLLIN, 0};
    if (poll(&p, 1, waitMs) > 0) {
        if (wl_display_read_events(dpy_) < 0) return fail();
    } else {
        // A prepared read must end in a read or a cancel, also when poll timed out or was
        // interrupted.
        wl_display_cancel_read(dpy_);
    }
    if (wl_display_dispatch_pending(dpy_) < 0) return fail();
    bool changed = changed_;
    changed_ = false;
    return changed;
}

std::string CompositorKeymap::LayoutName() const {
    const char* name = keymap_ ? xkb_keymap_layout_get_name(keymap_, group_) : nullptr;
    return name ? name : "unknown";
}

}  // namespace w16
