// The platform clock, in milliseconds since an arbitrary start.
#pragma once

#include "w16/types.h"

namespace w16 {

DWORD Now();
// Signed distance from b to a, for deadlines that survive the 32-bit wrap.
inline int32_t TickDiff(DWORD a, DWORD b) { return static_cast<int32_t>(a - b); }

}  // namespace w16
