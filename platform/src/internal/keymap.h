// The one keymap that VkKeyScan and the key outputs share: which key, with
// which shift state, types a character, and which key a virtual-key code
// stands for.  Both directions come from the same tables, so a character
// looked up and then typed comes out as itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/cp1252.h"
#include "internal/keyout.h"
#include "w16/types.h"
#include "w16/user.h"

struct xkb_keymap;

namespace w16 {

// High bytes of a VkKeyScan result, as the old system reported them: AltGr
// as Ctrl+Alt (6), Shift with AltGr as Shift+Ctrl+Alt (7).  The events for
// them hold kVkAltGr (the right Alt key) down around the key.
constexpr BYTE kVkAltGr = 0xA5;
constexpr BYTE kShiftPlain = 0;
constexpr BYTE kShiftShift = 1;
constexpr BYTE kShiftAltGr = 6;
constexpr BYTE kShiftShiftAltGr = 7;
// XKB keycodes are the kernel's (evdev) key codes shifted by 8: what goes
// out as a key code is the keycode less this.
constexpr uint32_t kEvdevOffset = 8;

class W16API KeyLayout {
public:
    // Keeps a reference on keymap; group is the layout (XKB group) in use.
    // A null keymap has no keys: every lookup fails, nothing is typed.
    // added: keycodes that were given symbols of our own making (characters
    // the layout lacks); they get codes the old system left unassigned.
    // Which keycodes the output can press: any keycode of the keymap (XTEST
    // sends keycodes), or only the keys a keyboard has (a kernel keyboard
    // sends key codes, which the desktop reads with this layout): a level
    // whose shift only a keycode of no keyboard has (the third level on
    // "us") is then offered for nothing.
    enum class Reach { AnyKeycode, KeyboardKeys };
    KeyLayout(xkb_keymap* keymap, uint32_t group, const std::vector<uint32_t>& added = {},
              Reach reach = Reach::AnyKeycode);
    ~KeyLayout();
    KeyLayout(const KeyLayout&) = delete;
    KeyLayout& operator=(const KeyLayout&) = delete;

    // An XKB layout by name: "de", "us(intl)" (variant in parentheses), or a
    // layout with a separate variant.  nullptr when XKB does not know it.
    static std::unique_ptr<KeyLayout> FromNames(const std::string& layout, const std::string& variant = "");
    // A keymap as a kernel keyboard types it (the named layouts are so, and
    // the compositor's keymap at the group in use): only keys keyboards
    // have, dead keys composed by the desktop.
    static std::unique_ptr<KeyLayout> ForKernelKeyboard(xkb_keymap* keymap, uint32_t group = 0);

    // VkKeyScan for a Windows-1252 character; 0xFFFF when no key types it.
    UINT Scan(BYTE ch) const { return scan_[ch]; }
    // The XKB keycode a virtual-key code is sent as; 0 when it has no key.
    uint32_t KeycodeForVk(BYTE vk) const { return vkKey_[vk]; }
    // The virtual-key code of an XKB keycode; 0 when it has none.
    BYTE VkForKeycode(uint32_t keycode) const;

    // A character the layout types only as dead key + key stands for that
    // sequence: VkKeyScan gives a code the old system left unassigned (no
    // key has it), and the output presses the strokes when the code goes
    // down, all of them, so no dead key is ever left waiting for the next
    // one.  Each stroke is a virtual-key code and the shift state (high
    // byte of a VkKeyScan result) it is pressed with.
    // level5: the key is pressed with the level-five lock (Level5Lock())
    // on, for characters on the upper levels of keys of our own.
    struct Stroke {
        BYTE vk;
        BYTE shift;
        bool level5 = false;
    };
    static constexpr size_t kMaxStrokes = 2;
    // The strokes vk stands for; 0 when it is a key of its own.
    size_t Sequence(BYTE vk, const Stroke** strokes) const {
        *strokes = seq_[vk];
        return seqLen_[vk];
    }
    // The strokes a VkKeyScan answer types: its sequence, or the key alone
    // (in *one) with its shift state.
    size_t StrokesFor(UINT scan, Stroke* one, const Stroke** strokes) const {
        one->vk = static_cast<BYTE>(scan & 0xFF);
        one->shift = static_cast<BYTE>(scan >> 8);
        if (size_t n = Sequence(one->vk, strokes)) return n;
        *strokes = one;
        return 1;
    }
    // The modifiers that, locked, give the upper levels of keys of our own
    // (Num Lock's), as core modifier bits; 0 when no key needs them.
    uint32_t Level5Lock() const { return level5Lock_; }
    // Adds the sequences for what the layout lacks, from the compose table
    // of the user's locale (as the desktop composes dead keys).
    void AddComposeSequences();

    xkb_keymap* Keymap() const { return keymap_; }
    uint32_t Group() const { return group_; }

private:
    void Build(const std::vector<uint32_t>& added, Reach reach);
    void AddSequences(struct xkb_compose_table* table);

    Stroke seq_[256][kMaxStrokes] = {};
    BYTE seqLen_[256] = {};
    uint32_t level5Lock_ = 0;
    uint32_t altGrKey_ = 0;  // the key of the third level's shift; 0 when none is reached

    xkb_keymap* keymap_;
    uint32_t group_;
    UINT scan_[256];
    uint32_t vkKey_[256];
    BYTE keyVk_[256];  // XKB keycodes 8..255 (the only ones X and evdev share)
};

// The keymap in use: the one the key output in use types with (made now
// when only it can tell, as the XTEST output).  Never an unusable one: an
// unknown layout falls back to "us" after telling the user.
W16API const KeyLayout& CurrentLayout();
// The system profile's [keyboard] Layout (and Variant), default "us", which
// the outputs other than XTEST and the Wayland virtual keyboard type with.
W16API const KeyLayout& NamedLayout();
// The names NamedLayout was built from: the profile's, or "us" when XKB
// does not know those (the user is told, once).
struct LayoutNames {
    std::string layout;
    std::string variant;
};
LayoutNames NamedLayoutNames();
// Lets the key output in use read a keymap that changed, so that what it
// takes (characters the new layout lacks get keys of their own) is done
// before the next scan rather than while it is typed.  The message loop
// calls it on every turn; a change the X server reports also ends the
// loop's wait.
W16API void PollKeymap();
// Forgets the named layout and the output made from the profile, so the
// next call reads the system profile again (tests change it between cases).
W16API void ResetLayout();

// VkKeyScan's answer for ch: the key output's in use, else the layout's.
// VkKeyScan is a file of its own, which the test copy replaces with one
// that may answer what no layout of ours does.
W16API UINT ScanOnCurrentLayout(BYTE ch);

}  // namespace w16
