// The keysym a key of our own is given for a character the layout lacks:
// whatever table it comes from, every client that reads it must get back
// that very character.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "internal/cp1252.h"
#include "keyboard/bind_keysym.h"

namespace {

TEST(BindKeysym, EveryWindows1252CharacterComesBackAsItself) {
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        char32_t u = w16::Cp1252ToUnicode(static_cast<BYTE>(ch));
        if (u == 0 || u == 0x7F) continue;
        xkb_keysym_t sym = w16::x11::BindKeysym(u);
        EXPECT_NE(sym, static_cast<xkb_keysym_t>(XKB_KEY_NoSymbol)) << std::hex << ch;
        EXPECT_EQ(xkb_keysym_to_utf32(sym), static_cast<uint32_t>(u)) << std::hex << ch;
    }
}

}  // namespace
