// The clock and the memory table, as tests drive them.
#include "clock_control.h"
#include "internal/clock.h"
#include "internal/memory.h"
#include "w16/testing.h"

namespace w16test {

void FreezeTickCount(DWORD dwTicks) { w16::FreezeClock(dwTicks); }
void AdvanceTicks(DWORD dwDelta) { w16::JumpClock(dwDelta); }
void ThawTickCount() { w16::ThawClock(); }

void FailAllocationsAfter(int n) { w16::LimitAllocations(n < 0 ? 0 : n); }
void ResetAllocFailure() { w16::LimitAllocations(-1); }
int GlobalLockCount(HGLOBAL hMem) { return w16::LockCount(hMem); }
int GlobalBlocksInUse() { return w16::BlocksInUse(); }

}  // namespace w16test
