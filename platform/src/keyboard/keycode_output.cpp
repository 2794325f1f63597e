#include "keyboard/keycode_output.h"

#include "keyboard/seat_keymap.h"
#include "w16/keyboard.h"

namespace w16 {

namespace {

bool IsModifierVk(BYTE vk) { return (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5); }

}  // namespace

const KeyLayout& KeyCodeOutput::Layout() { return DesktopLayout(); }

UINT KeyCodeOutput::Scan(BYTE ch) { return answers_.Answer(Layout(), ch); }

bool KeyCodeOutput::Deliver(const EVENTMSG& ev) {
    if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
    if (!Ready()) return false;
    BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
    bool press = ev.message == WM_KEYDOWN;
    const KeyLayout& layout = Layout();
    if (!press && typedWhole_.erase(vk)) return true;
    if (press) {
        Retype r = TypeAsAnswered(layout, vk);
        if (r == Retype::NotNow) return false;
        if (r == Retype::Done) return true;
    }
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

// A key built on a layout the desktop has switched from: the character its
// answer stood for goes out whole when the key goes down, on the layout of
// now, each stroke with exactly the Shift and AltGr it needs (those the scan
// holds that it does not want are let go for it and pressed again after).
KeyCodeOutput::Retype KeyCodeOutput::TypeAsAnswered(const KeyLayout& layout, BYTE vk) {
    if (IsModifierVk(vk) || pressedAs_.HoldsAny({VK_CONTROL, 0xA2, 0xA3, VK_MENU, 0xA4})) return Retype::AsBuilt;
    bool shift = pressedAs_.HoldsAny({VK_SHIFT, 0xA0, 0xA1}), altGr = pressedAs_.Holds(kVkAltGr);
    BYTE state = shift ? (altGr ? kShiftShiftAltGr : kShiftShift) : (altGr ? kShiftAltGr : kShiftPlain);
    UINT built = static_cast<UINT>(state) << 8 | vk;
    BYTE ch = 0;
    if (!answers_.CharFor(built, &ch)) return Retype::AsBuilt;
    UINT now = layout.Scan(ch);
    if (now == built) return Retype::AsBuilt;
    if (now == 0xFFFF) {
        // Left out rather than typed as another character.
        typedWhole_.insert(vk);
        return Retype::Done;
    }
    KeyLayout::Stroke one{};
    const KeyLayout::Stroke* strokes = nullptr;
    size_t n = layout.StrokesFor(now, &one, &strokes);
    std::vector<uint16_t> heldShift, heldAltGr;
    for (const auto& [v, code] : pressedAs_) {
        if (v == VK_SHIFT || v == 0xA0 || v == 0xA1) heldShift.push_back(code);
        if (v == kVkAltGr) heldAltGr.push_back(code);
    }
    auto codeOf = [&](BYTE v) -> int {
        uint32_t kc = layout.KeycodeForVk(v);
        return kc > kEvdevOffset ? static_cast<int>(kc - kEvdevOffset) : -1;
    };
    std::vector<Code> codes;
    for (size_t i = 0; i < n; ++i) {
        std::vector<Code> around;  // undone in reverse after the key
        auto need = [&](bool want, const std::vector<uint16_t>& held, BYTE v) {
            if (!want)
                for (uint16_t c : held) around.push_back({c, false});
            else if (held.empty())
                if (int c = codeOf(v); c >= 0) around.push_back({static_cast<uint16_t>(c), true});
        };
        need(ShiftStateHasShift(strokes[i].shift), heldShift, VK_SHIFT);
        need(ShiftStateHasAltGr(strokes[i].shift), heldAltGr, kVkAltGr);
        codes.insert(codes.end(), around.begin(), around.end());
        if (int c = codeOf(strokes[i].vk); c >= 0) {
            codes.push_back({static_cast<uint16_t>(c), true});
            codes.push_back({static_cast<uint16_t>(c), false});
        }
        for (auto a = around.rbegin(); a != around.rend(); ++a) codes.push_back({a->code, !a->press});
    }
    if (!Send(codes)) return Retype::NotNow;
    typedWhole_.insert(vk);
    return Retype::Done;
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
