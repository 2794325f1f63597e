/*
 * Finds the serial devices present and decides which of them each COM port stands for.
 * SerialDevicesPresent scans the device directory and yields an ordered list without duplicates;
 * ChoosePort weighs the profile's lines and the remembered readers against that list, and
 * GetCommPortTable prints its answer for each port as text. The order of the list matters, since a
 * port with neither a line nor a remembered reader takes its device by position. Nothing here is
 * kept between calls, so a device plugged or pulled between two calls can change the answer.
 */
#include "comm/discover.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

#include "comm/remembered.h"
#include "internal/program.h"
#include "internal/sysprofile.h"
#include "w16/comm.h"

namespace w16::comm {

namespace {

// Sorted because readdir promises no order, and port numbers depend on it. A directory that cannot
// be opened gives an empty list, so callers need no check of their own.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// stat follows links, so a by-id link yields the number of the device behind it. On failure *pRdev
// is left as it was.
bool CharDevice(const std::string& path, dev_t* pRdev) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    *pRdev = st.st_rdev;
    return true;
}

std::string Resolved(const std::string& path) {
    char real[4096];
    return realpath(path.c_str(), real) ? real : path;
}

// Every ttyS node a kernel makes exists whether or not a UART is behind it;
// the serial core says which are real.  Its attribute is read rather than
// the node opened, since an open raises the modem lines of whatever is
// attached; only without sysfs does the node itself answer.
bool RealUart(const std::string& path, dev_t rdev) {
    std::ifstream type("/sys/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)) + "/type");
    int n = 0;
    if (type >> n) return n != PORT_UNKNOWN;
    struct stat st {};
    if (stat(("/sys/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev))).c_str(), &st) == 0)
        return false;  // known to the kernel, and not a serial-core port
    // O_NONBLOCK keeps the open from waiting for carrier on a line with nothing attached.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info {};
    bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return real;
}

int UartNumber(const std::string& name) {
    if (name.size() < 5 || name.compare(0, 4, "ttyS") != 0) return -1;
    int n = 0;
    for (char c : name.substr(4)) {
        // The bound is tested before each multiplication, so n stays at 99999 or below and cannot
        // overflow. A name such as ttySAC0 fails at its first letter.
        if (c < '0' || c > '9' || n > 9999) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool UsbNodeName(const std::string& name) {
    return name.compare(0, 6, "ttyACM") == 0 || name.compare(0, 6, "ttyUSB") == 0;
}

}  // namespace

std::string DeviceDir() {
    const char* dir = ProgramEnv("DEV_DIR");
    return dir && *dir ? dir : "/dev";
}

std::vector<SerialDevice> SerialDevicesPresent() {
    const std::string dev = DeviceDir();
    std::vector<SerialDevice> found;
    // One device can be reached by several names; the device number tells them apart. The first
    // name found wins, so the by-id pass must run before the plain nodes.
    auto seen = [&](dev_t rdev) {
        return std::any_of(found.begin(), found.end(), [rdev](const SerialDevice& d) { return d.rdev == rdev; });
    };
    const std::string byIdDir = dev + "/serial/by-id";
    for (const std::string& name : Names(byIdDir)) {
        SerialDevice d;
        d.openPath = byIdDir + "/" + name;
        if (!CharDevice(d.openPath, &d.rdev) || seen(d.rdev)) continue;
        d.node = Resolved(d.openPath);
        d.byId = name;
        d.usb = true;
        found.push_back(d);
    }
    // Without udev (a container, say) there are no by-id links.
    std::vector<std::string> names = Names(dev);
    for (const std::string& name : names) {
        SerialDevice d;
        d.openPath = dev + "/" + name;
        if (!UsbNodeName(name) || !CharDevice(d.openPath, &d.rdev) || seen(d.rdev)) continue;
        d.node = Resolved(d.openPath);
        d.usb = true;
        found.push_back(d);
    }
    std::vector<std::pair<int, std::string>> uarts;
    for (const std::string& name : names)
        if (int n = UartNumber(name); n >= 0) uarts.emplace_back(n, name);
    // Sorts by number, putting ttyS2 before ttyS10, which the order of names would reverse.
    std::sort(uarts.begin(), uarts.end());
    for (const auto& [n, name] : uarts) {
        SerialDevice d;
        d.openPath = dev + "/" + name;
        // RealUart comes last because it may have to open the node.
        if (!CharDevice(d.openPath, &d.rdev) || seen(d.rdev) || !RealUart(d.openPath, d.rdev)) continue;
        d.node = Resolved(d.openPath);
        found.push_back(d);
    }
    return found;
}

PortChoice ChoosePort(int n) {
    PortChoice c;
    if (n < kFirstPort || n > kLastPort) return c;
    auto key = [](int i) { return "COM" + std::to_string(i) + ":"; };
    std::string configured = SystemSettingSource("ports", key(n).c_str());
    if (!configured.empty()) {
        // A configured line is final: even if its path leads to no device, the port does not fall
        // back to discovery, and just node stays empty.
        c.kind = PortChoice::Profile;
        c.profile = configured;
        c.path = SystemSetting("ports", key(n).c_str(), "");
        dev_t rdev = 0;
        if (CharDevice(c.path, &rdev)) c.node = Resolved(c.path);
        return c;
    }
    // A reader a port had before keeps that port, present or not; the
    // devices no line names and no port had go, in order, to the other
    // ports without a line.
    std::array<std::string, 5> had = RememberedReaders();
    std::vector<dev_t> named;
    int before = 0;  // ports below n without a line or a reader of their own
    for (int i = kFirstPort; i <= kLastPort; ++i) {
        if (SystemSettingSource("ports", key(i).c_str()).empty()) {
            // With a line for COM1, a remembered reader for COM2 and nothing for COM3 and COM4,
            // COM4 gets before = 1, for COM3 alone.
            if (i < n && had[static_cast<size_t>(i)].empty()) ++before;
            continue;
        }
        // A port with a line gives up its remembered reader, which then counts as unclaimed and
        // may go to another port.
        had[static_cast<size_t>(i)].clear();
        dev_t rdev = 0;
        if (CharDevice(SystemSetting("ports", key(i).c_str(), ""), &rdev)) named.push_back(rdev);
    }
    auto claimed = [&had](const SerialDevice& d) {
        return !d.byId.empty() && std::find(had.begin(), had.end(), d.byId) != had.end();
    };
    const std::string& mine = had[static_cast<size_t>(n)];
    int index = 0;
    for (const SerialDevice& d : SerialDevicesPresent()) {
        if (std::find(named.begin(), named.end(), d.rdev) != named.end()) continue;
        // A port with a remembered reader accepts that one alone. Otherwise index advances just
        // for unclaimed devices, as the || stops at a claimed one: with before = 1 the first free
        // device is passed over and the second taken.
        if (!mine.empty() ? d.byId != mine : claimed(d) || index++ < before) continue;
        c.kind = d.usb ? PortChoice::Usb : PortChoice::Uart;
        c.path = d.openPath;
        c.node = d.node;
        c.byId = d.byId;
        return c;
    }
    // The remembered reader is absent: kind stays None and path empty, and awaited tells where its
    // link would appear.
    if (!mine.empty()) {
        c.byId = mine;
        c.awaited = DeviceDir() + "/serial/by-id/" + mine;
    }
    return c;
}

}  // namespace w16::comm

int16_t GetCommPortTable(char* lpBuf, int16_t nSize) {
    using namespace w16::comm;
    std::string text;
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        PortChoice c = ChoosePort(n);
        auto field = [](const std::string& v) { return v.empty() ? std::string("-") : v; };
        std::string from = c.kind == PortChoice::Profile ? "ports " + c.profile
                           : c.kind == PortChoice::Usb   ? "usb"
                           : c.kind == PortChoice::Uart  ? "uart"
                           : !c.awaited.empty()          ? "kept"
                                                         : "none";
        // A configured path is shown even when no device is there; the other ports show the
        // resolved node, or "-" without one.
        std::string device = c.kind == PortChoice::Profile ? c.path : c.node;
        text += "COM" + std::to_string(n) + ":\t" + field(device) + "\t" + field(c.byId) + "\t" + from + "\n";
    }
    // Without a usable buffer the result is the text's length, terminator not counted, capped at
    // what int16_t holds.
    if (!lpBuf || nSize <= 0) return static_cast<int16_t>(std::min<size_t>(text.size(), 0x7FFF));
    // One byte is kept for the terminator, so longer text is cut; nSize 1 stores just the NUL and
    // returns 0.
    size_t n = std::min(text.size(), static_cast<size_t>(nSize - 1));
    text.copy(lpBuf, n);
    lpBuf[n] = '\0';
    return static_cast<int16_t>(n);
}
