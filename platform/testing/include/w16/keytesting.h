// Reading keys back on a keymap, for the keyboard tests.
#pragma once

#include <string>

#include "internal/keymap.h"

namespace w16test {

// What the events type on layout, in UTF-32, as an application would see
// it: every key-down of a key that produces a character (control characters
// BS, TAB, CR and ESC included) under the modifiers the events hold down at
// that moment.
W16API std::u32string Replay(const w16::KeyLayout& layout, const EVENTMSG* events, size_t count);

}  // namespace w16test
