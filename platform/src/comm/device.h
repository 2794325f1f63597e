// Device nodes of serial lines: opening them exclusively and telling why an
// open failed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

#include "w16/comm.h"

namespace w16::comm {

struct OpenResult {
    int fd = -1;
    int16_t nCode = 0;         // 0, or the OpenComm error code
    int16_t nReason = COMM_FAIL_NONE;
    std::string group;         // owner group of the node, for a denied open
};

// The device number of the node at path, 0 when there is none.
dev_t DeviceNumber(const std::string& path);
dev_t DeviceNumber(int fd);

// Opens the serial line at path for this program alone: non-blocking, not
// as a controlling terminal, locked against every other open (flock, which
// holds for root too and ends with the process however it ends, and on a
// real line TIOCEXCL for programs that do not lock).  The line is put into raw mode at once with *pRaw
// and its queues emptied, so no byte from before it was ours is mistaken
// for input.
OpenResult OpenDevice(const std::string& path, const termios& raw);

// Closes a line OpenDevice opened, leaving it as others may open it.
void CloseDevice(int fd);

// Unix 98 pseudo-terminals (majors 136 to 143).
bool IsPty(dev_t device);

// Applies settings and modem lines; false with errno set when the device
// refuses them.
bool ApplyLine(int fd, const termios& t, int raise, int drop);

}  // namespace w16::comm
