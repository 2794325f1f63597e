// Two Tolvans on one display: the second main window does not stand exactly
// on the first one, where it would hide it and its lamps.
#include <gtest/gtest.h>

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

// "x,y" of the main window of the process, "" until it is up.
std::string MainWindowPlace(pid_t pid) {
    // The empty check on w is needed because head succeeds even when the search finds nothing.
    // From a line such as "  Position: 412,300 (screen: 0)" sed keeps "412,300"; its pattern takes
    // digits only, so a negative coordinate prints nothing and reads as not up yet.
    tolvantest::RunResult r = tolvantest::RunProgram(
        {"/bin/sh", "-c",
         "w=$(xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
             " --name '^Tolvan' | head -1) && [ -n \"$w\" ] && xdotool getwindowgeometry \"$w\" | sed -n 's/ *Position: "
             "\\([0-9]*,[0-9]*\\).*/\\1/p'"});
    std::string out = r.out.substr(0, r.out.find('\n'));
    return r.status == 0 ? out : "";
}

// Returns "" once about 30 seconds pass without a settled place. If the second reading differs,
// both are dropped and the next pass starts from a new one.
std::string WaitForPlace(pid_t pid) {
    for (auto until = steady_clock::now() + seconds(30); steady_clock::now() < until;) {
        std::string at = MainWindowPlace(pid);
        if (!at.empty()) {
            // Placed once the window manager has framed it: twice the same.
            std::this_thread::sleep_for(milliseconds(500));
            if (MainWindowPlace(pid) == at) return at;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    return "";
}

TEST(SecondWindow, ComesUpBesideTheFirstNotOnIt) {
    if (!tolvantest::OnPath("Xvfb") || !tolvantest::OnPath("openbox") || !tolvantest::OnPath("xdotool"))
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool (Debian packages xvfb, openbox, xdotool)";
    std::string display;
    pid_t server = tolvantest::StartXvfb("1024x768x24", false, &display);
    ASSERT_NE(server, 0);
    // Neither StartOpenbox nor the xdotool command line is given a display, so it has to be in the
    // environment before they run.
    setenv("DISPLAY", display.c_str(), 1);
    pid_t wm = tolvantest::StartOpenbox();
    ASSERT_NE(wm, 0);
    tolvantest::TempDir dir;
    tolvantest::Pty one, two;
    std::vector<pid_t> tolvans;
    std::vector<std::string> places;
    // One after the other: the first window has settled, or its wait has run out, before the
    // second program starts. The size is read before the push, so the files are system0.ini, kept0
    // and out0, then system1.ini, kept1 and out1.
    for (tolvantest::Pty* reader : {&one, &two}) {
        const std::string n = std::to_string(tolvans.size());
        tolvantest::WriteFile(dir / ("system" + n + ".ini"), "[ports]\nCOM1:=" + reader->SlavePath() + "\n");
        std::vector<std::string> env = {"DISPLAY=" + display, "HOME=" + dir / "home", "QT_QPA_PLATFORM",
                                        "WAYLAND_DISPLAY", "TOLVAN_SYSTEM_INI=" + dir / ("system" + n + ".ini"),
                                        "TOLVAN_SETTINGS_DIR=" + dir / ("kept" + n)};
        tolvans.push_back(tolvantest::StartProgram({kTolvan}, env, dir / ("out" + n)));
        ASSERT_NE(tolvans.back(), 0);
        places.push_back(WaitForPlace(tolvans.back()));
        // Not fatal, so the loop goes on and the processes are still stopped at the end.
        EXPECT_NE(places.back(), "") << tolvantest::ReadFile(dir / ("out" + n));
    }
    EXPECT_NE(places[0], places[1]) << "the second window stands exactly on the first\n"
                                    << tolvantest::ReadFile(dir / "out1");
    // The display's clients go first, then the window manager, and the server they all draw on
    // last.
    for (pid_t pid : tolvans) tolvantest::StopProgram(pid);
    tolvantest::StopProcess(wm);
    tolvantest::StopProcess(server);
}

}  // namespace
