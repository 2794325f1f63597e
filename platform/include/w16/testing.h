// Controls for tests and benchmarks.  The program itself never includes this.
#pragma once

#include <string>
#include <vector>

#include "w16/types.h"
#include "w16/user.h"

namespace w16test {

// Clock: while frozen, GetTickCount returns the set value and only changes
// through SetTickCount/AdvanceTicks; timers and journal delays follow it.
W16API void FreezeTickCount(DWORD dwTicks);
W16API void AdvanceTicks(DWORD dwDelta);
W16API void ThawTickCount();

// Memory: the next n allocations (GlobalAlloc and GlobalReAlloc) succeed,
// every later one fails, until ResetAllocFailure.
W16API void FailAllocationsAfter(int n);
W16API void ResetAllocFailure();
W16API int GlobalLockCount(HGLOBAL hMem);  // -1 for an invalid handle
W16API int GlobalBlocksInUse();

// Key output: every delivered event is appended to *sink (nullptr: back to
// the configured output).  SetKeyLog switches to the log output on a file.
W16API void RecordKeys(std::vector<EVENTMSG>* sink);
W16API void SetKeyLog(const std::string& path);

// Message boxes: each shown box is appended as "caption|text"; while a
// record is set the boxes return IDOK at once, as headless ones do.
W16API void RecordMessageBoxes(std::vector<std::string>* sink);

// The platform's state between tests: destroys every window, removes every
// timer, hook and queued message.
W16API void ResetWindows();

// Makes the program (in)active as the window manager would, sending
// WM_ACTIVATEAPP to its top-level windows.
W16API void SetAppActive(bool bActive);

}  // namespace w16test
