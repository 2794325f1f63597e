#include "comm/holder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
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

bool HoldsDevice(pid_t pid, dev_t device) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;  // another user's process, or gone
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        if (stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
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

DeviceHolder FindHolder(dev_t device, const std::string& kernelName) {
    DeviceHolder h;
    if (device != 0) {
        DIR* proc = opendir("/proc");
        if (proc) {
            while (dirent* e = readdir(proc)) {
                char* end = nullptr;
                long pid = std::strtol(e->d_name, &end, 10);
                if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
                if (HoldsDevice(static_cast<pid_t>(pid), device)) {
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
