// The program's start as the old platform arranged it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "internal/signals.h"
#include "internal/window.h"
#include "w16/kernel.h"
#include "w16/user.h"

namespace {
constexpr HINSTANCE kProgramInstance = 1;

volatile sig_atomic_t g_stop = 0;
// The self-pipe the handler writes to: the one thing a handler may do that
// wakes a wait in poll or in the toolkit.
int g_pipe[2] = {-1, -1};

void OnStopSignal(int) {
    int saved = errno;
    g_stop = 1;
    if (g_pipe[1] >= 0) {
        char c = 's';
        // A full pipe already wakes whoever waits.
        [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
    }
    errno = saved;
}
}  // namespace

namespace w16 {

void CatchStopSignals() {
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool TakeStopRequest() {
    if (!g_stop) return false;
    g_stop = 0;
    if (g_pipe[0] >= 0) {
        char buf[64];
        while (read(g_pipe[0], buf, sizeof buf) > 0) {
        }
    }
    return true;
}

int StopSignalFd() { return g_pipe[0]; }

}  // namespace w16

int PlatformRun(int argc, char** argv, WINMAINPROC lpfnWinMain) {
    // The program finds its settings file both beside the executable and in
    // the current directory; starting in the executable's directory makes the
    // two names one file.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        auto slash = dir.rfind('/');
        if (slash != std::string::npos) {
            dir.resize(slash == 0 ? 1 : slash);
            if (chdir(dir.c_str()) != 0) std::perror(dir.c_str());
        }
    }
    w16::CatchStopSignals();
    w16::display::Initialize(argc, argv);
    // The key output is opened (and, when it cannot be, the user told what
    // is missing) and the keymap read (what the layout lacks bound to keys)
    // at the start, not when the first scan arrives.
    w16::CurrentKeyOutput();
    w16::CurrentLayout();
    char cmdLine[] = "";
    // Every instance registers its own classes here, so none is "previous".
    return lpfnWinMain(kProgramInstance, 0, cmdLine, SW_SHOWNORMAL);
}
