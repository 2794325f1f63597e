// Who else has a serial device: the process a refused open met, so the
// message can name it instead of guessing.
#pragma once

#include <sys/types.h>

#include <string>

namespace w16::comm {

struct DeviceHolder {
    pid_t pid = 0;        // 0: none found
    std::string name;     // its command name, "" when it cannot be read
};

// A process other than this one that holds the device node (node: its
// path with links followed, "/dev/ttyUSB0"): the one with a whole-file lock
// on it, else one that has it open, looked for as fuser does (the
// descriptors under /proc, which an ordinary user sees for their own
// processes only) but passing over the program at a pseudo-terminal's far
// end, else the live process a UUCP lock file (LCK..ttyUSB0 in /run/lock or
// /var/lock) names, as terminal programs leave them.
DeviceHolder FindHolder(const std::string& node, const std::string& kernelName);

}  // namespace w16::comm
