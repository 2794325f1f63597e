// The uinput output: what the user is told when it cannot be had, and a real
// device where the machine lets us make one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "process.h"
#include "w16/kernel.h"
#include "w16/testing.h"

namespace {

class UInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The program names the keyboard it makes.
        SetProgramName("Tolvan");
        unsetenv("DISPLAY");
        w16test::RecordMessageBoxes(&boxes_);
    }
    void TearDown() override { w16test::RecordMessageBoxes(nullptr); }

    void ExpectOneBoxSaying(std::initializer_list<const char*> parts) {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].rfind("Keyboard Output|", 0), 0u) << boxes_[0];
        for (const char* p : parts) EXPECT_NE(boxes_[0].find(p), std::string::npos) << "no \"" << p << "\" in " << boxes_[0];
    }

    std::vector<std::string> boxes_;
};

TEST_F(UInput, MissingDeviceSaysToLoadTheModule) {
    EXPECT_EQ(w16::MakeUInputOutputAt("/nonexistent/uinput"), nullptr);
    ExpectOneBoxSaying({"/nonexistent/uinput", "modprobe uinput", "Output=xtest"});
}

TEST_F(UInput, SomethingElseThanUInputIsRefused) {
    std::string path = std::string(::testing::TempDir()) + "/not-uinput";
    std::ofstream(path) << "x";
    EXPECT_EQ(w16::MakeUInputOutputAt(path.c_str()), nullptr);
    std::remove(path.c_str());
    ExpectOneBoxSaying({"refused", "not-uinput"});
}

// Root passes every permission check, so the rule for ordinary users is
// seen by running the test again as one.
TEST_F(UInput, NoWriteAccessSaysWhatToChange) {
    if (geteuid() == 0) {
        tolvantest::PassesAsNobody();
        return;
    }
    std::string path = std::string(::testing::TempDir()) + "/locked-uinput";
    std::ofstream(path) << "x";
    chmod(path.c_str(), 0400);
    EXPECT_EQ(w16::MakeUInputOutputAt(path.c_str()), nullptr);
    std::remove(path.c_str());
    ExpectOneBoxSaying({"udev", "KERNEL==\"uinput\"", "usermod -aG uinput"});
}

bool KernelListsTolvan() {
    std::ifstream in("/proc/bus/input/devices");
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find("Name=\"Tolvan\"") != std::string::npos;
}

TEST_F(UInput, RealDeviceWaitsUntilRecognisedThenTypes) {
    if (access("/dev/uinput", W_OK) != 0) {
        // What a user without access gets: no output and the reason.
        EXPECT_EQ(w16::MakeUInputOutput(), nullptr);
        ExpectOneBoxSaying({"/dev/uinput"});
        GTEST_SKIP() << "no write access to /dev/uinput: only the refusal is tried, not typing through the device";
    }
    auto out = w16::MakeUInputOutput();
    ASSERT_NE(out, nullptr) << (boxes_.empty() ? "" : boxes_[0]);
    EXPECT_STREQ(out->Name(), "uinput");
    EXPECT_TRUE(KernelListsTolvan());
    // An unmapped code is skipped at once; a real key waits for the desktop
    // to find the new keyboard, and is then taken.
    EXPECT_TRUE(out->Deliver(EVENTMSG{WM_KEYDOWN, 0xFF, 0, 0}));
    EVENTMSG shiftDown{WM_KEYDOWN, 0x10, 0, 0}, shiftUp{WM_KEYUP, 0x10, 0, 0};
    EXPECT_FALSE(out->Deliver(shiftDown));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < until) {
        taken = out->Deliver(shiftDown);
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(taken);
    EXPECT_TRUE(out->Deliver(shiftUp));
}

}  // namespace
