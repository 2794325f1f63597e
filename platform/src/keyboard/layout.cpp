// Virtual-key codes and VkKeyScan from an XKB keymap.
//
// Letters and digits get their virtual-key codes by the symbol the key types
// (on "de" the key labelled Z is VK 'Z', wherever it sits), every other key
// by its position, named as XKB names positions.  A key that types something
// but whose position code is taken (on "fr" the key where "us" has M types a
// comma, and VK 'M' went to the key that types m), or that has no position
// in the table, gets a spare OEM code, so no two keys ever share a code and
// the reverse lookup is exact.
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "internal/keymap.h"
#include "internal/utf8.h"
#include "w16/keyboard.h"

namespace w16 {
namespace {

struct PositionVk {
    const char* name;
    BYTE vk;
};

// The position of every key on a 105-key board and its code as a "us" board
// reports it.  Letter and digit rows are here too: they apply to keys that
// type no Latin letter or digit (Cyrillic, Greek, ...).
constexpr PositionVk kPositions[] = {
    {"ESC", 0x1B},  {"AE01", '1'},  {"AE02", '2'},  {"AE03", '3'},  {"AE04", '4'},  {"AE05", '5'},
    {"AE06", '6'},  {"AE07", '7'},  {"AE08", '8'},  {"AE09", '9'},  {"AE10", '0'},  {"AE11", 0xBD},
    {"AE12", 0xBB}, {"BKSP", 0x08}, {"TAB", 0x09},  {"AD01", 'Q'},  {"AD02", 'W'},  {"AD03", 'E'},
    {"AD04", 'R'},  {"AD05", 'T'},  {"AD06", 'Y'},  {"AD07", 'U'},  {"AD08", 'I'},  {"AD09", 'O'},
    {"AD10", 'P'},  {"AD11", 0xDB}, {"AD12", 0xDD}, {"RTRN", 0x0D}, {"LCTL", 0x11}, {"AC01", 'A'},
    {"AC02", 'S'},  {"AC03", 'D'},  {"AC04", 'F'},  {"AC05", 'G'},  {"AC06", 'H'},  {"AC07", 'J'},
    {"AC08", 'K'},  {"AC09", 'L'},  {"AC10", 0xBA}, {"AC11", 0xDE}, {"TLDE", 0xC0}, {"LFSH", 0x10},
    {"BKSL", 0xDC}, {"AB01", 'Z'},  {"AB02", 'X'},  {"AB03", 'C'},  {"AB04", 'V'},  {"AB05", 'B'},
    {"AB06", 'N'},  {"AB07", 'M'},  {"AB08", 0xBC}, {"AB09", 0xBE}, {"AB10", 0xBF}, {"RTSH", 0xA1},
    {"KPMU", 0x6A}, {"LALT", 0x12}, {"SPCE", 0x20}, {"CAPS", 0x14}, {"FK01", 0x70}, {"FK02", 0x71},
    {"FK03", 0x72}, {"FK04", 0x73}, {"FK05", 0x74}, {"FK06", 0x75}, {"FK07", 0x76}, {"FK08", 0x77},
    {"FK09", 0x78}, {"FK10", 0x79}, {"NMLK", 0x90}, {"SCLK", 0x91}, {"KP7", 0x67},  {"KP8", 0x68},
    {"KP9", 0x69},  {"KPSU", 0x6D}, {"KP4", 0x64},  {"KP5", 0x65},  {"KP6", 0x66},  {"KPAD", 0x6B},
    {"KP1", 0x61},  {"KP2", 0x62},  {"KP3", 0x63},  {"KP0", 0x60},  {"KPDL", 0x6E}, {"LSGT", 0xE2},
    {"FK11", 0x7A}, {"FK12", 0x7B}, {"AB11", 0xC1}, {"RCTL", 0xA3}, {"KPDV", 0x6F}, {"PRSC", 0x2C},
    {"RALT", 0xA5}, {"HOME", 0x24}, {"UP", 0x26},   {"PGUP", 0x21}, {"LEFT", 0x25}, {"RGHT", 0x27},
    {"END", 0x23},  {"DOWN", 0x28}, {"PGDN", 0x22}, {"INS", 0x2D},  {"DELE", 0x2E}, {"PAUS", 0x13},
    {"KPCO", 0xC2}, {"LWIN", 0x5B}, {"RWIN", 0x5C}, {"COMP", 0x5D}, {"FK13", 0x7C}, {"FK14", 0x7D},
    {"FK15", 0x7E}, {"FK16", 0x7F}, {"FK17", 0x80}, {"FK18", 0x81}, {"FK19", 0x82}, {"FK20", 0x83},
    {"FK21", 0x84}, {"FK22", 0x85}, {"FK23", 0x86}, {"FK24", 0x87},
};

// Codes the old system left to keyboard makers; handed out in this order to
// keys whose position code is already taken.
constexpr BYTE kSpare[] = {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE,
                           0xDF, 0xE2, 0xC1, 0xC2, 0xE1, 0xE3, 0xE4, 0xE6, 0xE9, 0xEA, 0xEB,
                           0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};

// Codes the old system left unassigned, for keys that type a character the
// layout lacks: a key that is not on any board, so no code of a real key
// may stand for it.
constexpr BYTE kUnassigned[] = {
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0xE8, 0x07, 0x0A,
    0x0B, 0x0E, 0x0F, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1C, 0x1D, 0x1E, 0x1F, 0x5E, 0xB8, 0xB9, 0xE0,
    0x92, 0x93, 0x94, 0x95, 0x96,
    // The mouse buttons' codes, last: no key of a keyboard either, and
    // enough of them for the eight levels of every spare keycode of "us".
    0x01, 0x02, 0x04, 0x05, 0x06,
};

// Left and right modifier codes all stand for a key of their own.
struct ModifierVk {
    BYTE vk;
    xkb_keysym_t sym;
    const char* fallback;
};
constexpr ModifierVk kModifiers[] = {
    {0x10, XKB_KEY_Shift_L, "LFSH"},   {0xA0, XKB_KEY_Shift_L, "LFSH"},   {0xA1, XKB_KEY_Shift_R, "RTSH"},
    {0x11, XKB_KEY_Control_L, "LCTL"}, {0xA2, XKB_KEY_Control_L, "LCTL"}, {0xA3, XKB_KEY_Control_R, "RCTL"},
    {0x12, XKB_KEY_Alt_L, "LALT"},     {0xA4, XKB_KEY_Alt_L, "LALT"},
};

constexpr uint32_t kMinKey = 8;
constexpr uint32_t kMaxKey = 255;

bool IsKeypad(xkb_keymap* km, uint32_t kc) {
    const char* name = xkb_keymap_key_get_name(km, kc);
    return name && name[0] == 'K' && name[1] == 'P';
}

// How readily a typist reaches for a key, best first: the four rows of the
// main block and the space bar; the extra key left of Z, which many boards
// lack; anything else that types (a keypad parenthesis, a key outside the
// 105); the keypad, whose keys applications read differently (Num Lock,
// shortcuts).
enum KeyRank { kMainBlock, kLessGreater, kOtherKey, kKeypadKey };

KeyRank RankOf(xkb_keymap* km, uint32_t kc) {
    const char* name = xkb_keymap_key_get_name(km, kc);
    if (!name) return kOtherKey;
    std::string_view n(name);
    if (n == "TLDE" || n == "BKSL" || n == "SPCE") return kMainBlock;
    if (n.size() == 4 && n[0] == 'A' && (n[1] == 'E' || n[1] == 'D' || n[1] == 'C' || n[1] == 'B') &&
        n[2] >= '0' && n[2] <= '9' && n[3] >= '0' && n[3] <= '9')
        return kMainBlock;
    if (n == "LSGT") return kLessGreater;
    return IsKeypad(km, kc) ? kKeypadKey : kOtherKey;
}

// The key whose first level in group types sym (a modifier key), else the
// key at the named position.
uint32_t KeyTyping(xkb_keymap* km, uint32_t group, xkb_keysym_t sym, const char* fallback) {
    for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
        uint32_t layouts = xkb_keymap_num_layouts_for_key(km, kc);
        if (layouts == 0) continue;
        const xkb_keysym_t* syms = nullptr;
        int n = xkb_keymap_key_get_syms_by_level(km, kc, group < layouts ? group : 0, 0, &syms);
        if (n == 1 && syms[0] == sym) return kc;
    }
    uint32_t kc = fallback ? xkb_keymap_key_by_name(km, fallback) : XKB_KEYCODE_INVALID;
    return kc == XKB_KEYCODE_INVALID ? 0 : kc;
}

// Keycodes the keymaps give modifiers that no keyboard has a key for.
bool IsKeyOfNoKeyboard(const char* name) {
    for (const char* fake : {"LVL3", "LVL5", "MDSW", "ALT", "META", "SUPR", "HYPR"})
        if (name && std::strcmp(name, fake) == 0) return true;
    return false;
}

bool TypesFirst(xkb_keymap* km, uint32_t group, uint32_t kc, xkb_keysym_t sym) {
    uint32_t layouts = xkb_keymap_num_layouts_for_key(km, kc);
    if (layouts == 0) return false;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(km, kc, group < layouts ? group : 0, 0, &syms);
    return n == 1 && syms[0] == sym;
}

// The key of the third level's shift: the right Alt key where it is one,
// else the first key that is; keyboardOnly: a key that keyboards have.  0
// when there is none.
uint32_t Level3Key(xkb_keymap* km, uint32_t group, bool keyboardOnly) {
    uint32_t ralt = xkb_keymap_key_by_name(km, "RALT");
    if (ralt != XKB_KEYCODE_INVALID && TypesFirst(km, group, ralt, XKB_KEY_ISO_Level3_Shift)) return ralt;
    for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
        if (!TypesFirst(km, group, kc, XKB_KEY_ISO_Level3_Shift)) continue;
        if (keyboardOnly && IsKeyOfNoKeyboard(xkb_keymap_key_get_name(km, kc))) continue;
        return kc;
    }
    return 0;
}

