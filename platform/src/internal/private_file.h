// Files that may hold what the user typed, kept where only the user can
// read them.  Every refusal says why, in words that fit after the path:
// "/tmp/keys.log is refused: it is a symbolic link".
#pragma once

#include <string>

namespace w16 {

// Opens path for appending, creating it 0600.  An existing file is taken
// only when it is a regular file of the effective user, with no access for
// group or others and no other name; a symbolic link is never followed.
// -1 otherwise, with *why set.
int OpenPrivateAppend(const std::string& path, std::string* why);

// Makes dir (mode 0700) when it is missing, then checks that it is a
// directory of the effective user that nobody else may enter; false with
// *why otherwise.
bool PrivateDirectory(const std::string& dir, std::string* why);

// A directory for files of this user that have no home to go to:
// $XDG_RUNTIME_DIR/tolvan, else $TMPDIR/tolvan-<uid> (/tmp without TMPDIR).
// Empty with *why when neither can be had safely.  Without create the
// directory is only named, not made or checked.
std::string PrivateRuntimeDirectory(std::string* why, bool create = true);

}  // namespace w16
