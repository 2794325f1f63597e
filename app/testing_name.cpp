// The test copies of the program (tests, benchmarks, tools) go by the
// program's name before anything runs, as main gives it to the real one:
// the settings they are given in the environment carry that name.
#include "tolvan.h"

namespace {
const bool named = (SetProgramName(szApplication), true);
}  // namespace