using StatePtr = std::unique_ptr<xkb_state, decltype(&xkb_state_unref)>;

StatePtr StateWith(xkb_keymap* km, uint32_t group, std::initializer_list<uint32_t> held) {
    StatePtr st(xkb_state_new(km), &xkb_state_unref);
    if (!st) return st;
    xkb_state_update_mask(st.get(), 0, 0, 0, 0, 0, group);
    for (uint32_t kc : held) {
        if (kc) xkb_state_update_key(st.get(), kc, XKB_KEY_DOWN);
    }
    return st;
}

// A key's four levels: the keyboard state with their modifiers held, and
// the shift state VkKeyScan reports for each.  locked (the level-five lock
// of keys of our own) is locked at every level when nonzero.
struct Level {
    StatePtr st;
    BYTE shift;
};

StatePtr Locked(StatePtr st, uint32_t group, xkb_mod_mask_t locked) {
    if (st && locked) {
        xkb_mod_mask_t down = xkb_state_serialize_mods(st.get(), XKB_STATE_MODS_DEPRESSED);
        xkb_state_update_mask(st.get(), down, 0, locked, 0, 0, group);
    }
    return st;
}

std::array<Level, 4> LevelsOf(xkb_keymap* km, uint32_t group, uint32_t shiftKey, uint32_t altGrKey,
                              xkb_mod_mask_t locked = 0) {
    return {{
        {Locked(StateWith(km, group, {}), group, locked), kShiftPlain},
        {Locked(StateWith(km, group, {shiftKey}), group, locked), kShiftShift},
        {Locked(StateWith(km, group, {altGrKey}), group, locked), kShiftAltGr},
        {Locked(StateWith(km, group, {shiftKey, altGrKey}), group, locked), kShiftShiftAltGr},
    }};
}

