// The platform clock.  Tests may freeze it; the message loop then jumps it to
// the next deadline instead of sleeping, so time-driven behaviour runs
// deterministically and fast.
#pragma once

#include "w16/types.h"

namespace w16 {

DWORD Now();
bool ClockFrozen();
void JumpClock(DWORD dwDelta);  // frozen clock only
void FreezeClock(DWORD dwTicks);
void ThawClock();
// Signed distance from b to a, for deadlines that survive the 32-bit wrap.
inline int32_t TickDiff(DWORD a, DWORD b) { return static_cast<int32_t>(a - b); }

}  // namespace w16
