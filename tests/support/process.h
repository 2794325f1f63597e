// Runs a program to its end, as a user at a shell would, and keeps what it
// said.
#pragma once

#include <string>
#include <vector>

namespace tolvantest {

struct RunResult {
    int status = -1;  // exit code; 128 + n when ended by signal n
    std::string out, err;
};

// argv[0] is the program's path.  env entries "NAME=value" set, "NAME"
// alone removes, the rest of the environment is the test's.  The program
// is killed after timeoutMs; asked to end with SIGTERM after termAfterMs
// when that is not negative.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     int timeoutMs = 20000, int termAfterMs = -1);

// Runs the current test once more in a process of its own as the user
// nobody (through setpriv), for what root's rights would hide.  True when
// it ran there and passed; the output is added to the failure otherwise.
bool PassesAsNobody();

}  // namespace tolvantest
