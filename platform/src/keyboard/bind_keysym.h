// The keysym a key of our own carries for a character the layout lacks.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include "w16/types.h"

namespace w16::x11 {

// What every client we type into reads as the character: its legacy keysym
// where toolkits know that, else the keysym of its Unicode code point.
W16API xkb_keysym_t BindKeysym(char32_t u);

}  // namespace w16::x11
