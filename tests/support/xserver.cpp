#include "xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tolvantest {

bool OnPath(const char* prog) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string file = dirs.substr(start, end - start) + "/" + prog;
        if (access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

pid_t StartXvfb(const std::string& screen, bool noReset, std::string* lpDisplay) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        std::vector<const char*> args = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp"};
        if (noReset) args.push_back("-noreset");
        args.insert(args.end(), {"-screen", "0", screen.c_str(), nullptr});
        execvp(args[0], const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return 0;
    }
    // Xvfb writes the number of the display it took once it is ready.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        StopProcess(pid);
        return 0;
    }
    *lpDisplay = ":" + number;
    return pid;
}

pid_t StartOpenbox() {
    if (!OnPath("openbox")) return 0;
    auto start = [] {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            // Openbox runs the startup command once it is done starting;
            // a window mapped before that can be lost: it asks to be
            // mapped, and the request is never carried out.
            execlp("openbox", "openbox", "--sm-disable", "--startup",
                   "xprop -root -f TOLVANTEST_WM_READY 32c -set TOLVANTEST_WM_READY 1", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    pid_t pid = start();
    if (pid < 0) return 0;
    // The window manager is up once its startup command has marked the
    // root window (within a minute, on a loaded machine too); naming
    // itself there comes earlier, before it handles windows.  A server without
    // -noreset resets when its last client leaves, and an openbox that
    // tried to connect meanwhile gives up: it is started again.
    for (int i = 0; i < 1200; ++i) {
        if (std::system("xprop -root TOLVANTEST_WM_READY 2>/dev/null | grep -q '= 1'") == 0) return pid;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return 0;
            pid = start();
            if (pid < 0) return 0;
        }
        usleep(50 * 1000);
    }
    StopProcess(pid);
    return 0;
}

bool Xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

void StopProcess(pid_t pid) {
    // kill with 0 would signal the test's own process group, and 0 is what a failed start returns.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace tolvantest
