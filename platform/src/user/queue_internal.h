// What the window table and the message queue tell each other.
#pragma once

#include "w16/types.h"

namespace w16 {

// Drops the window's posted messages and timers.
void RemoveWindowFromQueue(HWND h);
void DestroyAllWindows();
void ResetQueue();

// How GetMessage waits when nothing is ready: at most waitMs (-1: until
// something comes).  loop_wait.cpp gives the program's; the test copy of
// the platform has its own, which also moves a frozen clock on.
void LoopWait(long waitMs);
// The wait itself: for the display, a signal, or the time to pass.
void WaitForEvents(long waitMs);

}  // namespace w16
