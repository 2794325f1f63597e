// Test controls of the profile files: faults a real disk can produce at the
// moments that matter, so tests can show the old file survives them.
#pragma once

#include "profile/profile_io.h"

namespace w16test {

using w16::profile::ProfileFault;
// Applies to every following write until set back to None.
W16API void SetProfileFault(ProfileFault fault);

}  // namespace w16test
