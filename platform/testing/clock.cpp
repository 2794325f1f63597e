// The platform clock in the test copy: the same clock, which a test may
// freeze and move on by hand.
#include <chrono>

#include "clock_control.h"
#include "internal/clock.h"
#include "w16/kernel.h"

namespace {

const auto g_start = std::chrono::steady_clock::now();
bool g_frozen = false;
DWORD g_frozenValue = 0;

DWORD RealTicks() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start);
    return static_cast<DWORD>(ms.count()) + 1000u;
}

}  // namespace

namespace w16 {

DWORD Now() { return g_frozen ? g_frozenValue : RealTicks(); }
bool ClockFrozen() { return g_frozen; }
void JumpClock(DWORD dwDelta) {
    if (g_frozen) g_frozenValue += dwDelta;
}
void FreezeClock(DWORD dwTicks) {
    g_frozen = true;
    g_frozenValue = dwTicks;
}
void ThawClock() { g_frozen = false; }

}  // namespace w16

DWORD GetTickCount() { return w16::Now(); }
