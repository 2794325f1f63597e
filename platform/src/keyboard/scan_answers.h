// What each VkKeyScan answer stood for, kept for as long as the output that
// gave them lives.  The program builds a scan's events from the answers when
// the scan arrives and types them later; a keymap that changes in between
// would make the same key and shift state type another character.  With
// every answer standing for one character only, ever, an event can be typed
// as that character on whatever keymap is current when it goes out.
#pragma once

#include <map>

#include "internal/keymap.h"

namespace w16 {

class ScanAnswers {
public:
    // VkKeyScan for ch on layout: the layout's own answer, unless that key
    // and shift state already stood for another character; then an earlier
    // answer for ch, else a code no key of layout has.  0xFFFF when layout
    // has no key for ch (or no code is left).
    UINT Answer(const KeyLayout& layout, BYTE ch);
    // The character scan (virtual-key code and shift state, as VkKeyScan
    // gives them) was the answer for; false when it never was.
    bool CharFor(UINT scan, BYTE* ch) const;

private:
    std::map<UINT, BYTE> chars_;
};

}  // namespace w16
