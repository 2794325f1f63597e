// Test controls of the communications driver, in the test copy of the
// platform only.
#pragma once

#include <termios.h>

#include "w16/types.h"

namespace w16test {

// Adds line-error bits to an open port's pending error word, as the line
// itself would; pseudo-terminals count no line errors of their own.
W16API void RaiseCommError(int16_t nCid, UINT wError);

// The next OpenComm fails with nCode without touching any device, as a
// driver with other refusals than this one's would.
W16API void FailNextCommOpen(int16_t nCode);

// Real time between attempts to reopen a device that went away; 0 restores
// the default.
W16API void SetCommRetryInterval(int iMilliseconds);

// The settings the driver last applied to an open port (and applies again
// when its device comes back); false for an identifier that is not open.
W16API bool AppliedCommLine(int16_t nCid, termios* pt);

// True while an open port's device is away and the driver waits for it.
W16API bool CommDeviceAway(int16_t nCid);

}  // namespace w16test
