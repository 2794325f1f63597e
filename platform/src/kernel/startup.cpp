// The program's start as the old platform arranged it.
#include <cstdio>
#include <climits>
#include <string>
#include <unistd.h>

#include "internal/window.h"
#include "w16/kernel.h"
#include "w16/user.h"

namespace {
constexpr HINSTANCE kProgramInstance = 1;
}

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
    w16::display::Initialize(argc, argv);
    char cmdLine[] = "";
    // Every instance registers its own classes here, so none is "previous".
    return lpfnWinMain(kProgramInstance, 0, cmdLine, SW_SHOWNORMAL);
}
