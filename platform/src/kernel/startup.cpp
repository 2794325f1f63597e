// The program's start as the old platform arranged it.
#include <csignal>
#include <cstdio>
#include <climits>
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

void OnStopSignal(int) { g_stop = 1; }
}  // namespace

namespace w16 {

void CatchStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool TakeStopRequest() {
    if (!g_stop) return false;
    g_stop = 0;
    return true;
}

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
