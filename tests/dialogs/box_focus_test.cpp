// A message box that comes up while another application has the keyboard
// does not take it, so no scan typed there goes into the box; once the user
// clicks the box it has the keyboard and answers Return and Escape.  Worked
// with the real pointer and keys on a private X server with a window
// manager.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "process.h"
#include "screen_fixture.h"

namespace {

using namespace dialogtest;

std::string Xdo(const std::string& args) {
    tolvantest::RunResult r = tolvantest::RunProgram({"/bin/sh", "-c", "xdotool " + args}, {}, 20000);
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return r.status == 0 ? out : "";
}

class BoxFocus : public OnScreen {
protected:
    // Another application's window, with the keyboard.
    void OtherApplicationActive() {
        if (!tolvantest::OnPath("xterm")) GTEST_SKIP() << "xterm is needed (Debian package xterm)";
        other_ = tolvantest::StartProgram({"/usr/bin/xterm", "-T", "other application", "-geometry", "30x5+300+300"});
        ASSERT_NE(other_, 0);
        otherWindow_ = Xdo("search --sync --onlyvisible --name '^other application$'");
        ASSERT_NE(otherWindow_, "");
        ASSERT_NE(Xdo("windowactivate --sync " + otherWindow_ + " getwindowfocus"), "");
        RunFor(300);
    }
    void TearDown() override {
        if (other_) tolvantest::StopProgram(other_);
        OnScreen::TearDown();
    }
    pid_t other_ = 0;
    std::string otherWindow_;
};

TEST_F(BoxFocus, ABoxTakesTheKeyboardOnlyOnceClicked) {
    StartMain("[options]\nPort=1\nCurrentConfig=generic\n[generic]\n");
    OtherApplicationActive();
    w16test::RecordMessageBoxes(nullptr);
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        std::atomic<bool> shown {false}, keptKeyboard {false}, answered {false};
        std::string focusBefore, focusAfterClick;
        std::thread user([&] {
            std::string box = Xdo("search --sync --onlyvisible --name '^Test Box$'");
            shown = !box.empty();
            if (!shown) return;
            // A key typed meanwhile goes to the other application.
            focusBefore = Xdo("getwindowfocus");
            Xdo("key " + std::string(key));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            keptKeyboard = Xdo("search --onlyvisible --name '^Test Box$'") == box;
            // The user clicks the box's text, not its button, then answers.
            Xdo("mousemove --window " + box + " 20 20 sleep 0.2 click 1 sleep 0.5");
            focusAfterClick = Xdo("getwindowfocus");
            Xdo("key " + std::string(key));
            for (int i = 0; i < 50 && !answered; ++i) {
                answered = Xdo("search --onlyvisible --name '^Test Box$'").empty();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Not answered: closed for the test's sake, as a user would.
            if (!answered) Xdo("search --onlyvisible --name '^Test Box$' windowactivate key Return");
        });
        MessageBox(0, "A message.", "Test Box", MB_OK | MB_ICONEXCLAMATION);
        user.join();
        ASSERT_TRUE(shown) << "the box never came up";
        EXPECT_EQ(focusBefore, otherWindow_) << "the box took the keyboard when it came up";
        EXPECT_TRUE(keptKeyboard) << "a key typed in the other application answered the box";
        EXPECT_NE(focusAfterClick, otherWindow_) << "the click did not give the box the keyboard";
        EXPECT_TRUE(answered) << key << " did not answer the clicked box";
        ASSERT_NE(Xdo("windowactivate --sync " + otherWindow_ + " getwindowfocus"), "");
        RunFor(300);
    }
}

}  // namespace
