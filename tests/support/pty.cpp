#include "pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace tolvantest {

Pty::Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        ADD_FAILURE() << "ptsname: " << std::strerror(errno);
        return;
    }
    slave_ = name;
    // A fresh pair shows no hang-up on the master until the slave has been
    // open once; after this, a hang-up there means no one holds the slave.
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) close(slave);
    // The master is only ever polled or written to in bursts; non-blocking
    // keeps a test that forgets to read from hanging.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    if (!link_.empty()) unlink(link_.c_str());
    if (master_ >= 0) close(master_);
}

bool Pty::LinkAt(const std::string& path) {
    std::string tmp = path + ".new";
    unlink(tmp.c_str());
    if (symlink(slave_.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), path.c_str()) != 0) return false;
    link_ = path;
    return true;
}

bool Pty::Send(const void* lpData, size_t nSize) {
    const auto* p = static_cast<const unsigned char*>(lpData);
    int queued = SlaveQueue();
    size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < nSize && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = write(master_, p + done, nSize - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd pfd {master_, POLLOUT, 0};
            poll(&pfd, 1, 10);
        }
    }
    if (done == nSize) Drain(queued + static_cast<int>(nSize));
    return done == nSize;
}

int Pty::SlaveQueue() const {
    int fd = OpenDescriptorOf(slave_);
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

void Pty::Drain(int iExpected) {
    // The kernel hands written bytes to the slave's line discipline in a
    // worker thread; wait until they are there, where this process holds
    // the slave and can look.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        int n = SlaveQueue();
        if (n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return;
        }
        if (n >= iExpected || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string Pty::Receive(int iTimeoutMs) {
    std::string out;
    pollfd pfd {master_, POLLIN, 0};
    if (poll(&pfd, 1, iTimeoutMs) <= 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (poll(&pfd, 1, 20) <= 0) break;
    }
    return out;
}

bool Pty::SlaveOpen() const {
    // The master reports a hang-up exactly while no one holds the slave.
    pollfd pfd {master_, 0, 0};
    poll(&pfd, 1, 0);
    return !(pfd.revents & POLLHUP);
}

void Pty::Hangup() {
    if (master_ >= 0) close(master_);
    master_ = -1;
    // The node's number is free for the next pseudo-terminal anyone makes; a
    // link left to it would lead the port to someone else's device.  An
    // unplugged adapter's node goes, and so does its link.
    if (!link_.empty()) unlink(link_.c_str());
    link_.clear();
}

void UseSystemProfile(const std::string& file, const std::vector<std::pair<int, std::string>>& ports,
                      std::string_view extra) {
    {
        std::ofstream out(file, std::ios::trunc);
        out << "[ports]\n";
        for (const auto& [n, device] : ports) out << "COM" << n << ":=" << device << "\n";
        out << extra;
    }
    setenv("TOLVAN_SYSTEM_INI", file.c_str(), 1);
}

int OpenDescriptorOf(const std::string& path) {
    std::error_code ec;
    std::string target = std::filesystem::canonical(path, ec).string();
    if (ec) target = path;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int found = -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char link[PATH_MAX];
        std::string entry = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(entry.c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (target == link) {
            found = std::atoi(e->d_name);
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace tolvantest
