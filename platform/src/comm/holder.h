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

// A process other than this one that has the device node open (node: its
// path with links followed, "/dev/ttyUSB0"), looked for as fuser does (the
// descriptors under /proc, which an ordinary user sees for their own
// processes only), else the live process a UUCP lock file (LCK..ttyUSB0 in
// /run/lock or /var/lock) names, as terminal programs leave them.
DeviceHolder FindHolder(const std::string& node, const std::string& kernelName);

}  // namespace w16::comm
