// The clock of the test copy of the platform, which tests may freeze; the
// message loop then jumps it to the next deadline instead of sleeping, so
// time-driven behaviour runs deterministically and fast.
#pragma once

#include "w16/types.h"

namespace w16 {

bool ClockFrozen();
void JumpClock(DWORD dwDelta);  // frozen clock only
void FreezeClock(DWORD dwTicks);
void ThawClock();

}  // namespace w16
