// Placeholders until the keyboard layout and the real outputs land; the
// keyboard code replaces this file.
#include <memory>

#include "internal/keyout.h"
#include "w16/keyboard.h"

namespace w16 {
std::unique_ptr<KeyOutput> MakeXTestOutput() { return nullptr; }
std::unique_ptr<KeyOutput> MakeUInputOutput() { return nullptr; }
}  // namespace w16

UINT VkKeyScan(UINT) { return 0xFFFF; }
