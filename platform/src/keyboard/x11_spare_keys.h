// Keys of our own for the characters a layout lacks: keycodes that carry no
// symbols in the X keymap are given them, and taken back when we are done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "internal/keymap.h"

typedef struct _XDisplay Display;

namespace w16::x11 {

// One Tolvan's bindings on one connection.
class SpareKeys {
public:
    // Takes back what a Tolvan that was killed left bound, before the keymap
    // is first read: else its keys would pass for the layout's own.
    explicit SpareKeys(Display* dpy);
    // Takes back what is still ours, and what a Tolvan that was killed
    // left, which has become ours.
    ~SpareKeys();
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // The keycodes that still carry what we gave them; the ones a new keymap
    // replaced are forgotten.  Those of a Tolvan that was killed become
    // ours first, as they are.  While another Tolvan on the display holds the
    // bindings, the keycodes it bound.
    std::vector<uint32_t> StillBound();
    // Gives keys to what layout lacks, once per keymap.  reread reads the
    // keymap again (with the new keys); returns it when the keymap changed,
    // else nullptr.
    std::unique_ptr<KeyLayout> Cover(const KeyLayout& layout,
                                     const std::function<std::unique_ptr<KeyLayout>()>& reread);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace w16::x11
