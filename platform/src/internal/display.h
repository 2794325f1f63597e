// The display backend (Qt) as the message loop sees it.  Without a display
// every function is a cheap no-op.
#pragma once

namespace w16 {

// True once a display is up (a real one, or Qt's offscreen platform).
bool DisplayActive();
// Handles pending display events, waiting at most timeoutMs (0: don't wait,
// -1: until an event comes) for the first one.
void DisplayPump(int timeoutMs);
// Headless: windows exist but are never shown and the program is never the
// active application.
bool Headless();

}  // namespace w16
