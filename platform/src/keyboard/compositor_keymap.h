// The keymap the compositor types a keyboard's key codes with, as it hands
// it to its clients: Tolvan is a client too, and its own wl_keyboard is
// given the seat's keymap, again whenever the layout changes.  Outputs that
// send key codes through a desktop service look their keys up here, so what
// they type is what the desktop makes of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/keymap.h"

struct wl_display;
struct xkb_context;

namespace w16 {

class CompositorKeymap {
public:
    // A connection of its own to $WAYLAND_DISPLAY; nullptr with *why when
    // there is no compositor to ask.
    static std::unique_ptr<CompositorKeymap> Connect(std::string* why);
    ~CompositorKeymap();
    CompositorKeymap(const CompositorKeymap&) = delete;
    CompositorKeymap& operator=(const CompositorKeymap&) = delete;

    // Reads what the compositor sent, waiting at most waitMs for something
    // to come; true when the keymap or its layout changed.  False in
    // *gone when the compositor went away.
    bool Poll(int waitMs, bool* gone = nullptr);
    // The keymap as last sent; nullptr until one came (a seat without a
    // keyboard yet: a virtual one of a desktop service gives it one).
    std::shared_ptr<const KeyLayout> Layout() const { return layout_; }
    // The layout's name, for reports ("English (US)").
    std::string LayoutName() const;

    struct Wl;

private:
    CompositorKeymap() = default;
    friend struct Wl;
    void Take(int fd, uint32_t size);
    void TakeGroup(uint32_t group);

    wl_display* dpy_ = nullptr;
    void* registry_ = nullptr;
    void* seat_ = nullptr;
    void* keyboard_ = nullptr;
    xkb_context* ctx_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    uint32_t group_ = 0;
    std::shared_ptr<const KeyLayout> layout_;
    bool changed_ = false;
};

}  // namespace w16
