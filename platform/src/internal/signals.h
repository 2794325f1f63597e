// A request from outside to end the program (SIGTERM, SIGINT, SIGHUP).
#pragma once

#include "w16/types.h"

namespace w16 {

// Makes those signals end the program through its own message loop, so it
// leaves as it would when closed: outputs released, files written.
W16API void CatchStopSignals();
// True once per signal received since the last call.
bool TakeStopRequest();
// Readable while a signal waits to be taken: whatever the loop sleeps in
// (the toolkit's wait, or poll headless) watches it, so a signal ends the
// wait at once instead of when a timer happens to come.  -1 before
// CatchStopSignals.
int StopSignalFd();

// The program was asked to end: every window was asked to close and every
// modal loop ends.  Boxes are then written to standard error instead of
// waiting for a click that would hold the end up.
bool Stopping();
// Starts the end after a signal; a second one ends the loop at once.
void BeginStop();
// Forgets a stop (between tests).
void ResetStop();

}  // namespace w16
