// The journal-playback engine, driven by the message loop.  Exported so the
// platform's own tests and benchmarks can drive it one step at a time.
#pragma once

#include "w16/types.h"

namespace w16 {

// While a WH_JOURNALPLAYBACK hook is installed: delivers every event that is
// due (HC_GETNEXT, wait, deliver, HC_SKIP) until maxEvents were delivered or
// the next event is not yet due.  Returns the milliseconds until the next
// event is due (0: more are due now, or this call ended the playback and
// the loop should look at what the end notification may have posted), or
// -1 when no playback hook is installed.
W16API long JournalPump(int maxEvents);

// True while a playback hook is installed or an event is being delivered
// (the end notification runs inside the hook's last call).
bool JournalBusy();

// Called around a system-modal message box.
W16API void JournalSysModal(bool bOn);

// A run of deliveries starts.  The installed library does nothing here; the
// test copy of the platform notes the moment for the benchmarks, which time
// the typing from it (run_note.cpp and testing/run_note.cpp).
void NotePlaybackRun();

// Removes every hook and forgets the playback's pacing and system-modal
// state (between tests).
W16API void ResetHooks();

}  // namespace w16
