#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace tolvantest {

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs,
                     int termAfterMs) {
    RunResult r;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so a script's children hear the end too.
        setpgid(0, 0);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::milliseconds(timeoutMs);
    auto termAt = start + std::chrono::milliseconds(termAfterMs);
    bool termed = termAfterMs < 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            kill(-pid, SIGKILL);
            break;
        }
        if (!termed) {
            auto now = std::chrono::steady_clock::now();
            if (now >= termAt) {
                kill(-pid, SIGTERM);
                termed = true;
            } else {
                left = std::min(left, static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(termAt - now).count()) + 1);
            }
        }
        if (poll(fds, 2, left) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool PassesAsNobody() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    RunResult r = RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self,
                              "--gtest_filter=" + name});
    bool passed = r.status == 0 && r.out.find("[  PASSED  ] 1 test") != std::string::npos &&
                  r.out.find("[  SKIPPED ]") == std::string::npos;
    if (!passed) ADD_FAILURE() << "as nobody, " << name << " ended with " << r.status << ":\n" << r.out << r.err;
    return passed;
}

}  // namespace tolvantest
