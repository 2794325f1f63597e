#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace tolvantest {

namespace {

// Serves as both the user id and the group id.
constexpr uid_t kNobody = 65534;

// Called in the child after fork, so the test's own environment stays as it was. The first '='
// splits an entry: "A=b=c" sets A to "b=c", and "A=" sets it to empty.
void SetEnvironment(const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs,
                     int termAfterMs) {
    RunResult r;
    int out[2], err[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes at
    // 1 and 2 do not carry the flag. On failure the status stays -1.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so a script's children hear the end too.
        setpgid(0, 0);
        SetEnvironment(env);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent held a write end, its reads would never come to end of file.
    close(out[1]);
    close(err[1]);
    auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::milliseconds(timeoutMs);
    auto termAt = start + std::chrono::milliseconds(termAfterMs);
    // Starts out true when no SIGTERM is wanted, which keeps termAt out of use.
    bool termed = termAfterMs < 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    // Runs until both streams are at their end, so a child of the program that still holds one
    // keeps it going.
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
                // The cast drops fractions: with 0.6 ms to go it gives 0, and poll would spin. The
                // extra millisecond makes it wake just after termAt.
                left = std::min(left, static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(termAt - now).count()) + 1);
            }
        }
        // A timeout or an interrupted poll goes back to the top, where both deadlines are looked
        // at again.
        if (poll(fds, 2, left) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left can report POLLHUP alone; the read then returns 0
            // and retires the stream. poll skips entries whose descriptor is negative.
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
    // A run killed at the timeout gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}


pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outFile) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        SetEnvironment(env);
        if (!outFile.empty()) {
            int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first and a StopProgram
    // right afterwards finds it.
    if (pid > 0) setpgid(pid, pid);
    return pid < 0 ? 0 : pid;
}

int StopProgram(pid_t pid, int timeoutMs) {
    if (pid <= 0) return -1;
    kill(-pid, SIGTERM);
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With WNOHANG, waitpid gives 0 while the program still runs.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> AsOrdinaryUser(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
                                        "--regid=" + std::to_string(kNobody), "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

void GiveToOrdinaryUser(const std::string& path) {
    if (geteuid() != 0) return;
    std::error_code ec;
    if (lchown(path.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << path << ": " << std::strerror(errno);
    // symlink_status does not follow links, so a link to a directory is handed over itself and its
    // target is left alone.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        (void)lchown(it->path().c_str(), kNobody, kNobody);
}

bool GiveToAnotherUser(const std::string& path, const std::string& which) {
    if (geteuid() == 0) {
        if (lchown(path.c_str(), kNobody, kNobody) == 0) return true;
        ADD_FAILURE() << "chown " << path << ": " << std::strerror(errno);
        return false;
    }
    // A skip in a lambda marks the test and leaves the caller running.
    [&] {
        GTEST_SKIP() << "the case \"" << which << "\" is left out: it needs a file of another user, and only root "
                     << "can make one (run the tests as root to include it)";
    }();
    return false;
}

bool PassesAsNobody() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // The test may stand in a directory of its own that nobody may enter;
    // the run starts where anyone may and makes its own.
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    std::filesystem::current_path("/", ec);
    RunResult r = RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self,
                              "--gtest_filter=" + name});
    if (!here.empty()) std::filesystem::current_path(here, ec);
    // Exit code 0 is not enough, since a skipped test ends with 0 too.
    bool passed = r.status == 0 && r.out.find("[  PASSED  ] 1 test") != std::string::npos &&
                  r.out.find("[  SKIPPED ]") == std::string::npos;
    if (!passed) ADD_FAILURE() << "as nobody, " << name << " ended with " << r.status << ":\n" << r.out << r.err;
    return passed;
}

}  // namespace tolvantest
