// The keys a key output has down, by the virtual-key code that pressed
// them.  A release lets go of the key that went down, not the one the code
// stands for now (the keymap may have changed in between), and an output
// that ends lets go of whatever is still down.
#pragma once

#include <initializer_list>
#include <map>

#include "w16/keyboard.h"
#include "w16/types.h"

namespace w16 {

// Shift on either side; IsModifierVk (w16/keyboard.h) has the others.
constexpr bool IsShiftVk(BYTE vk) { return vk == 0x10 || vk == 0xA0 || vk == 0xA1; }

template <typename Code>
class HeldKeys {
public:
    void Press(BYTE vk, Code code) { down_[vk] = code; }
    void Forget(BYTE vk) { down_.erase(vk); }
    // The code that went down for vk; fallback when vk is not down.
    Code Of(BYTE vk, Code fallback) const {
        auto it = down_.find(vk);
        return it == down_.end() ? fallback : it->second;
    }
    bool Holds(BYTE vk) const { return down_.count(vk) != 0; }
    bool HoldsAny(std::initializer_list<BYTE> vks) const {
        for (BYTE vk : vks)
            if (Holds(vk)) return true;
        return false;
    }
    bool empty() const { return down_.empty(); }
    auto begin() const { return down_.begin(); }
    auto end() const { return down_.end(); }

private:
    std::map<BYTE, Code> down_;
};

}  // namespace w16
