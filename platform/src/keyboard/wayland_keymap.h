// The keymap Tolvan's virtual keyboard on a Wayland compositor types with.
// It is ours, not the desktop's: the named layout for the keys a typist has,
// and keys of our own for every character that layout lacks or gives only
// through a dead key, so each character is one key at a level the modifiers
// we send select, whatever layout the user has set.
#pragma once

#include <memory>
#include <string>

#include "internal/keymap.h"

namespace w16 {

struct OwnKeymap {
    std::string text;                // what the compositor is given, XKB text format
    std::unique_ptr<KeyLayout> layout;  // VkKeyScan and the output look keys up here
};

// The layout named (as KeyLayout::FromNames takes it) with keys of our own
// added; nullptr with *why when XKB does not know the layout or cannot
// compile the result.
W16API std::unique_ptr<OwnKeymap> BuildOwnKeymap(const std::string& layout, const std::string& variant,
                                                 std::string* why);

}  // namespace w16
