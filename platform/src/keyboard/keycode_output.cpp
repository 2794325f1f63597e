#include "keyboard/keycode_output.h"

#include "keyboard/seat_keymap.h"
#include "w16/keyboard.h"

namespace w16 {

const KeyLayout& KeyCodeOutput::Layout() { return DesktopLayout(); }

bool KeyCodeOutput::Deliver(const EVENTMSG& ev) {
    if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
    if (!Ready()) return false;
    BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
    bool press = ev.message == WM_KEYDOWN;
    const KeyLayout& layout = Layout();
    const KeyLayout::Stroke* strokes = nullptr;
    if (size_t n = layout.Sequence(vk, &strokes)) return !press || SendSequence(layout, strokes, n);
    uint32_t kc = layout.KeycodeForVk(vk);
    if (kc <= kEvdevOffset) return true;
    uint16_t code = static_cast<uint16_t>(kc - kEvdevOffset);
    if (!press) code = pressedAs_.Of(vk, code);
    if (!Send({{code, press}})) return false;
    if (press)
        pressedAs_.Press(vk, code);
    else
        pressedAs_.Forget(vk);
    return true;
}

// A dead key and the key after it, each with its Shift or AltGr, in one
// go: the engine cannot stop between them, so the dead key never waits for
// a key of the next scan.  Modifier keys the scan holds down already stay
// down.
bool KeyCodeOutput::SendSequence(const KeyLayout& layout, const KeyLayout::Stroke* strokes, size_t n) {
    std::vector<Code> codes;
    auto add = [&](uint32_t kc, bool press) {
        if (kc > kEvdevOffset) codes.push_back({static_cast<uint16_t>(kc - kEvdevOffset), press});
    };
    uint32_t shift = layout.KeycodeForVk(VK_SHIFT), altGr = layout.KeycodeForVk(VK_RMENU);
    for (size_t i = 0; i < n; ++i) {
        bool pressShift = ShiftStateHasShift(strokes[i].shift) && !pressedAs_.Holds(VK_SHIFT);
        bool pressAltGr = ShiftStateHasAltGr(strokes[i].shift) && !pressedAs_.Holds(VK_RMENU);
        if (pressShift) add(shift, true);
        if (pressAltGr) add(altGr, true);
        uint32_t kc = layout.KeycodeForVk(strokes[i].vk);
        add(kc, true);
        add(kc, false);
        if (pressAltGr) add(altGr, false);
        if (pressShift) add(shift, false);
    }
    return Send(codes);
}

}  // namespace w16
