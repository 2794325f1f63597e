// Test controls of the profile files: faults a real disk can produce at the
// moments that matter, so tests can show the old file survives them.
#pragma once

#include "w16/types.h"

namespace w16test {

enum class ProfileFault {
    None,
    NoSpace,       // writing the temporary file fails as on a full disk
    BeforeRename,  // the writer stops after the temporary file, before it replaces the old one
    ReadError,     // an existing file cannot be read (an I/O error)
};
// Applies to every following write until set back to None.
W16API void SetProfileFault(ProfileFault fault);

}  // namespace w16test
