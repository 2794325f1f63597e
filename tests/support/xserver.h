// A private X server for tests that need a real display.
#pragma once

#include <sys/types.h>

#include <string>

namespace tolvantest {

bool OnPath(const char* prog);

// Starts Xvfb on a display it picks itself (no TCP), with one screen of the
// given geometry ("640x480x24").  Returns its process, which ends with the
// test's process however the test ends, and sets *lpDisplay to ":N"; 0 when
// it did not come up.  noReset keeps the server's settings (a layout set with
// setxkbmap) when its last client disconnects.
pid_t StartXvfb(const std::string& screen, bool noReset, std::string* lpDisplay);
// Starts openbox on the display in DISPLAY and waits until it manages the
// screen; its process, or 0 when it did not come up.
pid_t StartOpenbox();
// Runs xdotool with the arguments (on DISPLAY) and waits for it; true when
// it succeeded.
bool Xdotool(const std::string& args);
// Ends a process started for a test and waits for it.
void StopProcess(pid_t pid);

}  // namespace tolvantest
