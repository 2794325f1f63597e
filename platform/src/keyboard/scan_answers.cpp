#include "scan_answers.h"

#include "held_keys.h"

namespace w16 {


UINT ScanAnswers::Answer(const KeyLayout& layout, BYTE ch) {
    UINT scan = layout.Scan(ch);
    if (scan == 0xFFFF) return scan;
    auto it = chars_.find(scan);
    if (it == chars_.end()) {
        chars_[scan] = ch;
        return scan;
    }
    if (it->second == ch) return scan;
    for (const auto& [earlier, c] : chars_)
        if (c == ch) return earlier;
    // A code of ours is never a modifier's: it must not pass for Shift or
    // AltGr held around a key.
    for (int vk = 0xFF; vk > 0; --vk) {
        BYTE v = static_cast<BYTE>(vk);
        const KeyLayout::Stroke* strokes = nullptr;
        if (IsModifierVk(v) || layout.KeycodeForVk(v) || layout.Sequence(v, &strokes) || chars_.count(v)) continue;
        chars_[v] = ch;
        return v;
    }
    return 0xFFFF;
}

bool ScanAnswers::CharFor(UINT scan, BYTE* ch) const {
    auto it = chars_.find(scan);
    if (it == chars_.end()) return false;
    *ch = it->second;
    return true;
}

}  // namespace w16
