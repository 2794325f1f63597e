// The virtual serial device drives a real port: what it is given arrives
// as bursts, ended by carriage returns, and it waits for its reader.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "com.h"
#include "comm_fixture.h"
#include "process.h"

namespace {

using namespace std::chrono;

const std::string kTool = std::string(TOLVAN_BINARY_DIR) + "/bin/tolvan-vserial";

class VSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kTool)) GTEST_SKIP() << kTool << " is not built";
        link = dir / "ttyV0";
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, link}});
        w16test::RecordMessageBoxes(&boxes);
    }
    void TearDown() override {
        for (int16_t id = 0; id < 4; ++id) CloseComm(id);
        w16test::RecordMessageBoxes(nullptr);
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        if (out) fclose(out);
    }

    // Starts the tool with args and waits for its READY line.
    std::string Start(std::vector<std::string> args) {
        int pipefd[2];
        if (pipe(pipefd) != 0) return {};
        child = fork();
        if (child == 0) {
            dup2(pipefd[1], 1);
            close(pipefd[0]);
            std::vector<char*> argv {const_cast<char*>(kTool.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kTool.c_str(), argv.data());
            _exit(127);
        }
        close(pipefd[1]);
        out = fdopen(pipefd[0], "r");
        char line[512];
        while (out && fgets(line, sizeof line, out)) {
            std::string s = line;
            if (s.rfind("READY ", 0) == 0) return s.substr(6, s.size() - 7);
        }
        return {};
    }

    std::string ReadFor(CommPort& port, milliseconds span) {
        std::string got;
        auto until = steady_clock::now() + span;
        while (steady_clock::now() < until) {
            int16_t n = port.CharsWaitingToBeRead();
            if (n > 0) {
                std::string buf(static_cast<size_t>(n), '\0');
                if (port.ReceiveBytes(n, buf.data())) got += buf;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        return got;
    }

    tolvantest::TempDir dir;
    std::string link;
    std::vector<std::string> boxes;
    pid_t child = -1;
    FILE* out = nullptr;
};

TEST_F(VSerialTest, FileLinesArriveAsBurstsAfterTheReaderOpens) {
    std::string file = dir / "codes.txt";
    { std::ofstream(file) << "4006381333931\nTOLVAN-39\r\n"; }
    ASSERT_EQ(Start({"--link", link, "--file", file, "--interval", "0.1", "--linger", "3"}), link);
    // Nothing is sent while no one listens, so the first code is not lost.
    std::this_thread::sleep_for(milliseconds(300));
    CommPort port;
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_EQ(port.SetComPortParameters(9600, 0, 8, 0, 0, 0), 1);
    EXPECT_EQ(ReadFor(port, milliseconds(800)), "4006381333931\rTOLVAN-39\r");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(VSerialTest, DemoSendsCodesUntilItsCount) {
    ASSERT_EQ(Start({"--link", link, "--demo", "--interval", "0.05", "--count", "3", "--linger", "3"}), link);
    CommPort port;
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    std::string got = ReadFor(port, milliseconds(800));
    EXPECT_EQ(std::count(got.begin(), got.end(), '\r'), 3) << got;
    EXPECT_EQ(got.substr(0, 14), "4006381333931\r");
}

// As while Tolvan's own window is active: the port is open but nobody
// reads.  One scan waits there, not one per interval, and the rest follow
// in order once it is read.  The port locks the device against other
// opens, which binds ordinary users only, so it runs as one too.
TEST_F(VSerialTest, DemoHoldsBackTheNextScanWhileOneIsUnread) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    ASSERT_EQ(Start({"--link", link, "--demo", "--interval", "0.05", "--linger", "3"}), link);
    CommPort port;
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    std::this_thread::sleep_for(milliseconds(1000));
    int16_t n = port.CharsWaitingToBeRead();
    std::string waiting(static_cast<size_t>(std::max<int16_t>(n, 0)), '\0');
    if (n > 0) {
        ASSERT_TRUE(port.ReceiveBytes(n, waiting.data()));
    }
    EXPECT_EQ(waiting, "4006381333931\r");
    EXPECT_EQ(ReadFor(port, milliseconds(400)).substr(0, 28), "5901234123457\r9780201379624\r");
}

TEST_F(VSerialTest, VersionAndHelpAnswerAndMakeNoDevice) {
    auto r = tolvantest::RunProgram({kTool, "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tolvan-vserial " TOLVAN_VERSION "\n");
    r = tolvantest::RunProgram({kTool, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: tolvan-vserial", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("tolvan-vserial: device"), std::string::npos) << r.out;
}

}  // namespace
