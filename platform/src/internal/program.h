// The program's name, as SetProgramName gave it.
#pragma once

#include <string>

namespace w16 {

// The name SetProgramName gave, else the executable's file name.
const std::string& ProgramName();

// The name in lower case, as the program's own directories and the start
// of its messages on standard error have it.
std::string ProgramFileName();

// The program's own state directory: $XDG_STATE_HOME/<name>, else
// ~/.local/state/<name>; empty when there is no home to put it in.
std::string ProgramStateDir();

// The environment variable <PROGRAM>_<setting>, the program's name in upper
// case: ProgramEnv("DEV_DIR") reads $EDITOR_DEV_DIR for a program named
// Editor.  Null when it is not set.
const char* ProgramEnv(const char* setting);

}  // namespace w16
