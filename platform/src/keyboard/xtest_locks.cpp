/*
 * Works out what must surround one key press so that locked modifiers leave its character
 * unchanged. The key's keysym is looked up in a scratch xkb state without the locks and then with
 * them; if they differ, the opposite Shift state is tried, and lifting the locks is the last
 * resort.
 */
#include "xtest_locks.h"

#include <xkbcommon/xkbcommon.h>

#include "w16/keyboard.h"

namespace w16::x11 {
namespace {

// The keysym of key with the keys held down and the core modifiers locked
// (the first eight modifiers of an X keymap are the core ones, in their bit
// order).
xkb_keysym_t SymUnder(const KeyLayout& layout, const std::vector<uint32_t>& held, uint32_t locked, uint32_t key) {
    xkb_state* st = xkb_state_new(layout.Keymap());
    if (!st) return XKB_KEY_NoSymbol;
    xkb_state_update_mask(st, 0, 0, 0, 0, 0, layout.Group());
    for (uint32_t kc : held) xkb_state_update_key(st, kc, XKB_KEY_DOWN);
    // The next mask update replaces the depressed modifiers, so those of the held keys are read
    // back and passed in again.
    xkb_mod_mask_t down = xkb_state_serialize_mods(st, XKB_STATE_MODS_DEPRESSED);
    xkb_state_update_mask(st, down, 0, locked, 0, 0, layout.Group());
    xkb_keysym_t sym = xkb_state_key_get_one_sym(st, key);
    xkb_state_unref(st);
    return sym;
}

}  // namespace

AroundKey CounterLocks(const KeyLayout& layout, const std::vector<HeldForPress>& heldKeys, uint32_t key,
                       uint32_t locked) {
    AroundKey a;
    std::vector<uint32_t> held, shifts, others;
    for (const HeldForPress& h : heldKeys) {
        held.push_back(h.keycode);
        (h.shift ? shifts : others).push_back(h.keycode);
    }
    xkb_keysym_t want = SymUnder(layout, held, 0, key);
    // A failed state gives NoSymbol, which also ends here with nothing to send.
    if (xkb_keysym_to_utf32(want) == 0 || SymUnder(layout, held, locked, key) == want) return a;
    if (!shifts.empty()) {
        // Caps Lock with Shift held turns a wanted "A" into "a"; without any Shift it is "A"
        // again.
        if (SymUnder(layout, others, locked, key) == want) {
            for (uint32_t kc : shifts) {
                a.before.emplace_back(kc, false);
                a.after.emplace_back(kc, true);
            }
            return a;
        }
    } else if (uint32_t shift = layout.KeycodeForVk(VK_SHIFT)) {
        others.push_back(shift);
        if (SymUnder(layout, others, locked, key) == want) {
            a.before.emplace_back(shift, true);
            a.after.emplace_back(shift, false);
            return a;
        }
    }
    // Lifts every locked modifier, not just the one that interfered.
    a.lift = locked;
    return a;
}

}  // namespace w16::x11
