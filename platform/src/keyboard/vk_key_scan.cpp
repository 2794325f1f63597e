// VkKeyScan, in a file of its own so that the test copy of the platform
// can put one in its place that gives answers no layout does.
#include "internal/keymap.h"
#include "w16/keyboard.h"

UINT VkKeyScan(UINT cChar) { return w16::ScanOnCurrentLayout(static_cast<BYTE>(cChar & 0xFF)); }
