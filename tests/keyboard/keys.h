// Key events as the program builds them from VkKeyScan results, for the
// keyboard tests.
#pragma once

#include <string>
#include <vector>

#include "w16/keyboard.h"
#include "w16/user.h"

namespace keytest {

inline void Press(std::vector<EVENTMSG>& out, UINT vk) {
    out.push_back(EVENTMSG{WM_KEYDOWN, vk, 0, 0});
    out.push_back(EVENTMSG{WM_KEYUP, vk, 0, 0});
}

// Shift around a shifted key, AltGr (the right Alt key) around a key of
// the third level and both around one of the fourth, as the program builds
// them; every other state types the plain key.
inline std::vector<EVENTMSG> EventsFor(UINT scan) {
    std::vector<EVENTMSG> out;
    UINT vk = scan & 0xFF;
    UINT hi = scan >> 8;
    bool shift = ShiftStateHasShift(static_cast<BYTE>(hi)), altGr = ShiftStateHasAltGr(static_cast<BYTE>(hi));
    if (shift) out.push_back(EVENTMSG{WM_KEYDOWN, VK_SHIFT, 0, 0});
    if (altGr) out.push_back(EVENTMSG{WM_KEYDOWN, VK_RMENU, 0, 0});
    Press(out, vk);
    if (altGr) out.push_back(EVENTMSG{WM_KEYUP, VK_RMENU, 0, 0});
    if (shift) out.push_back(EVENTMSG{WM_KEYUP, VK_SHIFT, 0, 0});
    return out;
}

// The text as UTF-32, from Windows-1252 bytes.
std::u32string Unicode(const std::string& cp1252);

}  // namespace keytest
