// Keys of our own for what the named layout lacks.  They take keycodes no
// virtual-key code reaches on that layout (no symbols at all, or multimedia
// symbols nobody types through us) and carry four characters each: plain,
// Shift, AltGr and Shift+AltGr, the same levels the layout's own keys have,
// so the one lookup of KeyLayout serves both.
#include "keyboard/wayland_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "internal/cp1252.h"

namespace w16 {
namespace {

constexpr uint32_t kMinKey = 8;
constexpr uint32_t kMaxKey = 255;  // beyond it, programs under XWayland see no key
constexpr size_t kLevels = 4;

using ContextPtr = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
using KeymapPtr = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;

// Whether pressing the key changes the modifiers: a modifier key keeps its
// symbols even when no virtual-key code names it.
bool IsModifierKey(xkb_keymap* km, uint32_t kc) {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> st(xkb_state_new(km), &xkb_state_unref);
    if (!st) return true;
    xkb_state_update_key(st.get(), kc, XKB_KEY_DOWN);
    return xkb_state_serialize_mods(st.get(), XKB_STATE_MODS_EFFECTIVE) != 0 ||
           xkb_state_serialize_layout(st.get(), XKB_STATE_LAYOUT_EFFECTIVE) != 0;
}

// Keycodes free for our keys: first those without symbols, then, from the
// top, keys that type no character and have no virtual-key code.
std::vector<uint32_t> FreeKeycodes(xkb_keymap* km, const KeyLayout& base) {
    std::vector<uint32_t> out;
    for (uint32_t kc = kMinKey; kc <= kMaxKey; ++kc)
        if (xkb_keymap_key_get_name(km, kc) && xkb_keymap_num_layouts_for_key(km, kc) == 0) out.push_back(kc);
    for (uint32_t kc = kMaxKey; kc >= kMinKey; --kc) {
        if (!xkb_keymap_key_get_name(km, kc) || xkb_keymap_num_layouts_for_key(km, kc) == 0) continue;
        if (base.VkForKeycode(kc) || IsModifierKey(km, kc)) continue;
        out.push_back(kc);
    }
    return out;
}

// Letters first, so that a layout that lacks more than the free keys hold
// loses symbols rather than letters.
int Priority(char32_t u) {
    if (u >= 0xC0 && u <= 0xFF && u != 0xD7 && u != 0xF7) return 0;
    if (u < 0x80) return 0;
    if (u == 0x20AC) return 1;
    if (u >= 0xA0 && u <= 0xFF) return 2;
    return 3;
}

}  // namespace

std::unique_ptr<OwnKeymap> BuildOwnKeymap(const std::string& layout, const std::string& variant, std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return nullptr;
    };
    std::string name = layout, var = variant;
    size_t open = name.find('(');
    if (open != std::string::npos && name.size() > open + 1 && name.back() == ')') {
        if (var.empty()) var = name.substr(open + 1, name.size() - open - 2);
        name.resize(open);
    }
    ContextPtr ctx(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
    if (!ctx) return fail("XKB cannot be set up.");
    xkb_context_set_log_level(ctx.get(), XKB_LOG_LEVEL_CRITICAL);
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = name.c_str();
    names.variant = var.empty() ? nullptr : var.c_str();
    KeymapPtr base(xkb_keymap_new_from_names(ctx.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    if (!base || name.empty())
        return fail("The keyboard layout \"" + layout + (variant.empty() ? "" : "(" + variant + ")") + "\" is not known to XKB.");
    KeyLayout baseLayout(base.get(), 0);
    bool fourLevels = baseLayout.KeycodeForVk(kVkAltGr) != 0;

    std::u32string missing;
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        char32_t u = Cp1252ToUnicode(static_cast<BYTE>(ch));
        if (u != 0 && u != 0x7F && baseLayout.Scan(static_cast<BYTE>(ch)) == 0xFFFF) missing.push_back(u);
    }
    std::stable_sort(missing.begin(), missing.end(), [](char32_t a, char32_t b) { return Priority(a) < Priority(b); });

    char* baseText = xkb_keymap_get_as_string(base.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!baseText) return fail("XKB cannot write the keymap of \"" + layout + "\".");
    std::string text = baseText;
    std::free(baseText);

    std::vector<uint32_t> free = FreeKeycodes(base.get(), baseLayout);
    std::vector<uint32_t> added;
    size_t perKey = fourLevels ? kLevels : 2;
    std::string keys;
    for (size_t i = 0; i < missing.size() && added.size() < free.size(); i += perKey) {
        uint32_t kc = free[added.size()];
        added.push_back(kc);
        keys += "\tkey <" + std::string(xkb_keymap_key_get_name(base.get(), kc)) + "> { type= \"" +
                (fourLevels ? "FOUR_LEVEL" : "TWO_LEVEL") + "\", symbols[Group1]= [ ";
        for (size_t l = 0; l < perKey; ++l) {
            char sym[16];
            // A level left over repeats the key's first character rather
            // than type nothing.
            char32_t u = i + l < missing.size() ? missing[i + l] : missing[i];
            std::snprintf(sym, sizeof sym, "U%04X", static_cast<unsigned>(u));
            keys += std::string(l ? ", " : "") + sym;
        }
        keys += " ] };\n";
    }
    // The last definition of a key is the one that counts: ours go at the
    // end of the symbols, over whatever the key had.
    size_t symbols = text.find("xkb_symbols");
    size_t end = symbols == std::string::npos ? std::string::npos : text.find("\n};", symbols);
    if (end == std::string::npos) return fail("XKB wrote a keymap without symbols.");
    text.insert(end + 1, keys);

    KeymapPtr own(xkb_keymap_new_from_string(ctx.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS),
                  &xkb_keymap_unref);
    if (!own) return fail("XKB refused the keymap made from \"" + layout + "\".");
    // What the compositor gets is the compiled keymap written out again:
    // one definition per key, as any XKB reader expects.
    char* ownText = xkb_keymap_get_as_string(own.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!ownText) return fail("XKB cannot write the keymap made from \"" + layout + "\".");
    auto out = std::make_unique<OwnKeymap>();
    out->text = ownText;
    std::free(ownText);
    out->layout = std::make_unique<KeyLayout>(own.get(), 0, added);
    return out;
}

}  // namespace w16
