// The driver's table of open ports, shared by the driver's own files and
// the controls of the platform's test copy.
#pragma once

#include <linux/serial.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <ctime>
#include <string>

#include "comm/line.h"
#include "w16/comm.h"

namespace w16::comm {

using Clock = std::chrono::steady_clock;

struct Port {
    bool used = false;
    int fd = -1;                // -1 while the device is away
    std::string key;            // "COM1:"
    // No [ports] line chose the device: while the port has none, each look
    // for it asks again which device it stands for, so a reader plugged in
    // later is found.
    bool chosen = false;
    std::string path;           // "" while a chosen port has no device
    std::string node;           // the node last open, links followed
    dev_t device = 0;           // device number, to refuse a second open of it
    // The path's own entry (a link's, not its target's) when last opened:
    // inode and change time, since a freed inode number may be handed out
    // again at once.
    struct Entry {
        ino_t ino = 0;
        timespec changed {};
        bool operator==(const Entry& o) const {
            return ino == o.ino && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
        }
    } entry;
    termios line {};            // last applied settings
    ModemLines lines {};
    UINT wPending = 0;          // error word not yet fetched
    bool counters = false;      // the device counts line errors
    serial_icounter_struct counted {};
    Clock::time_point nextTry {};
};

// The port open as nCid; nullptr for an identifier that is not open.
Port* FindPort(int16_t nCid);

constexpr std::chrono::milliseconds kDefaultRetry{500};
// Real time between attempts to reopen a device that went away.
std::chrono::milliseconds& RetryInterval();

// What the last failed open found, as GetCommOpenFailure gives it.
COMMOPENFAILURE& LastOpenFailure();

// The work of OpenComm.  The entry point itself stands alone in
// open_comm.cpp, so that the test copy of the platform can put one of its
// own in its place.
int16_t Open(LPCSTR lpComName);

}  // namespace w16::comm