// The modifiers the Num Lock key locks, as a keymap mask (whose first eight
// bits are the core modifiers); 0 without such a key.
xkb_mod_mask_t NumLockMask(xkb_keymap* km, uint32_t group) {
    uint32_t key = KeyTyping(km, group, XKB_KEY_Num_Lock, nullptr);
    if (!key) return 0;
    StatePtr st = StateWith(km, group, {key});
    return st ? xkb_state_serialize_mods(st.get(), XKB_STATE_MODS_LOCKED) & 0xFF : 0;
}

}  // namespace

KeyLayout::KeyLayout(xkb_keymap* keymap, uint32_t group, const std::vector<uint32_t>& added, Reach reach)
    : keymap_(keymap ? xkb_keymap_ref(keymap) : nullptr), group_(group) {
    if (keymap_ && group_ >= xkb_keymap_num_layouts(keymap_)) group_ = 0;
    Build(added, reach);
}

KeyLayout::~KeyLayout() {
    if (keymap_) xkb_keymap_unref(keymap_);
}

std::unique_ptr<KeyLayout> KeyLayout::FromNames(const std::string& layout, const std::string& variant) {
    std::string name = layout;
    std::string var = variant;
    // "us(intl)" is how XKB writes a layout with its variant.
    size_t open = name.find('(');
    if (open != std::string::npos && name.size() > open + 1 && name.back() == ')') {
        if (var.empty()) var = name.substr(open + 1, name.size() - open - 2);
        name.resize(open);
    }
    if (name.empty()) return nullptr;
    // Environment defaults (XKB_DEFAULT_*) must not change what the profile
    // names, or the same settings would type differently for another user.
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!ctx) return nullptr;
    xkb_context_set_log_level(ctx, XKB_LOG_LEVEL_CRITICAL);
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = name.c_str();
    names.variant = var.empty() ? nullptr : var.c_str();
    names.options = nullptr;
    xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(ctx);
    if (!km) return nullptr;
    auto out = ForKernelKeyboard(km);
    xkb_keymap_unref(km);
    return out;
}

