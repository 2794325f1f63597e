// Keys held across a wait (the pace between events, a playback that stops
// mid-character) are released by a process that survives ours: the X
// server keeps a fake key down for as long as it runs when the client that
// pressed it dies, and no code of ours runs after SIGKILL.
#include "key_release_watch.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>

#include "internal/program.h"
#include "x11_keyboard.h"

extern char** environ;

namespace w16::x11 {
namespace {

constexpr const char* kProgram = "tolvan-key-release";
// How much may queue up for a watcher that stops reading (a stopped
// process, say) before we give up on it; typing never waits for it.
constexpr size_t kMaxQueued = 1 << 20;
// If this many watchers die within the window, something is killing them
// as they start, and starting more would not help.
constexpr size_t kRestarts = 5;
constexpr auto kRestartWindow = std::chrono::seconds(10);

// Watchers that were told we ended but had not exited yet.
std::vector<pid_t>& Unreaped() {
    static std::vector<pid_t> pids;
    return pids;
}

void Reap() {
    auto& pids = Unreaped();
    for (size_t i = 0; i < pids.size();) {
        if (waitpid(pids[i], nullptr, WNOHANG) != 0) {
            pids.erase(pids.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void Warn(const std::string& what) {
    std::fprintf(stderr, "%s: %s; a key down when %s is killed stays down.\n", ProgramFileName().c_str(), what.c_str(),
                 ProgramName().c_str());
}

}  // namespace

std::string KeyReleaseProgram() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&KeyReleaseProgram), &info) || !info.dli_fname) return kProgram;
    std::string lib = info.dli_fname;
    auto slash = lib.rfind('/');
    return slash == std::string::npos ? kProgram : lib.substr(0, slash + 1) + kProgram;
}

KeyReleaseWatch::KeyReleaseWatch(Display* dpy) : dpy_(dpy) {
    Reap();
    // A window of our connection: the watcher learns from its destruction
    // that the server has carried out all we wrote and dropped us.
    XSetWindowAttributes attrs{};
    window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attrs);
    XFlush(dpy);
    Start();
}

bool KeyReleaseWatch::Start() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        Warn(std::string("no socket for ") + kProgram + ": " + std::strerror(errno));
        return false;
    }
    std::string program = KeyReleaseProgram();
    std::string window = std::to_string(window_);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(window.c_str()), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, sv[1], 3);
    // Close everything else: a serial port or X connection inherited by the
    // watcher would stay open after we are gone.
    posix_spawn_file_actions_addclosefrom_np(&files, 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Its own process group, so Ctrl+C in the terminal or a kill of our
    // group does not take down the process that must release our keys.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    int err = posix_spawn(&pid_, program.c_str(), &files, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    close(sv[1]);
    if (err != 0) {
        pid_ = -1;
        close(sv[0]);
        Warn("cannot start " + program + ": " + std::strerror(err));
        return false;
    }
    fd_ = sv[0];
    started_.push_back(std::chrono::steady_clock::now());
    return true;
}

// A watcher that died (killed by someone, or its X connection lost) is
// replaced and told what may be down now, or the next kill of ours would
// leave those keys down.  One that keeps dying at once is not started
// again and again.
bool KeyReleaseWatch::Replace() {
    if (pid_ > 0) Unreaped().push_back(pid_);
    pid_ = -1;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    queued_.clear();
    Reap();
    auto now = std::chrono::steady_clock::now();
    while (!started_.empty() && now - started_.front() > kRestartWindow) started_.erase(started_.begin());
    if (started_.size() >= kRestarts) {
        Warn(std::string(kProgram) + " keeps ending and is not started again");
        return false;
    }
    if (!Start()) return false;
    for (unsigned kc = 0; kc < down_.size(); ++kc)
        if (down_.test(kc)) {
            queued_ += 'D';
            queued_ += static_cast<char>(kc);
        }
    return true;
}

bool KeyReleaseWatch::Died() {
    if (pid_ <= 0) return false;
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == pid_;
}

KeyReleaseWatch::~KeyReleaseWatch() { Stop(false); }

void KeyReleaseWatch::Note(char what, unsigned keycode) {
    if (fd_ < 0 || keycode > 255) return;
    down_.set(keycode, what == 'D');
    queued_ += what;
    queued_ += static_cast<char>(keycode);
}

void KeyReleaseWatch::Send() {
    if (fd_ >= 0 && !queued_.empty() && Died()) {
        pid_ = -1;
        if (!Replace()) return;
    }
    while (fd_ >= 0 && !queued_.empty()) {
        ssize_t n = send(fd_, queued_.data(), queued_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            queued_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && queued_.size() < kMaxQueued) return;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            if (Replace()) continue;
            return;
        }
        // It has not read for far too long (stopped, say), so it can no
        // longer know what is down.  Closing the socket is safe: it releases
        // nothing while our X connection lasts.
        Warn(std::string(kProgram) + " does not follow the keys any more");
        close(fd_);
        fd_ = -1;
        queued_.clear();
    }
}

void KeyReleaseWatch::Ended() { Stop(true); }

void KeyReleaseWatch::Stop(bool ended) {
    if (ended && fd_ >= 0) {
        queued_ += 'Q';
        Send();
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    queued_.clear();
    down_.reset();
    if (ended && window_ && OpenConnection() == dpy_) {
        XDestroyWindow(dpy_, window_);
        XFlush(dpy_);
    }
    window_ = 0;
    if (pid_ > 0) Unreaped().push_back(pid_);
    pid_ = -1;
    Reap();
}

}  // namespace w16::x11
