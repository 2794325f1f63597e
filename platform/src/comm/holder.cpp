#include "comm/holder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace w16::comm {

namespace {

std::string CommandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The number of a pseudo-terminal's node ("/dev/pts/7": 7), -1 for any
// other node.
long PtyNumber(const std::string& node) {
    const std::string dir = "/dev/pts/";
    if (node.compare(0, dir.size(), dir) != 0) return -1;
    char* end = nullptr;
    long n = std::strtol(node.c_str() + dir.size(), &end, 10);
    return end && *end == '\0' && end != node.c_str() + dir.size() ? n : -1;
}

// Whether a descriptor is the master side of pseudo-terminal number pty,
// which the kernel tells in the descriptor's information.
bool IsMasterOf(const std::string& fdinfo, long pty) {
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("tty-index:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) == pty;
    return false;
}

struct Use {
    bool device = false;  // has the node open
    bool master = false;  // has the far end of the same pseudo-terminal open
};

// The descriptors' links are read, not followed: a stat of another
// program's open file can hang on a network or FUSE mount that stopped
// answering.
Use UseOf(pid_t pid, const std::string& node, long pty) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    Use use;
    DIR* d = opendir(dir.c_str());
    if (!d) return use;  // another user's process, or gone
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string t(target, static_cast<size_t>(n));
        if (t == node) use.device = true;
        if (pty >= 0 && (t == "/dev/ptmx" || t == "/dev/pts/ptmx") &&
            IsMasterOf("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name, pty))
            use.master = true;
    }
    closedir(d);
    return use;
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The process holding a whole-file lock (flock) on the node, as the kernel
// lists them: such a lock is taken only to keep the line to oneself, so its
// holder is the port's user for certain.
pid_t LockHolder(const std::string& node) {
    struct stat st {};
    if (stat(node.c_str(), &st) != 0) return 0;
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> id >> kind >> mode >> access >> pid >> file)) continue;
        if (kind == "FLOCK" && file == key && pid > 0 && pid != getpid() && Alive(static_cast<pid_t>(pid)))
            return static_cast<pid_t>(pid);
    }
    return 0;
}

// The lock files' convention: the holder's process number in ASCII, padded
// to ten characters (old ones hold it as a binary int, which is not read).
pid_t LockFileHolder(const std::string& kernelName) {
    if (kernelName.empty() || kernelName.find('/') != std::string::npos) return 0;
    for (const char* dir : {"/run/lock", "/var/lock"}) {
        std::ifstream in(std::string(dir) + "/LCK.." + kernelName);
        long pid = 0;
        if (in >> pid && pid > 0 && pid != getpid() && Alive(static_cast<pid_t>(pid))) return static_cast<pid_t>(pid);
    }
    return 0;
}

}  // namespace

DeviceHolder FindHolder(const std::string& node, const std::string& kernelName) {
    DeviceHolder h;
    if (!node.empty()) h.pid = LockHolder(node);
    // A pseudo-terminal's reader (a virtual device, socat, a network bridge)
    // often keeps the node open as well as its own end; it provides the
    // port and is not the program in the way.
    long pty = PtyNumber(node);
    if (!node.empty() && h.pid == 0) {
        DIR* proc = opendir("/proc");
        if (proc) {
            while (dirent* e = readdir(proc)) {
                char* end = nullptr;
                long pid = std::strtol(e->d_name, &end, 10);
                if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
                Use use = UseOf(static_cast<pid_t>(pid), node, pty);
                if (use.device && !use.master) {
                    h.pid = static_cast<pid_t>(pid);
                    break;
                }
            }
            closedir(proc);
        }
    }
    if (h.pid == 0) h.pid = LockFileHolder(kernelName);
    if (h.pid != 0) h.name = CommandName(h.pid);
    return h;
}

}  // namespace w16::comm
