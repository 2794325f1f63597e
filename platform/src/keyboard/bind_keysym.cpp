// Clients turn a keysym into text each through a table of its own.  Xlib
// and Qt know every legacy keysym, but GTK 3 and Chromium leave some out and
// type nothing for them; the keysym of the Unicode code point is one all of
// them read.  The legacy keysym stays for the rest, which every client reads
// already.
#include "bind_keysym.h"

#include <algorithm>
#include <iterator>

namespace w16::x11 {
namespace {

// Characters whose legacy keysym some client we type into has no text for.
constexpr char32_t kUnicodeOnly[] = {
    0x2030,  // PER MILLE SIGN: "permille" types nothing in GTK 3 and Chromium
};

constexpr xkb_keysym_t kUnicodeKeysymBase = 0x01000000;

}  // namespace

xkb_keysym_t BindKeysym(char32_t u) {
    if (std::find(std::begin(kUnicodeOnly), std::end(kUnicodeOnly), u) != std::end(kUnicodeOnly))
        return kUnicodeKeysymBase | static_cast<xkb_keysym_t>(u);
    return xkb_utf32_to_keysym(static_cast<uint32_t>(u));
}

}  // namespace w16::x11
