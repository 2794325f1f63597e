// The message loop's wait in the test copy of the platform: with the clock
// frozen, time jumps to the next deadline instead of passing.
#include <cstdio>
#include <cstdlib>

#include "clock_control.h"
#include "internal/clock.h"
#include "internal/display.h"
#include "user/queue_internal.h"

namespace w16 {

void LoopWait(long waitMs) {
    if (!ClockFrozen()) {
        WaitForEvents(waitMs);
        return;
    }
    if (waitMs > 0) {
        JumpClock(static_cast<DWORD>(waitMs));
        DisplayPump(0);
        return;
    }
    if (waitMs == 0) return;
    if (!DisplayActive()) {
        std::fprintf(stderr, "GetMessage: nothing can ever arrive (frozen clock, no timer, no display)\n");
        std::abort();
    }
    DisplayPump(10);
}

}  // namespace w16