std::unique_ptr<KeyLayout> KeyLayout::ForKernelKeyboard(xkb_keymap* km, uint32_t group) {
    auto out = std::make_unique<KeyLayout>(km, group, std::vector<uint32_t>{}, Reach::KeyboardKeys);
    // Keys typed through the kernel are composed by the desktop; X keymaps
    // get keys of their own for what they lack instead.
    out->AddComposeSequences();
    return out;
}

BYTE KeyLayout::VkForKeycode(uint32_t keycode) const {
    return keycode >= kMinKey && keycode <= kMaxKey ? keyVk_[keycode] : 0;
}

void KeyLayout::Build(const std::vector<uint32_t>& added, Reach reach) {
    std::memset(keyVk_, 0, sizeof keyVk_);
    std::memset(vkKey_, 0, sizeof vkKey_);
    for (UINT& s : scan_) s = 0xFFFF;
    if (!keymap_) return;

    xkb_keymap* km = keymap_;
    uint32_t shiftKey = KeyTyping(km, group_, XKB_KEY_Shift_L, "LFSH");
    // AltGr is the right Alt key wherever the layout makes it the third
    // level's shift, as on every board that has one: that is the key a
    // kernel keyboard (uinput) can press as KEY_RIGHTALT.
    uint32_t altGrKey = Level3Key(km, group_, reach == Reach::KeyboardKeys);
    altGrKey_ = altGrKey;
    // What each key types plainly, with Shift, with AltGr and with both;
    // dead keys and keys that type no character give 0.
    std::array<Level, 4> levels = LevelsOf(km, group_, shiftKey, altGrKey);
    size_t nLevels = altGrKey ? 4 : 2;
    if (!levels[0].st || !levels[1].st) return;
    char32_t typed[kMaxKey + 1][4] = {};
    for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
        if (xkb_keymap_num_layouts_for_key(km, kc) == 0) continue;
        for (size_t l = 0; l < nLevels; ++l) typed[kc][l] = xkb_state_key_get_utf32(levels[l].st.get(), kc);
    }

    auto assign = [&](uint32_t kc, BYTE vk) {
        if (vk == 0 || vkKey_[vk] || keyVk_[kc]) return false;
        vkKey_[vk] = kc;
        keyVk_[kc] = vk;
        return true;
    };

    bool isAdded[kMaxKey + 1] = {};
    for (uint32_t kc : added)
        if (kc >= kMinKey && kc <= kMaxKey) isAdded[kc] = true;
    // Letters and digits by symbol: plain symbols first, so a key whose
    // shifted symbol is a digit (the "fr" top row) yields to none that types
    // the digit plainly.
    for (size_t l = 0; l < 2; ++l) {
        for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
            if (IsKeypad(km, kc) || isAdded[kc]) continue;
            char32_t c = typed[kc][l];
            if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) assign(kc, static_cast<BYTE>(c));
        }
    }
    for (const PositionVk& p : kPositions) {
        uint32_t kc = xkb_keymap_key_by_name(km, p.name);
        if (kc >= kMinKey && kc <= kMaxKey && !isAdded[kc]) assign(kc, p.vk);
    }
    size_t nextUnassigned = 0;
    for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
        if (!isAdded[kc]) continue;
        while (nextUnassigned < std::size(kUnassigned) && !assign(kc, kUnassigned[nextUnassigned])) ++nextUnassigned;
    }
    // Keys whose position code is taken, and keys outside the 105 that type
    // a character (a plus-minus key, ...), in keycode order: the main block
    // comes first.
    size_t next = 0;
    for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
        if (keyVk_[kc] || IsKeypad(km, kc)) continue;
        bool typesSomething = false;
        for (size_t l = 0; l < nLevels; ++l) typesSomething |= typed[kc][l] >= 0x20;
        if (!typesSomething) continue;
        while (next < std::size(kSpare) && !assign(kc, kSpare[next])) ++next;
    }
    for (const ModifierVk& m : kModifiers) {
        if (!vkKey_[m.vk]) vkKey_[m.vk] = KeyTyping(km, group_, m.sym, m.fallback);
    }
    // VK_SHIFT and AltGr must be the keys the levels above were computed
    // with.
    if (shiftKey) vkKey_[VK_SHIFT] = shiftKey;
    if (altGrKey && vkKey_[kVkAltGr] != altGrKey) {
        if (vkKey_[kVkAltGr]) keyVk_[vkKey_[kVkAltGr]] = 0;
        if (keyVk_[altGrKey]) vkKey_[keyVk_[altGrKey]] = 0;
        vkKey_[kVkAltGr] = altGrKey;
        keyVk_[altGrKey] = kVkAltGr;
    }

    // The key a typist would use: the best ranked key that types the
    // character, at its lowest level; among equals the lower keycode, so
    // the choice never depends on table order.
    scan_[0x08] = VK_BACK;
    scan_[0x09] = VK_TAB;
    scan_[0x0D] = VK_RETURN;
    scan_[0x1B] = VK_ESCAPE;
    KeyRank rank[kMaxKey + 1];
    for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) rank[kc] = isAdded[kc] ? kOtherKey : RankOf(km, kc);
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        char32_t u = Cp1252ToUnicode(static_cast<BYTE>(ch));
        if (u == 0 || u == 0x7F) continue;
        std::optional<UINT> best;
        for (int r = kMainBlock; r <= kKeypadKey && !best; ++r) {
            for (size_t l = 0; l < nLevels && !best; ++l) {
                for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
                    if (!keyVk_[kc] || rank[kc] != r || typed[kc][l] != u) continue;
                    best = static_cast<UINT>(levels[l].shift << 8 | keyVk_[kc]);
                    break;
                }
            }
        }
        if (best) scan_[ch] = *best;
    }

    // The upper levels of keys of our own are reached with Num Lock on:
    // their characters stand for that one stroke, under a code no key has.
    if (added.empty()) return;
    level5Lock_ = NumLockMask(km, group_);
    if (!level5Lock_) return;
    std::array<Level, 4> upper = LevelsOf(km, group_, shiftKey, altGrKey, level5Lock_);
    for (const Level& l : upper)
        if (!l.st) return;
    size_t nextCode = 0;
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        char32_t u = Cp1252ToUnicode(static_cast<BYTE>(ch));
        if (u == 0 || u == 0x7F || scan_[ch] != 0xFFFF) continue;
        for (size_t l = 0; l < nLevels && scan_[ch] == 0xFFFF; ++l) {
            for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
                if (!isAdded[kc] || !keyVk_[kc] || xkb_state_key_get_utf32(upper[l].st.get(), kc) != u) continue;
                while (nextCode < std::size(kUnassigned) &&
                       (vkKey_[kUnassigned[nextCode]] || seqLen_[kUnassigned[nextCode]]))
                    ++nextCode;
                if (nextCode == std::size(kUnassigned)) return;
                BYTE vk = kUnassigned[nextCode];
                seq_[vk][0] = {keyVk_[kc], upper[l].shift, true};
                seqLen_[vk] = 1;
                scan_[ch] = vk;
                break;
            }
        }
    }
}

