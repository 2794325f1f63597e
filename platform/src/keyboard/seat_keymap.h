// The keymap the desktop reads key codes with.  An output that sends the
// kernel's key codes (uinput, KWin's fake input) or keysyms the compositor
// turns into keys can type exactly only what that keymap types: a lookup
// on any other layout would give a key the desktop reads as another
// character.  Under Wayland the compositor tells every client with a
// keyboard its seat's keymap (wl_keyboard.keymap) and the layout in use
// (the group of wl_keyboard.modifiers); this is a connection of our own that
// listens for both.
#pragma once

#include <memory>
#include <string>

#include "internal/keymap.h"

struct wl_display;

namespace w16 {

class W16API SeatKeymap {
public:
    // Connects to the compositor WAYLAND_DISPLAY names and waits for the
    // seat's keymap; nullptr with *why when there is no compositor to ask.
    static std::unique_ptr<SeatKeymap> Connect(std::string* why);
    ~SeatKeymap();
    SeatKeymap(const SeatKeymap&) = delete;
    SeatKeymap& operator=(const SeatKeymap&) = delete;

    // The seat's keymap at its active layout; nullptr while the compositor
    // has sent none (a seat without a keyboard sends none).
    const KeyLayout* Layout() const { return layout_.get(); }
    // Takes what the compositor sent since (a new keymap, a layout switch)
    // without waiting; true when the layout changed.  False and Lost() once
    // the compositor has gone.
    bool Follow();
    bool Lost() const { return lost_; }
    // What the layout is, for the user: "de (the compositor's)".
    std::string Describe() const;

    // Public for the listeners.
    struct Proxies;
    void TakeKeymap(int fd, uint32_t size);
    void TakeGroup(uint32_t group);

private:
    SeatKeymap() = default;
    void Rebuild();

    wl_display* dpy_ = nullptr;
    std::unique_ptr<Proxies> proxies_;
    struct xkb_keymap* keymap_ = nullptr;
    uint32_t group_ = 0;
    std::unique_ptr<KeyLayout> layout_;
    bool changed_ = false;
    bool lost_ = false;
};

// A keymap in XKB's text format at one of its layouts, read as the desktop
// reads a keyboard's key codes; nullptr when it does not compile.
W16API std::unique_ptr<KeyLayout> LayoutFromKeymapText(const std::string& text, uint32_t group);

// The layout keys sent as key codes come out with: the system profile's
// Layout= when it names one (an override), else under Wayland the seat's
// keymap at the layout in use, else NamedLayout().
W16API const KeyLayout& DesktopLayout();
// Where DesktopLayout comes from, for the user: "the compositor's keymap
// (de)", "Layout=de in /path", ...
W16API std::string DesktopLayoutWhy();
// Catches up with a keymap or layout the compositor switched to; cheap.
// The message loop calls it on every turn (PollKeymap).
void FollowDesktopLayout();
// A desktop service just gave the seat a keyboard (a headless compositor
// has none before), or a compositor came back: the keymap is read now
// rather than at the next retry.
void RenewDesktopLayout();
// Forgets the connection (tests change the compositor between cases).
W16API void ResetDesktopLayout();

}  // namespace w16
