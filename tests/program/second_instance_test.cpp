// Two Tolvans on one display and one reader: the second cannot have the
// port, and its box must stay up until the user has read it, even while the
// first one types scans.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "pty.h"
#include "tempdir.h"
#include "xserver.h"

namespace {

using namespace std::chrono;

const std::string kTolvan = std::string(TOLVAN_BINARY_DIR) + "/bin/tolvan";

bool WaitFor(const std::string& xdotoolArgs, milliseconds limit) {
    auto until = steady_clock::now() + limit;
    while (steady_clock::now() < until) {
        if (tolvantest::Xdotool(xdotoolArgs)) return true;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
}

TEST(SecondInstance, ItsOpenFailureBoxIsNotDismissedByTheFirstOnesScan) {
    if (!tolvantest::OnPath("Xvfb") || !tolvantest::OnPath("openbox") || !tolvantest::OnPath("xdotool"))
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    std::string display;
    pid_t server = tolvantest::StartXvfb("1024x768x24", false, &display);
    ASSERT_NE(server, 0);
    setenv("DISPLAY", display.c_str(), 1);
    pid_t wm = tolvantest::StartOpenbox();
    ASSERT_NE(wm, 0);

    tolvantest::TempDir dir;
    tolvantest::Pty reader;
    tolvantest::WriteFile(dir / "system.ini", "[ports]\nCOM1:=" + reader.SlavePath() + "\n[keyboard]\nLayout=us\n");
    std::vector<std::string> env = {"DISPLAY=" + display, "HOME=" + dir / "home", "QT_QPA_PLATFORM",
                                    "WAYLAND_DISPLAY", "TOLVAN_SYSTEM_INI=" + dir / "system.ini",
                                    "TOLVAN_SETTINGS_DIR=" + dir / "kept"};
    pid_t first = tolvantest::StartProgram({kTolvan}, env, dir / "first.out");
    ASSERT_TRUE(WaitFor("search --onlyvisible --name '^Tolvan'", seconds(20))) << tolvantest::ReadFile(dir / "first.out");
    for (int i = 0; i < 200 && !reader.SlaveOpen(); ++i) std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(reader.SlaveOpen());
    // The first Tolvan is active, so the scan waits at its port until
    // another window takes the keyboard.
    ASSERT_TRUE(reader.Send("4006381333931\r"));

    pid_t second = tolvantest::StartProgram({kTolvan}, env, dir / "second.out");
    EXPECT_TRUE(WaitFor("search --onlyvisible --name '^Communications Error$'", seconds(20)))
        << tolvantest::ReadFile(dir / "second.out");
    // Long enough for the first one to type the scan, had it lost the
    // keyboard to the box.
    std::this_thread::sleep_for(seconds(2));
    EXPECT_TRUE(tolvantest::Xdotool("search --onlyvisible --name '^Communications Error$'"))
        << "the box is gone unread";

    tolvantest::StopProgram(second);
    tolvantest::StopProgram(first);
    tolvantest::StopProcess(wm);
    tolvantest::StopProcess(server);
}

}  // namespace
