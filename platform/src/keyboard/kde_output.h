// Typing through KWin's fake input (KDE Plasma on Wayland).
#pragma once

#include <memory>
#include <string>

#include "internal/keyout.h"

namespace w16 {

// Whether the compositor WAYLAND_DISPLAY names is KWin and grants us its
// fake input.
KeyOutputProbe ProbeKde();
// The output, connected now; nullptr with *why (what is missing and what
// to do) when it cannot be had.
W16API std::unique_ptr<KeyOutput> OpenKdeOutput(std::string* why);

}  // namespace w16
