// VkKeyScan and the virtual-key ↔ key mapping on the keymaps of XKB
// layouts: what a lookup gives, typed back through the same keymap, must be
// the character looked up.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cctype>
#include <codecvt>
#include <cstdio>
#include <locale>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "internal/keymap.h"
#include "keyboard/wayland_keymap.h"
#include "keyboard/wayland_output.h"
#include "internal/utf8.h"
#include "keys.h"
#include "w16/keyboard.h"
#include "w16/keytesting.h"
#include "w16/testing.h"

namespace keytest {
std::u32string Unicode(const std::string& cp1252) {
    std::u32string out;
    for (unsigned char c : cp1252) out.push_back(w16::Cp1252ToUnicode(c));
    return out;
}
}  // namespace keytest

namespace {

using keytest::EventsFor;
using w16::KeyLayout;

// A layout by its XKB name, "us" or "us(intl)", from the keymap kept in
// data/ (us.xkb, us_intl.xkb), so a new release of the XKB data cannot
// change what these tests expect.
std::unique_ptr<KeyLayout> Load(const std::string& name) {
    std::string file = name;
    size_t open = file.find('(');
    if (open != std::string::npos && file.back() == ')') {
        file[open] = '_';
        file.pop_back();
    }
    std::string path = TOLVAN_SOURCE_DIR "/tests/keyboard/data/" + file + ".xkb";
    auto layout = w16test::LayoutFromKeymapFile(path);
    if (!layout) ADD_FAILURE() << "no keymap for " << name << " in " << path;
    return layout;
}

std::string Hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// Every character that some key of the layout types at one of its four
// levels (plain, Shift, AltGr, Shift+AltGr), read from the keymap itself;
// main: only the keys of the four rows and the space bar.
std::set<char32_t> Typeable(const KeyLayout& layout, bool main) {
    std::set<char32_t> out;
    xkb_keymap* km = layout.Keymap();
    xkb_keycode_t shift = xkb_keymap_key_by_name(km, "LFSH");
    xkb_keycode_t altGr = xkb_keymap_key_by_name(km, "RALT");
    for (int level = 0; level < 4; ++level) {
        xkb_state* st = xkb_state_new(km);
        if (level & 1) xkb_state_update_key(st, shift, XKB_KEY_DOWN);
        if (level & 2) xkb_state_update_key(st, altGr, XKB_KEY_DOWN);
        for (xkb_keycode_t kc = 8; kc < 256; ++kc) {
            const char* name = xkb_keymap_key_get_name(km, kc);
            std::string n = name ? name : "";
            bool inMain = n == "TLDE" || n == "BKSL" || n == "SPCE" ||
                          (n.size() == 4 && n[0] == 'A' && std::isdigit(static_cast<unsigned char>(n[2])));
            if (main && !inMain) continue;
            char32_t c = xkb_state_key_get_utf32(st, kc);
            if (c >= 0x20 && c != 0x7F) out.insert(c);
        }
        xkb_state_unref(st);
    }
    return out;
}

// What the keys for scan type on layout with a desktop that composes dead
// keys by the en_US.UTF-8 table: a code that stands for a sequence is
// expanded into its strokes, as the output does.
std::u32string Typed(const KeyLayout& layout, UINT scan) {
    std::vector<EVENTMSG> events;
    const KeyLayout::Stroke* strokes = nullptr;
    size_t n = layout.Sequence(static_cast<BYTE>(scan & 0xFF), &strokes);
    if (n == 0) events = EventsFor(scan);
    for (size_t i = 0; i < n; ++i) {
        auto e = EventsFor(static_cast<UINT>(strokes[i].shift << 8 | strokes[i].vk));
        events.insert(events.end(), e.begin(), e.end());
    }
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_compose_table* table = xkb_compose_table_new_from_locale(ctx, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_compose_state* cs = table ? xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS) : nullptr;
    xkb_state* st = xkb_state_new(layout.Keymap());
    std::u32string out;
    for (const EVENTMSG& ev : events) {
        uint32_t kc = layout.KeycodeForVk(static_cast<BYTE>(ev.paramL & 0xFF));
        if (!kc) continue;
        if (ev.message == WM_KEYDOWN) {
            xkb_keysym_t sym = xkb_state_key_get_one_sym(st, kc);
            if (cs && xkb_compose_state_feed(cs, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
                switch (xkb_compose_state_get_status(cs)) {
                    case XKB_COMPOSE_COMPOSED: {
                        char buf[16];
                        xkb_compose_state_get_utf8(cs, buf, sizeof buf);
                        std::u32string u = std::wstring_convert<std::codecvt_utf8<char32_t>, char32_t>{}.from_bytes(buf);
                        out += u;
                        xkb_compose_state_reset(cs);
                        break;
                    }
                    case XKB_COMPOSE_COMPOSING:
                        break;
                    case XKB_COMPOSE_CANCELLED:
                        xkb_compose_state_reset(cs);
                        break;
                    case XKB_COMPOSE_NOTHING: {
                        char32_t c = xkb_state_key_get_utf32(st, kc);
                        if (c) out.push_back(c);
                        break;
                    }
                }
            } else {
                char32_t c = xkb_state_key_get_utf32(st, kc);
                if (c) out.push_back(c);
            }
            xkb_state_update_key(st, kc, XKB_KEY_DOWN);
        } else {
            xkb_state_update_key(st, kc, XKB_KEY_UP);
        }
    }
    // A dead key still waiting would swallow the next scan's first key.
    if (cs && xkb_compose_state_get_status(cs) == XKB_COMPOSE_COMPOSING) out += U"<dead key pending>";
    xkb_state_unref(st);
    if (cs) xkb_compose_state_unref(cs);
    if (table) xkb_compose_table_unref(table);
    xkb_context_unref(ctx);
    return out;
}

class EveryLayout : public ::testing::TestWithParam<const char*> {};

// The property that matters to the user: each character the layout types
// is found, and the keys found, with Shift and AltGr as the program presses
// them, type exactly it.
TEST_P(EveryLayout, EveryCharacterTheLayoutTypesIsFoundAndComesOutAsItself) {
    auto layout = Load(GetParam());
    ASSERT_TRUE(layout);
    std::set<char32_t> typeable = Typeable(*layout, false);
    std::set<char32_t> inMain = Typeable(*layout, true);
    int found = 0;
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        char32_t u = w16::Cp1252ToUnicode(static_cast<BYTE>(ch));
        UINT scan = layout->Scan(static_cast<BYTE>(ch));
        SCOPED_TRACE("character " + Hex(ch) + " scan " + Hex(scan));
        if (u != 0 && u != 0x7F && typeable.count(u)) {
            EXPECT_NE(scan, 0xFFFFu) << "typeable, yet not found";
        }
        if (scan == 0xFFFF) continue;
        UINT hi = scan >> 8;
        EXPECT_TRUE(hi == 0 || hi == 1 || hi == 6 || hi == 7);
        // The main block wins over the extra key and the keypad.
        if (inMain.count(u)) {
            const char* name = xkb_keymap_key_get_name(layout->Keymap(), layout->KeycodeForVk(scan & 0xFF));
            std::string n = name ? name : "";
            EXPECT_NE(n, "LSGT");
            EXPECT_NE(n.rfind("KP", 0), 0u) << n;
        }
        EXPECT_EQ(Typed(*layout, scan), std::u32string(1, u));
        ++found;
    }
    // Letters, digits and most punctuation, on any Latin layout.
    if (std::string(GetParam()) != "ru") {
        EXPECT_GE(found, 90);
    }
}

// No two keys may share a code, or the reverse lookup would send another
// key than the one found.
TEST_P(EveryLayout, EachCodeStandsForOneKey) {
    auto layout = Load(GetParam());
    ASSERT_TRUE(layout);
    std::set<uint32_t> seen;
    for (int vk = 1; vk < 256; ++vk) {
        uint32_t kc = layout->KeycodeForVk(static_cast<BYTE>(vk));
        if (!kc) continue;
        // The generic modifier codes share the left-hand keys by design.
        if (vk == 0xA0 || vk == 0xA2 || vk == 0xA4) continue;
        EXPECT_TRUE(seen.insert(kc).second) << "VK " << Hex(vk) << " reuses keycode " << kc;
        EXPECT_EQ(layout->VkForKeycode(kc), vk);
    }
    for (UINT vk : {VK_SHIFT, VK_RETURN, VK_TAB, VK_BACK, VK_ESCAPE, VK_SPACE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT,
                    VK_HOME, VK_END, VK_F1})
        EXPECT_NE(layout->KeycodeForVk(static_cast<BYTE>(vk)), 0u) << "VK " << Hex(vk) << " has no key";
    for (char c = 'A'; c <= 'Z'; ++c) EXPECT_NE(layout->KeycodeForVk(static_cast<BYTE>(c)), 0u) << c;
    for (char c = '0'; c <= '9'; ++c) EXPECT_NE(layout->KeycodeForVk(static_cast<BYTE>(c)), 0u) << c;
}

// A layout typed through a kernel keyboard reaches a level only with keys a
// keyboard has: every shift state VkKeyScan gives (of a key, or of each
// stroke a code stands for) has its shift key among them, so the desktop,
// reading the kernel's keys, types the character and no shortcut.
TEST_P(EveryLayout, NoKeyNeedsALevelNoKeyOfTheKeyboardReaches) {
    auto layout = Load(GetParam());
    ASSERT_TRUE(layout);
    xkb_keymap* km = layout->Keymap();
    auto firstSym = [km](uint32_t kc) -> xkb_keysym_t {
        const xkb_keysym_t* syms = nullptr;
        if (!kc || xkb_keymap_num_layouts_for_key(km, kc) == 0) return XKB_KEY_NoSymbol;
        return xkb_keymap_key_get_syms_by_level(km, kc, 0, 0, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
    };
    // The keycodes keymaps give to modifiers no keyboard has a key for.
    auto onAKeyboard = [km](uint32_t kc) {
        std::string n = kc ? xkb_keymap_key_get_name(km, kc) : "";
        return !n.empty() && n != "LVL3" && n != "LVL5" && n != "MDSW" && n != "ALT" && n != "META" && n != "SUPR" &&
               n != "HYPR";
    };
    uint32_t shift = layout->KeycodeForVk(VK_SHIFT), altGr = layout->KeycodeForVk(w16::kVkAltGr);
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        UINT scan = layout->Scan(static_cast<BYTE>(ch));
        if (scan == 0xFFFF) continue;
        SCOPED_TRACE("character " + Hex(ch) + " scan " + Hex(scan));
        std::vector<KeyLayout::Stroke> strokes;
        const KeyLayout::Stroke* seq = nullptr;
        size_t n = layout->Sequence(static_cast<BYTE>(scan & 0xFF), &seq);
        if (n == 0) strokes.push_back({static_cast<BYTE>(scan & 0xFF), static_cast<BYTE>(scan >> 8)});
        strokes.insert(strokes.end(), seq, seq + n);
        for (const KeyLayout::Stroke& s : strokes) {
            EXPECT_FALSE(s.level5);
            EXPECT_TRUE(onAKeyboard(layout->KeycodeForVk(s.vk))) << "the key " << Hex(s.vk);
            if (s.shift == 1 || s.shift == 7) {
                EXPECT_TRUE(onAKeyboard(shift));
                EXPECT_TRUE(firstSym(shift) == XKB_KEY_Shift_L || firstSym(shift) == XKB_KEY_Shift_R);
            }
            if (s.shift == 6 || s.shift == 7) {
                EXPECT_TRUE(onAKeyboard(altGr)) << "AltGr on keycode " << altGr;
                EXPECT_EQ(firstSym(altGr), static_cast<xkb_keysym_t>(XKB_KEY_ISO_Level3_Shift));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EveryLayout, ::testing::Values("us", "de", "fr", "us(intl)", "ru", "ch(fr)", "gb", "es", "se", "br", "pl", "cz", "us(dvorak)", "it", "be", "ch"),
                         [](const auto& info) {
                             std::string n;
                             for (const char* p = info.param; *p; ++p)
                                 n += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return n;
                         });

struct ScanCase {
    const char* layout;
    unsigned ch;
    UINT scan;
};

// The old platform's US codes and shift states for every printable ASCII
// character, as its US keyboard driver gave them.
TEST(VkKeyScan, UsGivesTheOldPlatformsCodesForEveryPrintableAsciiCharacter) {
    auto us = Load("us");
    ASSERT_TRUE(us);
    // Characters 0x20 to 0x7E in order.
    const UINT kUs[95] = {
        0x020,  0x131, 0x1DE, 0x133, 0x134, 0x135, 0x137, 0x0DE, 0x139, 0x130, 0x138, 0x1BB, 0x0BC, 0x0BD, 0x0BE, 0x0BF,
        0x030,  0x031, 0x032, 0x033, 0x034, 0x035, 0x036, 0x037, 0x038, 0x039, 0x1BA, 0x0BA, 0x1BC, 0x0BB, 0x1BE, 0x1BF,
        0x132,  0x141, 0x142, 0x143, 0x144, 0x145, 0x146, 0x147, 0x148, 0x149, 0x14A, 0x14B, 0x14C, 0x14D, 0x14E, 0x14F,
        0x150,  0x151, 0x152, 0x153, 0x154, 0x155, 0x156, 0x157, 0x158, 0x159, 0x15A, 0x0DB, 0x0DC, 0x0DD, 0x136, 0x1BD,
        0x0C0,  0x041, 0x042, 0x043, 0x044, 0x045, 0x046, 0x047, 0x048, 0x049, 0x04A, 0x04B, 0x04C, 0x04D, 0x04E, 0x04F,
        0x050,  0x051, 0x052, 0x053, 0x054, 0x055, 0x056, 0x057, 0x058, 0x059, 0x05A, 0x1DB, 0x1DC, 0x1DD, 0x1C0,
    };
    for (int ch = 0x20; ch <= 0x7E; ++ch)
        EXPECT_EQ(Hex(us->Scan(static_cast<BYTE>(ch))), Hex(kUs[ch - 0x20])) << "'" << static_cast<char>(ch) << "'";
}

// Fixed points a user would check by hand.
TEST(VkKeyScan, KnownKeys) {
    const ScanCase cases[] = {
        {"us", 'a', 0x0041},  {"us", 'A', 0x0141},  {"us", '1', 0x0031},  {"us", '!', 0x0131},
        {"us", ' ', 0x0020},  {"us", '*', 0x0138},  {"us", '-', 0x00BD},  {"us", ';', 0x00BA},
        {"us", '~', 0x01C0},  {"us", 0xE4, 0xFFFF}, {"us", 0x80, 0xFFFF},
        // On "de" Z and Y swap places; their codes follow the symbols.
        {"de", 'z', 0x005A},  {"de", 'Y', 0x0159},  {"de", '@', 0x0651},  {"de", 0x80, 0x0645},
        {"de", 0xE4, 0x00DE}, {"de", 0xC4, 0x01DE}, {"de", 0xDF, 0x00BD}, {"de", '"', 0x0132},
        {"de", '-', 0x00BF},  {"de", '\\', 0x06BD}, {"de", '{', 0x0637}, {"de", 0xBF, 0x07BD},
        // Only the key left of Z has them.
        {"de", '<', 0x00E2},  {"de", '>', 0x01E2},  {"de", '|', 0x06E2},
        // "fr" has its digits on Shift; the codes still follow the digits.
        {"fr", '1', 0x0131},  {"fr", 'a', 0x0041},  {"fr", 'q', 0x0051},  {"fr", 'm', 0x004D},
        {"fr", '#', 0x0633},  {"fr", '@', 0x0630},
        // No Latin letters at all: the letters' codes go by position.
        {"ru", 'a', 0xFFFF},  {"ru", '1', 0x0031},
    };
    for (const ScanCase& c : cases) {
        auto layout = Load(c.layout);
        ASSERT_TRUE(layout);
        EXPECT_EQ(Hex(layout->Scan(static_cast<BYTE>(c.ch))), Hex(c.scan)) << c.layout << " char " << Hex(c.ch);
    }
    auto de = Load("de");
    auto us = Load("us");
    ASSERT_TRUE(de && us);
    EXPECT_STREQ(xkb_keymap_key_get_name(de->Keymap(), de->KeycodeForVk('Z')), "AD06");
    EXPECT_STREQ(xkb_keymap_key_get_name(us->Keymap(), us->KeycodeForVk('Z')), "AB01");
    // AltGr is the right Alt key, which a kernel keyboard presses as such.
    EXPECT_STREQ(xkb_keymap_key_get_name(de->Keymap(), de->KeycodeForVk(VK_RMENU)), "RALT");
    auto ru = Load("ru");
    ASSERT_TRUE(ru);
    EXPECT_STREQ(xkb_keymap_key_get_name(ru->Keymap(), ru->KeycodeForVk('Q')), "AD01");
}

struct SequenceCase {
    const char* layout;
    unsigned ch;
    const char* dead;  // the dead key's position
    BYTE deadShift;
    const char* key;   // the key after it
    BYTE keyShift;
};

// Where a layout types a character only as dead key + key, VkKeyScan gives
// a code no key has, and the code stands for the two strokes.
TEST(VkKeyScan, DeadKeySequencesForWhatTheLayoutTypesOnlyThatWay) {
    const SequenceCase cases[] = {
        {"de", 0xE9, "AE12", 0, "AD03", 0},  // é: dead acute, e
        {"de", 0xC9, "AE12", 0, "AD03", 1},  // É: dead acute, Shift+e
        {"de", '^', "TLDE", 0, "SPCE", 0},   // ^: dead circumflex, space
        {"de", '`', "AE12", 1, "SPCE", 0},   // `: dead grave, space
        {"de", 0xB4, "AE12", 0, "AE12", 0},  // ´: dead acute twice
        {"de", 0xEA, "TLDE", 0, "AD03", 0},  // ê
        {"fr", 0xEA, "AD11", 0, "AD03", 0},  // ê: dead circumflex, e
        {"fr", 0xEB, "AD11", 1, "AD03", 0},  // ë: dead diaeresis, e
        {"us(intl)", 0xE3, "TLDE", 1, "AC01", 0},  // ã: dead tilde, a
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " char " + Hex(c.ch));
        auto layout = Load(c.layout);
        ASSERT_TRUE(layout);
        UINT scan = layout->Scan(static_cast<BYTE>(c.ch));
        ASSERT_NE(scan, 0xFFFFu);
        EXPECT_EQ(scan >> 8, 0u);
        BYTE vk = static_cast<BYTE>(scan & 0xFF);
        EXPECT_EQ(layout->KeycodeForVk(vk), 0u) << "a code of its own, no key's";
        const KeyLayout::Stroke* st = nullptr;
        ASSERT_EQ(layout->Sequence(vk, &st), 2u);
        xkb_keymap* km = layout->Keymap();
        EXPECT_STREQ(xkb_keymap_key_get_name(km, layout->KeycodeForVk(st[0].vk)), c.dead);
        EXPECT_EQ(st[0].shift, c.deadShift);
        EXPECT_STREQ(xkb_keymap_key_get_name(km, layout->KeycodeForVk(st[1].vk)), c.key);
        EXPECT_EQ(st[1].shift, c.keyShift);
        EXPECT_EQ(Typed(*layout, scan), std::u32string(1, w16::Cp1252ToUnicode(static_cast<BYTE>(c.ch))));
    }
}

TEST(VkKeyScan, ControlCharactersAndTheUntypable) {
    auto layout = Load("us");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->Scan(0x08), VK_BACK);
    EXPECT_EQ(layout->Scan(0x09), VK_TAB);
    EXPECT_EQ(layout->Scan(0x0D), VK_RETURN);
    EXPECT_EQ(layout->Scan(0x1B), VK_ESCAPE);
    for (int ch = 0; ch < 0x20; ++ch) {
        if (ch == 0x08 || ch == 0x09 || ch == 0x0D || ch == 0x1B) continue;
        EXPECT_EQ(layout->Scan(static_cast<BYTE>(ch)), 0xFFFF) << Hex(ch);
    }
    for (unsigned ch : {0x7Fu, 0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du, 0xA0u, 0xE9u})
        EXPECT_EQ(layout->Scan(static_cast<BYTE>(ch)), 0xFFFF) << Hex(ch);
    // The four control keys type their control characters.
    for (UINT scan : {VK_BACK, VK_TAB, VK_RETURN, VK_ESCAPE}) {
        auto events = EventsFor(scan);
        EXPECT_EQ(w16test::Replay(*layout, events.data(), events.size()), std::u32string(1, static_cast<char32_t>(scan)));
    }
    // The pair for 0xFF, which the program sends for the untypable, is no key.
    EXPECT_EQ(layout->KeycodeForVk(0xFF), 0u);
    EXPECT_EQ(layout->KeycodeForVk(0x00), 0u);
}

// The lookup by name reads the installed XKB data, as the program does.
TEST(KeyLayout, VariantsAndUnknownNames) {
    auto intl = KeyLayout::FromNames("us(intl)");
    auto intl2 = KeyLayout::FromNames("us", "intl");
    auto us = KeyLayout::FromNames("us");
    ASSERT_TRUE(intl && intl2 && us);
    // us(intl) makes the apostrophe a dead key and puts it on AltGr too.
    EXPECT_EQ(Hex(intl->Scan('\'')), "0x06DE");
    EXPECT_EQ(Hex(intl2->Scan('\'')), "0x06DE");
    EXPECT_EQ(Hex(us->Scan('\'')), "0x00DE");
    EXPECT_EQ(KeyLayout::FromNames("no-such-layout"), nullptr);
    EXPECT_EQ(KeyLayout::FromNames(""), nullptr);
}

// A keymap with no keys (no XKB data) types nothing and finds nothing.
TEST(KeyLayout, NoKeymapFindsNothing) {
    KeyLayout none(nullptr, 0);
    EXPECT_EQ(none.Scan('a'), 0xFFFF);
    EXPECT_EQ(none.KeycodeForVk('A'), 0u);
    auto events = EventsFor(0x0041);
    EXPECT_TRUE(w16test::Replay(none, events.data(), events.size()).empty());
}

// Text from the keyboard libraries, read a character at a time; what is cut
// short or malformed is one replacement character, not a run of them.
TEST(Utf8, CharactersAndWhatIsNoCharacter) {
    struct Case {
        std::string bytes;
        char32_t want;
        size_t used;
    };
    for (const Case& c : {Case{"a", U'a', 1}, Case{"\xC3\xA9x", 0xE9, 2}, Case{"\xE2\x82\xAC", 0x20AC, 3},
                          Case{"\xF0\x9F\x98\x80", 0x1F600, 4}, Case{"\xE2\x82", 0xFFFD, 2},
                          Case{"\x80\x80" "a", 0xFFFD, 2}, Case{"\xC3(", 0xFFFD, 1}, Case{"\xFF", 0xFFFD, 1}}) {
        size_t used = 0;
        EXPECT_EQ(w16::DecodeUtf8(c.bytes.data(), c.bytes.size(), &used), c.want) << c.bytes;
        EXPECT_EQ(used, c.used) << c.bytes;
    }
}

class ProfileLayout : public ::testing::Test {
protected:
    void Use(const std::string& text) {
        path_ = std::string(::testing::TempDir()) + "/system-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        std::ofstream(path_) << text;
        setenv("TOLVAN_SYSTEM_INI", path_.c_str(), 1);
        unsetenv("DISPLAY");
        w16::ResetLayout();
        w16test::RecordMessageBoxes(&boxes_);
    }
    void TearDown() override {
        w16test::RecordMessageBoxes(nullptr);
        w16::ResetLayout();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    std::string path_;
    std::vector<std::string> boxes_;
};

TEST_F(ProfileLayout, VkKeyScanFollowsTheProfileAndTakesOnlyTheLowByte) {
    Use("[keyboard]\nLayout=de\n");
    ASSERT_NE(w16::CurrentLayout().Keymap(), nullptr);
    EXPECT_EQ(VkKeyScan('z'), 0x005A);
    EXPECT_EQ(w16::CurrentLayout().KeycodeForVk('Z'), xkb_keymap_key_by_name(w16::CurrentLayout().Keymap(), "AD06"));
    // The program passes 0x80..0xFF sign-extended.
    EXPECT_EQ(VkKeyScan(0xFFE4), 0x00DE);
    EXPECT_EQ(VkKeyScan(0xFF80), 0x0645);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ProfileLayout, DefaultIsUs) {
    Use("[keyboard]\n");
    EXPECT_EQ(VkKeyScan('z'), 0x005A);
    EXPECT_EQ(VkKeyScan('-'), 0x00BD);
    EXPECT_EQ(VkKeyScan(0xFFE4), 0xFFFF);
}

TEST_F(ProfileLayout, UnknownLayoutIsReportedAndUsIsUsed) {
    Use("[keyboard]\nLayout=klingon\n");
    EXPECT_EQ(VkKeyScan('-'), 0x00BD);
    EXPECT_EQ(VkKeyScan(';'), 0x00BA);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("klingon"), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find(path_), std::string::npos) << boxes_[0];
}

// The Wayland virtual keyboard builds a keymap of its own from the named
// layout: an unknown one is said, as for the other outputs, and "us" is used.
TEST_F(ProfileLayout, TheVirtualKeyboardsKeymapSaysAnUnknownLayoutToo) {
    Use("[keyboard]\nLayout=klingon\n");
    std::string why;
    auto keymap = w16::MakeOwnKeymap(&why);
    ASSERT_NE(keymap, nullptr) << why;
    EXPECT_EQ(keymap->layout->Scan(';'), 0x00BAu);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("Keyboard Layout|", 0), 0u) << boxes_[0];
    EXPECT_NE(boxes_[0].find("\"klingon\""), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find(path_), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find("\"us\" layout instead"), std::string::npos) << boxes_[0];
}

}  // namespace
