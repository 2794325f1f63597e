// The start of a run of deliveries, which only the test copy of the
// platform notes.  Only the installed library has this file.
#include "internal/journal.h"

namespace w16 {

void NotePlaybackRun() {}

}  // namespace w16
