// How the program's message loop waits.  Only the installed library has
// this file; the test copy of the platform brings its own.
#include "user/queue_internal.h"

namespace w16 {

void LoopWait(long waitMs) { WaitForEvents(waitMs); }

}  // namespace w16
