// The program headless in a terminal: one line at the start says which port
// device, settings file and key output are in use and where the keys go;
// each scan is shown as it came.  With its output going to a file (a
// service's log) the start line is there and the scans are not.  As root
// the program runs as an ordinary user, which root's rights would hide.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "process.h"
#include "pty.h"
#include "tempdir.h"

// glibc's <pty.h>, whose name the tests' own pseudo-terminal helper takes.
extern "C" int forkpty(int* amaster, char* name, const termios* termp, const winsize* winp);

namespace {

const std::string kTolvan = std::string(TOLVAN_BINARY_DIR) + "/bin/tolvan";

class HeadlessRun : public ::testing::Test {
protected:
    void SetUp() override {
        keys_ = dir_ / "keys.log";
        tolvantest::WriteFile(dir_ / "system.ini", "[ports]\nCOM1:=" + device_.SlavePath() +
                                                       "\n[keyboard]\nOutput=log\nLog=" + keys_ +
                                                       "\n[display]\nMode=headless\n");
        // Run as a user runs it, with the reader and the files theirs.
        tolvantest::GiveToOrdinaryUser(dir_.path());
        tolvantest::GiveToOrdinaryUser(device_.SlavePath());
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Starts the program with its standard output on a terminal, or on a
    // pipe.
    void Start(bool bTerminal) {
        std::vector<std::string> env = env_;
        int fds[2] = {-1, -1};
        if (bTerminal) {
            pid_ = forkpty(&out_, nullptr, nullptr, nullptr);
        } else {
            ASSERT_EQ(pipe(fds), 0);
            pid_ = fork();
        }
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (!bTerminal) {
                dup2(fds[1], 1);
                close(fds[0]);
            }
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::vector<std::string> args = tolvantest::AsOrdinaryUser({kTolvan});
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (!bTerminal) {
            close(fds[1]);
            out_ = fds[0];
        }
    }
    // Reads what the program writes until it holds text (or the time is up).
    bool ReadUntil(const std::string& text, int iMs = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
        while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            char buf[1024];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<size_t>(n));
        }
        return output_.find(text) != std::string::npos;
    }
    std::string Line(const std::string& start) const {
        size_t at = output_.find(start);
        if (at == std::string::npos) return "<none>";
        size_t end = output_.find_first_of("\r\n", at);
        return output_.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    tolvantest::TempDir dir_;
    std::vector<std::string> env_ = {"HOME=" + dir_ / "home", "TOLVAN_SYSTEM_INI=" + dir_ / "system.ini",
                                     "TOLVAN_SETTINGS_DIR=" + dir_ / "kept", "PATH=/usr/bin:/bin"};
    tolvantest::Pty device_;
    std::string keys_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

TEST_F(HeadlessRun, InATerminalTheStartLineAndEachScanAreShown) {
    Start(true);
    ASSERT_TRUE(ReadUntil("Tolvan runs headless")) << output_;
    ASSERT_TRUE(ReadUntil("written to " + keys_ + ".")) << output_;
    std::string line = Line("Tolvan runs headless");
    EXPECT_EQ(line.rfind("Tolvan runs headless: port COM1: " + device_.SlavePath() + ", settings ", 0), 0u) << line;
    // The settings file is where the program says it keeps it.
    std::string setup = tolvantest::RunProgram({kTolvan, "--print-setup"}, env_).out;
    size_t at = setup.find("settings=");
    ASSERT_NE(at, std::string::npos) << setup;
    std::string settings = setup.substr(at + 9, setup.find('\n', at) - at - 9);
    EXPECT_NE(line.find(", settings " + settings + ", key output log " + keys_ + ": keys are not typed but written to " + keys_ + "."),
              std::string::npos)
        << line;

    for (int i = 0; i < 200 && !device_.SlaveOpen(); ++i) usleep(20000);
    ASSERT_TRUE(device_.Send("12\"\\\tx\r"));
    EXPECT_TRUE(ReadUntil("Scan on COM1: \"12\\\"\\\\\\tx\\r\" (7 characters)")) << output_;
}

TEST_F(HeadlessRun, IntoALogTheScansAreNotWritten) {
    Start(false);
    ASSERT_TRUE(ReadUntil("written to " + keys_ + ".")) << output_;
    for (int i = 0; i < 200 && !device_.SlaveOpen(); ++i) usleep(20000);
    ASSERT_TRUE(device_.Send("4006381333931\r"));
    // The scan is typed (into the key log) and not told.
    for (int i = 0; i < 200 && tolvantest::ReadFile(keys_).find("down 31") == std::string::npos; ++i) usleep(20000);
    ASSERT_NE(tolvantest::ReadFile(keys_).find("down 31"), std::string::npos);
    ReadUntil("Scan on", 500);
    EXPECT_EQ(output_.find("Scan on"), std::string::npos) << output_;
}

}  // namespace
