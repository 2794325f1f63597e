// Which device each of COM1: to COM4: stands for: the system profile's
// [ports] line where there is one, else the serial devices present.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace w16::comm {

// A serial device found on the system.
struct SerialDevice {
    std::string node;      // its node, links followed (/dev/ttyACM0)
    std::string byId;      // its name in serial/by-id, "" for none
    std::string openPath;  // what to open: the by-id link, which a replug keeps
    bool usb = false;      // else a built-in UART
    dev_t rdev = 0;
};

// Where device nodes are looked for: $<PROGRAM>_DEV_DIR (for tests, a directory
// laid out as /dev is), else /dev.
std::string DeviceDir();

// USB serial devices first, in the order of their serial/by-id names (USB
// nodes without one after them, by node name), then the ttyS* ports that
// answer as real UARTs, in number order.
std::vector<SerialDevice> SerialDevicesPresent();

constexpr int kFirstPort = 1;
constexpr int kLastPort = 4;

struct PortChoice {
    enum Kind { None, Profile, Usb, Uart } kind = None;
    std::string path;     // what to open; "" when there is nothing to open
    std::string node;     // the node it leads to ("" when it leads nowhere)
    std::string byId;
    std::string profile;  // the file of the [ports] line, for Profile
    // None: the by-id link of the reader the port had before and waits for
    // ("" when it waits for whichever comes first).
    std::string awaited;
};

// The device of COMn: (n from 1 to 4): its [ports] line wins; a port
// without one keeps the USB reader it had before (RememberReader), whether
// or not it is plugged in; the other ports take, in order, the devices
// present that no line names and no port had.
PortChoice ChoosePort(int n);

}  // namespace w16::comm
