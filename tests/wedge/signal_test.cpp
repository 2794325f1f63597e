// SIGTERM, SIGHUP and SIGINT end the program the way its close does, from
// whatever loop runs: the typing stops with every key up, what was not typed
// is told, and a box or dialog that is up is closed as its Cancel would be
// instead of holding the end up.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

#include "internal/signals.h"
#include "menu.h"
#include "wedge_fixture.h"

namespace {

using namespace wedgetest;

// Sends the signal from outside the loop after a while, as a service
// manager would; gives up on the test should the program never end.
class LateSignal {
public:
    LateSignal(int sig, int ms) : thread_([this, sig, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(getpid(), sig);
        for (int i = 0; i < 1000 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done_) {
            std::fprintf(stderr, "the program did not end within 10 s of the signal\n");
            std::_Exit(3);
        }
    }) {}
    ~LateSignal() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The loop's end: false once WM_QUIT came, with its code.
bool RunLoopToItsEnd(WPARAM* pCode) {
    MSG m;
    for (int guard = 0; guard < 1000000; ++guard) {
        if (!GetMessage(&m, 0, 0, 0)) {
            *pCode = m.wParam;
            return true;
        }
        DispatchMessage(&m);
    }
    return false;
}

class SignalTest : public WedgeTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        WedgeTest::SetUp();
        // One event per 10 ms of the frozen clock: the signal comes between two.
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}},
                                     "[keyboard]\nLayout=us\nPace=10\n[display]\nMode=" + Mode() + "\n");
        w16::CatchStopSignals();
    }
    void TearDown() override {
        w16test::InteractiveMessageBoxes(false);
        WedgeTest::TearDown();
    }
};

TEST_P(SignalTest, ClosesTheProgramAsItsCloseDoesWithEveryKeyUpAndTheReport) {
    Start();
    Convert("Abc");
    Convert("def");
    MSG m;
    while (delivered.size() < 1 && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    ASSERT_EQ(Typed(), std::vector<Key>{Dn(VK_SHIFT)});
    raise(GetParam());
    WPARAM code = 99;
    ASSERT_TRUE(RunLoopToItsEnd(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(Typed(), Pair(VK_SHIFT));
    EXPECT_EQ(boxes, std::vector<std::string>{"Error|Tolvan was closed before everything it received was typed. 2 "
                                              "scans were not typed at all. Check what the application received "
                                              "and scan again."});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) { return "Signal" + std::to_string(i.param); });

// With a display, where boxes wait for their click.
class SignalWithBoxes : public SignalTest {
protected:
    std::string Mode() override { return "auto"; }
    void Open() {
        Start();
        w16test::ThawTickCount();
        w16test::RecordMessageBoxes(nullptr);
        w16test::InteractiveMessageBoxes(true);
    }
};

// Closed with input still waiting, the report box is up and nothing else
// wakes the loop: the signal does, the box goes, its text stays on
// standard error, and the program ends.
TEST_F(SignalWithBoxes, ClosesTheReportBoxAndTheProgramEndsWithTheReportOnStandardError) {
    Open();
    Send("1234");
    ::testing::internal::CaptureStderr();
    {
        LateSignal sig(SIGTERM, 300);
        SendMessage(hWnd, WM_CLOSE, 0, 0);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_NE(err.find("Error: Tolvan was closed before everything it received was typed. 4 characters received "
                       "from the serial port were not typed."),
              std::string::npos)
        << err;
    WPARAM code = 99;
    ASSERT_TRUE(RunLoopToItsEnd(&code));
    EXPECT_EQ(code, 0u);
}

TEST_F(SignalWithBoxes, CancelsADialogThatIsUpAndClosesTheProgram) {
    Open();
    {
        LateSignal sig(SIGHUP, 300);
        SendMessage(hWnd, WM_COMMAND, IDM_ABOUT, 0);
        WPARAM code = 99;
        ASSERT_TRUE(RunLoopToItsEnd(&code));
        EXPECT_EQ(code, 0u);
    }
    EXPECT_FALSE(IsWindow(hWnd));
}

}  // namespace
