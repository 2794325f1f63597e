// The desktop's keymap as the compositor tells it: a compositor of our own
// (fake_compositor.h) gives its seat a keyboard with a keymap,
// switches its layout (the group of wl_keyboard.modifiers), sends a new
// keymap and goes away; the keys sent as key codes are looked up on what it
// said last, and a Layout= in the profile stays the override.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fake_compositor.h"
#include "internal/keymap.h"
#include "keyboard/seat_keymap.h"
#include "tempdir.h"
#include "w16/testing.h"

namespace {

using tolvantest::TempDir;
using tolvantest::WriteFile;

using tolvantest::FakeCompositor;
using tolvantest::KeymapText;

// Follow() until the layout changed; false when it has not within a bound
// a loaded machine still meets.
bool FollowUntilChanged(w16::SeatKeymap& seat) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (seat.Follow()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

uint32_t KeyNamed(const w16::KeyLayout& layout, const char* name) {
    return xkb_keymap_key_by_name(layout.Keymap(), name);
}

class SeatKeymapTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        WriteFile(dir / "system.ini", "[keyboard]\n");
        setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
        w16test::RecordMessageBoxes(&boxes);
    }
    void TearDown() override {
        w16test::RecordMessageBoxes(nullptr);
        w16::ResetLayout();
        unsetenv("WAYLAND_DISPLAY");
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
    TempDir dir;
    std::string saved_;
    std::vector<std::string> boxes;
};

TEST_F(SeatKeymapTest, FollowsTheLayoutSwitchANewKeymapAndKeepsTheLastWhenTheCompositorGoes) {
    FakeCompositor compositor(dir.path(), KeymapText("us,de"));
    setenv("WAYLAND_DISPLAY", compositor.Socket(), 1);
    std::string why;
    auto seat = w16::SeatKeymap::Connect(&why);
    ASSERT_NE(seat, nullptr) << why;
    ASSERT_NE(seat->Layout(), nullptr);
    // us: z on the bottom row, no ä.
    EXPECT_EQ(seat->Layout()->KeycodeForVk('Z'), KeyNamed(*seat->Layout(), "AB01"));
    EXPECT_EQ(seat->Layout()->Scan(0xE4), 0xFFFFu);

    compositor.SwitchTo(1);
    ASSERT_TRUE(FollowUntilChanged(*seat));
    EXPECT_EQ(seat->Layout()->Group(), 1u);
    EXPECT_EQ(seat->Layout()->KeycodeForVk('Z'), KeyNamed(*seat->Layout(), "AD06"));
    EXPECT_NE(seat->Layout()->Scan(0xE4), 0xFFFFu);
    EXPECT_EQ(seat->Describe(), "German");

    // The same group again is no change.
    compositor.SwitchTo(1);
    EXPECT_FALSE(seat->Follow());

    compositor.NewKeymap(KeymapText("fr"));
    ASSERT_TRUE(FollowUntilChanged(*seat));
    EXPECT_EQ(seat->Describe(), "French");
    EXPECT_EQ(seat->Layout()->KeycodeForVk('A'), KeyNamed(*seat->Layout(), "AD01"));

    compositor.Stop();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seat->Lost() && std::chrono::steady_clock::now() < until) {
        seat->Follow();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(seat->Lost());
    ASSERT_NE(seat->Layout(), nullptr);
    EXPECT_EQ(seat->Describe(), "French");
}

// What the outputs that send key codes look keys up on: the compositor's
// keymap with no Layout=, the named layout when the profile names one.
TEST_F(SeatKeymapTest, TheDesktopLayoutIsTheCompositorsUnlessTheProfileNamesOne) {
    FakeCompositor compositor(dir.path(), KeymapText("de"));
    setenv("WAYLAND_DISPLAY", compositor.Socket(), 1);
    w16::ResetLayout();
    const w16::KeyLayout& desktop = w16::DesktopLayout();
    EXPECT_EQ(desktop.KeycodeForVk('Z'), KeyNamed(desktop, "AD06"));
    EXPECT_NE(w16::DesktopLayoutWhy().find("compositor's keymap (German)"), std::string::npos) << w16::DesktopLayoutWhy();

    WriteFile(dir / "system.ini", "[keyboard]\nLayout=us\n");
    w16::ResetLayout();
    const w16::KeyLayout& named = w16::DesktopLayout();
    EXPECT_EQ(named.KeycodeForVk('Z'), KeyNamed(named, "AB01"));
    EXPECT_NE(w16::DesktopLayoutWhy().find("Layout= in " + (dir / "system.ini")), std::string::npos)
        << w16::DesktopLayoutWhy();
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

}  // namespace
