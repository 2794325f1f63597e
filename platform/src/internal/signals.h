// A request from outside to end the program (SIGTERM, SIGINT, SIGHUP).
#pragma once

namespace w16 {

// Makes those signals end the program through its own message loop, so it
// leaves as it would when closed: outputs released, files written.
void CatchStopSignals();
// True once per signal received since the last call.
bool TakeStopRequest();

}  // namespace w16
