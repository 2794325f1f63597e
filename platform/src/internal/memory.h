// What the global memory table tells about itself, and the limit that lets
// an allocation fail on purpose.
#pragma once

#include "w16/types.h"

namespace w16 {

// The next n allocations (GlobalAlloc and GlobalReAlloc) succeed and every
// later one fails; -1 lifts the limit.
void LimitAllocations(int n);
int LockCount(HGLOBAL hMem);  // -1 for an invalid handle
int BlocksInUse();

}  // namespace w16
