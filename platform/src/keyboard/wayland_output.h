// Typing through the compositor's virtual keyboard (Wayland).
#pragma once

#include <memory>
#include <string>

#include "internal/keyout.h"

namespace w16 {

// What the compositor named by WAYLAND_DISPLAY offers, asked without
// creating anything.
struct WaylandOffer {
    bool reachable = false;
    bool virtualKeyboard = false;  // zwp_virtual_keyboard_manager_v1
    std::string why;               // when not reachable
};
WaylandOffer ProbeWayland();

struct OwnKeymap;

// The keymap the virtual keyboard types with, from the system profile's
// layout (an unknown one: "us"); nullptr with *why without XKB's data.
W16API std::shared_ptr<const OwnKeymap> MakeOwnKeymap(std::string* why);

// The virtual keyboard with that keymap, bound now; nullptr with *why (what
// is missing and what to do) when it cannot be had.  Shows nothing itself.
std::unique_ptr<KeyOutput> OpenWaylandOutput(std::string* why, std::shared_ptr<const OwnKeymap> keymap);

}  // namespace w16
