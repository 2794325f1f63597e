// The driver's table of open ports, for the driver's own files and tests.
#pragma once

#include <termios.h>

#include "w16/comm.h"

namespace w16::comm {

// The settings the driver last applied to an open port (and applies again
// when its device comes back); false for an identifier that is not open.
W16API bool AppliedLine(int16_t nCid, termios* pt);

// True while an open port's device is away and the driver waits for it.
W16API bool DeviceAway(int16_t nCid);

// Adds line-error bits to an open port's pending error word.
void RaisePendingError(int16_t nCid, UINT wError);
// The next OpenComm fails with nCode (a negative IE_ code) without touching
// any device.
void FailNextOpen(int16_t nCode);
// Real time between attempts to reopen a device that went away; 0: the
// default.
void SetRetryInterval(int iMilliseconds);

}  // namespace w16::comm
