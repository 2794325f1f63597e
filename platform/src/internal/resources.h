// Resource look-ups the display needs beyond the public API.
#pragma once

#include "w16/resource.h"

namespace w16 {

// The picture behind an icon handle from LoadIcon; nullptr for a stock icon
// (the display draws its own) or an invalid handle.
const ICONRESOURCE* IconFromHandle(HICON h);
bool IsIconHandle(HICON h);

}  // namespace w16
