// Runs a program to its end, as a user at a shell would, and keeps what it
// said.
#pragma once

#include <sys/types.h>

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

// A program left running while the test goes on: its own process group,
// standard output and error into outFile (when given).  0 if it could not
// be started.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   const std::string& outFile = "");
// Asks a program started so to end (SIGTERM to its group), waits up to
// timeoutMs before killing it, and gives its status as RunResult does.
int StopProgram(pid_t pid, int timeoutMs = 10000);

// Root ignores exclusive terminals, file modes and group rights, so as root
// a program run for a test runs as the user nobody (setpriv), the rest of
// argv unchanged; as anyone else, argv as it is.
std::vector<std::string> AsOrdinaryUser(std::vector<std::string> argv);
// Run as root: hands path (and, for a directory, all it holds) to the user
// nobody, as a user's own files and the reader in their group would be.
void GiveToOrdinaryUser(const std::string& path);

// Only root can make a file another user's.  As root: hands path to the
// user nobody, a stranger to root, and true.  As anyone else: false, and
// the test is marked skipped with what case cannot be made and why; it
// goes on with its other cases, and a failure among them still fails it.
bool GiveToAnotherUser(const std::string& path, const std::string& which);

// Runs the current test once more in a process of its own as the user
// nobody (through setpriv), for what root's rights would hide.  True when
// it ran there and passed; the output is added to the failure otherwise.
bool PassesAsNobody();

}  // namespace tolvantest
