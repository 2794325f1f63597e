// The program's name, as SetProgramName gave it.
#pragma once

#include <string>

namespace w16 {

// The name SetProgramName gave, else the executable's file name.
const std::string& ProgramName();

}  // namespace w16
