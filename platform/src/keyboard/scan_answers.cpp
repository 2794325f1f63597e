#include "scan_answers.h"

namespace w16 {
namespace {

// Codes no modifier has: a code of ours must never be taken for Shift or
// AltGr held around a key.
bool IsModifierVk(BYTE vk) { return (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5); }

}  // namespace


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
