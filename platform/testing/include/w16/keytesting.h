// Reading keys back on a keymap, and keymaps the tests keep, for the
// keyboard tests.
#pragma once

#include <memory>
#include <string>

#include "internal/keymap.h"

namespace w16test {

// What the events type on layout, in UTF-32, as an application would see
// it: every key-down of a key that produces a character (control characters
// BS, TAB, CR and ESC included) under the modifiers the events hold down at
// that moment.
W16API std::u32string Replay(const w16::KeyLayout& layout, const EVENTMSG* events, size_t count);

// The layout of a compiled keymap file (the text form XKB compilers write),
// made as a named layout is; nullptr when the file cannot be read or is no
// keymap.
W16API std::unique_ptr<w16::KeyLayout> LayoutFromKeymapFile(const std::string& path);

}  // namespace w16test
