#include "comm/holder.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace w16::comm {

namespace {

std::string CommandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The descriptors' links are read, not followed: a stat of another
// program's open file can hang on a network or FUSE mount that stopped
// answering.
bool HoldsDevice(pid_t pid, const std::string& node) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;  // another user's process, or gone
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && node.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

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
    if (!node.empty()) {
        DIR* proc = opendir("/proc");
        if (proc) {
            while (dirent* e = readdir(proc)) {
                char* end = nullptr;
                long pid = std::strtol(e->d_name, &end, 10);
                if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
                if (HoldsDevice(static_cast<pid_t>(pid), node)) {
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
