// Our virtual keyboard without a compositor.  Its keymap, compiled as the
// compositor and the programs compile it: every character a reader can send
// has a key of its own at a level Shift and AltGr select, none goes through
// a dead key, and the events the conversion makes for it type exactly it.
// And the output asked for where it cannot be had.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "internal/cp1252.h"
#include "internal/keymap.h"
#include "keyboard/wayland_keymap.h"
#include "internal/keyout.h"
#include "tempdir.h"
#include "w16/keyboard.h"
#include "w16/keytesting.h"
#include "w16/testing.h"

namespace {

// The events the conversion makes of one character (Shift and AltGr
// around the key, as the VkKeyScan result says).
std::vector<EVENTMSG> Events(UINT scan) {
    std::vector<EVENTMSG> ev;
    BYTE hi = static_cast<BYTE>(scan >> 8), vk = static_cast<BYTE>(scan & 0xFF);
    bool shift = hi == w16::kShiftShift || hi == w16::kShiftShiftAltGr;
    bool altGr = hi == w16::kShiftAltGr || hi == w16::kShiftShiftAltGr;
    auto add = [&](UINT msg, BYTE key) { ev.push_back(EVENTMSG{msg, key, 1, 0}); };
    if (shift) add(WM_KEYDOWN, VK_SHIFT);
    if (altGr) add(WM_KEYDOWN, w16::kVkAltGr);
    add(WM_KEYDOWN, vk);
    add(WM_KEYUP, vk);
    if (altGr) add(WM_KEYUP, w16::kVkAltGr);
    if (shift) add(WM_KEYUP, VK_SHIFT);
    return ev;
}

TEST(OwnKeymap, EveryCharacterIsOneKeyThatTypesItOnEveryLayout) {
    // Layouts with dead keys (de, fr, us(intl)), with AltGr and without,
    // and one without Latin letters at all.
    for (const char* name : {"us", "de", "fr", "us(intl)", "ru", "gr"}) {
        SCOPED_TRACE(name);
        std::string why;
        auto own = w16::BuildOwnKeymap(name, "", &why);
        ASSERT_NE(own, nullptr) << why;
        // What the compositor is given must compile to the same keys.
        xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
        xkb_keymap* km = xkb_keymap_new_from_string(ctx, own->text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_NE(km, nullptr);
        w16::KeyLayout uploaded(km, 0);
        xkb_keymap_unref(km);
        xkb_context_unref(ctx);
        int typed = 0;
        for (int ch = 0x20; ch <= 0xFF; ++ch) {
            char32_t u = w16::Cp1252ToUnicode(static_cast<BYTE>(ch));
            if (u == 0 || u == 0x7F) continue;
            UINT scan = own->layout->Scan(static_cast<BYTE>(ch));
            ASSERT_NE(scan, 0xFFFFu) << "no key for U+" << std::hex << static_cast<unsigned>(u);
            const w16::KeyLayout::Stroke* strokes = nullptr;
            EXPECT_EQ(own->layout->Sequence(static_cast<BYTE>(scan & 0xFF), &strokes), 0u)
                << "U+" << std::hex << static_cast<unsigned>(u) << " goes through a sequence";
            std::vector<EVENTMSG> ev = Events(scan);
            EXPECT_EQ(w16test::Replay(*own->layout, ev.data(), ev.size()), std::u32string(1, u))
                << "U+" << std::hex << static_cast<unsigned>(u);
            // The same keycodes type it on the keymap as uploaded.
            xkb_state* st = xkb_state_new(uploaded.Keymap());
            std::u32string got;
            for (const EVENTMSG& e : ev) {
                uint32_t kc = own->layout->KeycodeForVk(static_cast<BYTE>(e.paramL));
                if (e.message == WM_KEYDOWN) {
                    char32_t c = xkb_state_key_get_utf32(st, kc);
                    if (c) got.push_back(c);
                }
                xkb_state_update_key(st, kc, e.message == WM_KEYDOWN ? XKB_KEY_DOWN : XKB_KEY_UP);
            }
            xkb_state_unref(st);
            EXPECT_EQ(got, std::u32string(1, u)) << "uploaded, U+" << std::hex << static_cast<unsigned>(u);
            ++typed;
        }
        EXPECT_EQ(typed, 218);  // with TAB and CR, the 220 a reader can send
        for (BYTE c : {BYTE('\t'), BYTE('\r'), BYTE('\b'), BYTE(0x1B)}) EXPECT_NE(own->layout->Scan(c), 0xFFFFu);
    }
}

TEST(OwnKeymap, TheLayoutsOwnKeysStayWhereTheyAre) {
    // A letter keeps the key of the layout, so shortcuts and the macro's
    // keys mean what they mean on the user's keyboard.
    auto own = w16::BuildOwnKeymap("de", "", nullptr);
    auto base = w16::KeyLayout::FromNames("de");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(base, nullptr);
    for (BYTE ch : {BYTE('z'), BYTE('Z'), BYTE('y'), BYTE('1'), BYTE('@'), BYTE(0xFC) /* u umlaut */})
        EXPECT_EQ(own->layout->Scan(ch), base->Scan(ch)) << int(ch);
    for (BYTE vk : {BYTE(VK_RETURN), BYTE(VK_TAB), BYTE(VK_SHIFT), BYTE(0x25) /* left */, BYTE(0x24) /* home */})
        EXPECT_EQ(own->layout->KeycodeForVk(vk), base->KeycodeForVk(vk)) << int(vk);
}

TEST(OwnKeymap, AnUnknownLayoutIsRefusedWithItsName) {
    std::string why;
    EXPECT_EQ(w16::BuildOwnKeymap("no-such-layout", "", &why), nullptr);
    EXPECT_NE(why.find("\"no-such-layout\""), std::string::npos) << why;
}

}  // namespace

namespace {

// The virtual keyboard asked for where no compositor answers: the user
// hears why and that scans wait, and the keys do wait (none goes to a log
// or is dropped as typed), looked up on the keyboard's own keymap.
TEST(WaylandOutput, WithoutACompositorTheUserIsToldAndKeysWait) {
    tolvantest::TempDir dir;
    tolvantest::WriteFile(dir / "system.ini", "[keyboard]\nOutput=wayland\n");
    setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("WAYLAND_DISPLAY", "no-such-compositor", 1);
    std::vector<std::string> boxes;
    w16test::RecordMessageBoxes(&boxes);
    w16::SetKeyOutput(nullptr);
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    EXPECT_STREQ(out.Name(), "waiting for wayland");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("no-such-compositor cannot be reached"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Scans wait until keys can go out"), std::string::npos) << boxes[0];
    EXPECT_FALSE(out.Deliver(EVENTMSG{WM_KEYDOWN, 0x31, 1, 0}));
    // Scans converted meanwhile are looked up on the keymap the keys will
    // go out with, so they type right once the keyboard is there.
    ASSERT_NE(out.Layout().Keymap(), nullptr);
    for (BYTE ch : {BYTE('a'), BYTE('A'), BYTE(0xE9) /* e acute */, BYTE(0x80) /* euro */})
        EXPECT_EQ(VkKeyScan(ch), out.Layout().Scan(ch)) << int(ch);
    EXPECT_NE(VkKeyScan(0xE9), 0xFFFFu);
    EXPECT_FALSE(tolvantest::Exists(dir / "cache/tolvan/keys.log"));
    w16::SetKeyOutput(nullptr);
    w16test::RecordMessageBoxes(nullptr);
}

}  // namespace
