// Test controls of the communications driver, in the test copy of the
// platform only.
#pragma once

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

}  // namespace w16test