void KeyLayout::AddComposeSequences() {
    if (!keymap_) return;
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (!ctx) return;
    xkb_context_set_log_level(ctx, XKB_LOG_LEVEL_CRITICAL);
    // The user's locale, as the desktop reads it; one without a table of
    // its own composes as a UTF-8 one does.
    const char* locale = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    xkb_compose_table* table = nullptr;
    if (locale) table = xkb_compose_table_new_from_locale(ctx, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!table) table = xkb_compose_table_new_from_locale(ctx, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (table) {
        AddSequences(table);
        xkb_compose_table_unref(table);
    }
    xkb_context_unref(ctx);
}

void KeyLayout::AddSequences(xkb_compose_table* table) {
    xkb_keymap* km = keymap_;
    uint32_t shiftKey = vkKey_[VK_SHIFT];
    uint32_t altGrKey = altGrKey_;
    std::array<Level, 4> levels = LevelsOf(km, group_, shiftKey, altGrKey);
    size_t nLevels = altGrKey ? 4 : 2;
    for (const Level& l : levels)
        if (!l.st) return;
    // Every key with a code, at every level, by how readily a typist
    // reaches for it: the first sequence found for a character is the one.
    struct Key {
        xkb_keysym_t sym;
        Stroke stroke;
    };
    std::vector<Key> dead, second, deadAgain;
    for (int r = kMainBlock; r <= kKeypadKey; ++r) {
        for (size_t l = 0; l < nLevels; ++l) {
            for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc) {
                if (!keyVk_[kc] || RankOf(km, kc) != r) continue;
                xkb_keysym_t sym = xkb_state_key_get_one_sym(levels[l].st.get(), kc);
                if (sym == XKB_KEY_NoSymbol) continue;
                Key k{sym, {keyVk_[kc], levels[l].shift}};
                // A dead key twice over is how some tables give the accent
                // itself, so dead keys may come second too.
                if (sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek) {
                    dead.push_back(k);
                    deadAgain.push_back(k);
                } else if (xkb_state_key_get_utf32(levels[l].st.get(), kc) >= 0x20) {
                    second.push_back(k);
                }
            }
        }
    }
    // Keys that type something come first as the second stroke.
    second.insert(second.end(), deadAgain.begin(), deadAgain.end());
    std::unique_ptr<xkb_compose_state, decltype(&xkb_compose_state_unref)> cs(
        xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS), &xkb_compose_state_unref);
    if (!cs) return;
    size_t nextCode = 0;
    auto freeCode = [&]() -> BYTE {
        while (nextCode < std::size(kUnassigned)) {
            BYTE vk = kUnassigned[nextCode++];
            if (!vkKey_[vk] && !seqLen_[vk]) return vk;
        }
        return 0;
    };
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        char32_t u = Cp1252ToUnicode(static_cast<BYTE>(ch));
        if (u == 0 || u == 0x7F || scan_[ch] != 0xFFFF) continue;
        bool found = false;
        for (const Key& d : dead) {
            for (const Key& k : second) {
                xkb_compose_state_reset(cs.get());
                xkb_compose_state_feed(cs.get(), d.sym);
                xkb_compose_state_feed(cs.get(), k.sym);
                if (xkb_compose_state_get_status(cs.get()) != XKB_COMPOSE_COMPOSED) continue;
                xkb_keysym_t result = xkb_compose_state_get_one_sym(cs.get());
                char buf[8] = {};
                // A sequence may give text rather than one keysym.
                char32_t got = result != XKB_KEY_NoSymbol ? xkb_keysym_to_utf32(result) : 0;
                // (What does not fit is cut off; the first character is all
                // that matters.)
                if (!got && xkb_compose_state_get_utf8(cs.get(), buf, sizeof buf) > 0) {
                    size_t used = 0;
                    got = DecodeUtf8(buf, std::strlen(buf), &used);
                }
                if (got != u) continue;
                BYTE vk = freeCode();
                if (!vk) return;
                seq_[vk][0] = d.stroke;
                seq_[vk][1] = k.stroke;
                seqLen_[vk] = 2;
                scan_[ch] = vk;
                found = true;
                break;
            }
            if (found) break;
        }
    }
}

}  // namespace w16
