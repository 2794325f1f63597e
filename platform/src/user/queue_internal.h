// What the window table and the message queue tell each other.
#pragma once

#include "w16/types.h"

namespace w16 {

// Drops the window's posted messages and timers.
void RemoveWindowFromQueue(HWND h);
void DestroyAllWindows();
void ResetQueue();

}  // namespace w16
