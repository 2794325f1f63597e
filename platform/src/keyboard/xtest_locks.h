// Keys typed under the user's Caps Lock or Num Lock.
//
// The X server hands our key events to the application with the core
// keyboard's locked modifiers, so with Caps Lock on a letter comes out in
// the other case (Num Lock does the same to keypad keys).  Where a lock
// would change a character, its key goes out with Shift the other way
// round, as a typist would do it: the user's lock is never touched, so
// nothing can be left toggled and no lock light flickers.  Only a key no
// Shift state gives its character under the lock (on "de" Caps Lock turns
// the key of sharp s into capital sharp s at either level) goes out with
// the locks lifted for that one key, put back before anything else the
// server handles from us.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "internal/keymap.h"

namespace w16::x11 {

// What goes out around a key press so that the locks do not change it.
struct AroundKey {
    std::vector<std::pair<unsigned, bool>> before, after;  // keycode, press
    uint32_t lift = 0;                                      // locks to lift for the key
    uint32_t lock = 0;                                      // locks to set for the key
};

// A key held down for the press: its keycode, and whether it is a Shift.
struct HeldForPress {
    unsigned keycode;
    bool shift;
};

// For the press of key with held down and locked (core modifier bits)
// locked.  Only keys that type a character are looked at: what a
// navigation or function key does under Num Lock is the user's choice.
AroundKey CounterLocks(const KeyLayout& layout, const std::vector<HeldForPress>& held, uint32_t key,
                       uint32_t locked);

}  // namespace w16::x11
