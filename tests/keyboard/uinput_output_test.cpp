// The uinput output against the stand-in device: what it sets up, what it
// writes, when, and what the user is told when the device cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "w16/keyboard.h"
#include "process.h"
#include "fake_compositor.h"
#include "tempdir.h"
#include "w16/kernel.h"
#include "w16/testing.h"

extern char** environ;

namespace {

struct Event {
    long ms;
    int type, code, value;
    bool operator==(const Event& o) const { return type == o.type && code == o.code && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.type << "," << e.code << "," << e.value << " @" << e.ms << "ms}";
}

// The stand-in's record, read back.
struct Record {
    std::vector<std::string> lines;  // everything but the events
    std::vector<Event> events;
    std::vector<int> keybits;

    explicit Record(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string what;
            words >> what;
            if (what == "event") {
                Event e{};
                words >> e.ms >> e.type >> e.code >> e.value;
                events.push_back(e);
            } else if (what == "keybit") {
                int code;
                words >> code;
                keybits.push_back(code);
            } else {
                lines.push_back(line);
            }
        }
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }
    bool HasKeybit(int code) const {
        for (int k : keybits)
            if (k == code) return true;
        return false;
    }
};

Event Key(int code, int value) { return {0, EV_KEY, code, value}; }
Event Syn() { return {0, EV_SYN, SYN_REPORT, 0}; }

// Each key pressed and released, each event reported on its own.
std::vector<Event> Taps(std::initializer_list<int> codes) {
    std::vector<Event> out;
    for (int code : codes)
        for (int value : {1, 0}) {
            out.push_back(Key(code, value));
            out.push_back(Syn());
        }
    return out;
}

class UInputDouble : public ::testing::Test {
protected:
    void SetUp() override {
        // The program names the keyboard it makes.
        SetProgramName("Tolvan");
        unsetenv("DISPLAY");
        setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
        tolvantest::WriteFile(dir / "system.ini", "[keyboard]\nLayout=us\n");
        tolvantest::WriteFile(device, "");
        setenv("UINPUT_DOUBLE_PATH", device.c_str(), 1);
        setenv("UINPUT_DOUBLE_LOG", log.c_str(), 1);
        w16test::RecordMessageBoxes(&boxes);
    }
    void TearDown() override { w16test::RecordMessageBoxes(nullptr); }

    Record Recorded() { return Record(std::filesystem::exists(log) ? tolvantest::ReadFile(log) : ""); }

    // Offers the event until the output takes it, as the playback engine does.
    void DeliverWhenReady(w16::KeyOutput& out, UINT message, BYTE vk) {
        EVENTMSG ev{message, vk, 0, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!out.Deliver(ev)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the output never took the key";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // A reader at link that sends the lines of scans, 0.3 s apart; its
    // process, or -1.
    pid_t StartReader(const std::string& scans, const std::string& link) {
        tolvantest::WriteFile(dir / "scans.txt", scans);
        std::vector<std::string> readerArgs = {bin + "/tolvan-vserial", "--link", link, "--file", dir / "scans.txt",
                                               "--interval", "0.3", "--linger", "30"};
        std::vector<char*> argv;
        for (auto& a : readerArgs) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t reader = -1;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&reader, argv[0], &fa, nullptr, argv.data(), environ) != 0) reader = -1;
        posix_spawn_file_actions_destroy(&fa);
        for (int i = 0; i < 100 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return reader;
    }

    const std::string bin = std::string(TOLVAN_BINARY_DIR) + "/bin";
    tolvantest::TempDir dir;
    std::string device = dir / "uinput";
    std::string log = dir / "uinput.log";
    std::vector<std::string> boxes;
};

TEST_F(UInputDouble, TheKeyboardIsSetUpOnceWithItsKeysAndName) {
    auto out = w16::MakeUInputOutput();
    ASSERT_NE(out, nullptr) << (boxes.empty() ? "" : boxes[0]);
    Record r = Recorded();
    std::vector<std::string> expected = {"open /dev/uinput", "evbit 1", "evbit 0", "setup Tolvan 6 1", "create"};
    EXPECT_EQ(r.lines, expected);
    // What a scan and the mapping keys need: letters, digits, shift, the
    // editing keys of the macro.
    for (int code : {KEY_A, KEY_Z, KEY_0, KEY_9, KEY_LEFTSHIFT, KEY_ENTER, KEY_TAB, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
                     KEY_HOME, KEY_END, KEY_SPACE, KEY_MINUS})
        EXPECT_TRUE(r.HasKeybit(code)) << "no key bit " << code;
    EXPECT_TRUE(r.events.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UInputDouble, KeysWaitForTheSettleTimeThenGoOutAsKeyAndSyncPairs) {
    auto out = w16::MakeUInputOutput();
    ASSERT_NE(out, nullptr);
    // Refused, not lost: the engine offers it again.
    EXPECT_FALSE(out->Deliver(EVENTMSG{WM_KEYDOWN, 0x41, 0, 0}));
    EXPECT_TRUE(Recorded().events.empty());

    DeliverWhenReady(*out, WM_KEYDOWN, 0x10);  // Shift
    DeliverWhenReady(*out, WM_KEYDOWN, 0x41);  // A
    DeliverWhenReady(*out, WM_KEYUP, 0x41);
    DeliverWhenReady(*out, WM_KEYUP, 0x10);
    DeliverWhenReady(*out, WM_KEYDOWN, 0x0D);  // Return
    DeliverWhenReady(*out, WM_KEYUP, 0x0D);
    Record r = Recorded();
    std::vector<Event> expected = {Key(KEY_LEFTSHIFT, 1), Syn(), Key(KEY_A, 1), Syn(), Key(KEY_A, 0),     Syn(),
                                   Key(KEY_LEFTSHIFT, 0), Syn(), Key(KEY_ENTER, 1), Syn(), Key(KEY_ENTER, 0), Syn()};
    EXPECT_EQ(r.events, expected);
    ASSERT_FALSE(r.events.empty());
    EXPECT_GE(r.events.front().ms, 1000) << "the first key came before the desktop could know the keyboard";
    EXPECT_EQ(r.Count("create"), 1);
}

// On "de": AltGr is the right Alt key; a character the layout types only as
// dead key + key goes out as that sequence, whole, when its code goes down.
TEST_F(UInputDouble, AltGrIsTheRightAltKeyAndDeadKeySequencesGoOutWhole) {
    tolvantest::WriteFile(dir / "system.ini", "[keyboard]\nLayout=de\n");
    w16::ResetLayout();
    auto out = w16::MakeUInputOutput();
    ASSERT_NE(out, nullptr) << (boxes.empty() ? "" : boxes[0]);
    EXPECT_TRUE(Recorded().HasKeybit(KEY_RIGHTALT));
    UINT at = VkKeyScan('@');
    UINT eAcute = VkKeyScan(0xFFE9);
    UINT caret = VkKeyScan('^');
    ASSERT_EQ(at >> 8, 6u);
    ASSERT_EQ(eAcute >> 8, 0u);
    DeliverWhenReady(*out, WM_KEYDOWN, 0xA5);
    DeliverWhenReady(*out, WM_KEYDOWN, static_cast<BYTE>(at));
    DeliverWhenReady(*out, WM_KEYUP, static_cast<BYTE>(at));
    DeliverWhenReady(*out, WM_KEYUP, 0xA5);
    for (UINT scan : {eAcute, caret}) {
        DeliverWhenReady(*out, WM_KEYDOWN, static_cast<BYTE>(scan));
        DeliverWhenReady(*out, WM_KEYUP, static_cast<BYTE>(scan));
    }
    std::vector<Event> expected = {
        Key(KEY_RIGHTALT, 1), Syn(), Key(KEY_Q, 1), Syn(), Key(KEY_Q, 0), Syn(), Key(KEY_RIGHTALT, 0), Syn(),
        // dead acute (the key right of sharp s), then e
        Key(KEY_EQUAL, 1), Syn(), Key(KEY_EQUAL, 0), Syn(), Key(KEY_E, 1), Syn(), Key(KEY_E, 0), Syn(),
        // dead circumflex (left of 1), then the space bar
        Key(KEY_GRAVE, 1), Syn(), Key(KEY_GRAVE, 0), Syn(), Key(KEY_SPACE, 1), Syn(), Key(KEY_SPACE, 0), Syn(),
    };
    EXPECT_EQ(Recorded().events, expected);
    out.reset();
    w16::ResetLayout();
}

// Under a compositor of the test's own with the layouts given, no Layout=
// in the profile.
class UInputUnderWayland : public UInputDouble {
protected:
    void Under(const char* layouts) {
        compositor_ = std::make_unique<tolvantest::FakeCompositor>(dir.path(), tolvantest::KeymapText(layouts));
        setenv("WAYLAND_DISPLAY", compositor_->Socket(), 1);
        tolvantest::WriteFile(dir / "system.ini", "[keyboard]\n");
        w16::ResetLayout();
    }
    void TearDown() override {
        w16::SetKeyOutput(nullptr);
        unsetenv("WAYLAND_DISPLAY");
        w16::ResetLayout();
        UInputDouble::TearDown();
    }
    // Switches the compositor to its layout group and waits until the
    // message loop's keymap check has seen ch become typable or not.
    void SwitchTo(uint32_t group, BYTE ch, bool typable) {
        compositor_->SwitchTo(group);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((VkKeyScan(ch) != 0xFFFFu) != typable && std::chrono::steady_clock::now() < until) {
            w16::PollKeymap();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(VkKeyScan(ch) != 0xFFFFu, typable) << "the switch to layout " << group << " was not followed";
    }
    std::unique_ptr<tolvantest::FakeCompositor> compositor_;
};

// Under Wayland without a Layout= the keys are looked up on the keymap the
// compositor gives its seat: on "de" 'z' is the key where "us" has y, and
// ä has a key; and a layout the compositor switches to is followed.
TEST_F(UInputUnderWayland, TheCompositorsKeymapIsUsedWithoutALayoutSetting) {
    Under("de,us");
    w16::SetKeyOutput(w16::MakeUInputOutput());
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    EXPECT_NE(VkKeyScan(0xE4), 0xFFFFu);
    DeliverWhenReady(out, WM_KEYDOWN, 'Z');
    DeliverWhenReady(out, WM_KEYUP, 'Z');
    EXPECT_EQ(Recorded().events, Taps({KEY_Y}));

    SwitchTo(1, 0xE4, false);
    DeliverWhenReady(out, WM_KEYDOWN, 'Z');
    DeliverWhenReady(out, WM_KEYUP, 'Z');
    EXPECT_EQ(Recorded().events, Taps({KEY_Y, KEY_Z}));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// A scan built on one layout and typed after the desktop switched to
// another comes out as the characters it was built for: ';' built on us
// (its own key) goes out as de types it, Shift and comma; 'y' keeps its
// letter, on de's key for it.
TEST_F(UInputUnderWayland, AScanBuiltBeforeALayoutSwitchIsTypedAsItsCharacters) {
    Under("us,de");
    w16::SetKeyOutput(w16::MakeUInputOutput());
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    UINT semicolon = VkKeyScan(';'), y = VkKeyScan('y');
    ASSERT_EQ(semicolon, 0x00BAu);
    SwitchTo(1, 0xE4, true);
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    for (UINT scan : {semicolon, y}) {
        DeliverWhenReady(out, WM_KEYDOWN, static_cast<BYTE>(scan));
        DeliverWhenReady(out, WM_KEYUP, static_cast<BYTE>(scan));
    }
    std::vector<Event> expected = {Key(KEY_LEFTSHIFT, 1), Syn(), Key(KEY_COMMA, 1), Syn(), Key(KEY_COMMA, 0), Syn(),
                                   Key(KEY_LEFTSHIFT, 0), Syn(), Key(KEY_Z, 1),       Syn(), Key(KEY_Z, 0),     Syn()};
    EXPECT_EQ(Recorded().events, expected);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

TEST_F(UInputDouble, KeysStillHeldAreReleasedWhenTheOutputGoesAway) {
    auto out = w16::MakeUInputOutput();
    ASSERT_NE(out, nullptr);
    DeliverWhenReady(*out, WM_KEYDOWN, 0x10);
    DeliverWhenReady(*out, WM_KEYDOWN, 0x31);
    out.reset();
    Record r = Recorded();
    ASSERT_EQ(r.events.size(), 8u);
    std::vector<Event> released(r.events.begin() + 4, r.events.end());
    // Both, each with its report, before the device goes; the order
    // between the two does not matter to a reader.
    std::vector<Event> a = {Key(KEY_LEFTSHIFT, 0), Syn(), Key(KEY_1, 0), Syn()};
    std::vector<Event> b = {Key(KEY_1, 0), Syn(), Key(KEY_LEFTSHIFT, 0), Syn()};
    EXPECT_TRUE(released == a || released == b) << ::testing::PrintToString(released);
    std::vector<std::string> tail(r.lines.end() - 2, r.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"destroy", "close"}));
}

TEST_F(UInputDouble, AMissingDeviceIsExplained) {
    std::remove(device.c_str());
    EXPECT_EQ(w16::MakeUInputOutput(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    for (const char* part : {"Keyboard Output|/dev/uinput does not exist", "modprobe uinput", "Output=xtest"})
        EXPECT_NE(boxes[0].find(part), std::string::npos) << "no \"" << part << "\" in " << boxes[0];
    EXPECT_EQ(Recorded().Count("create"), 0);
}

// Root passes every permission check; the rule for ordinary users is seen
// by running this test again as one.
TEST_F(UInputDouble, ADeviceWithoutWriteAccessIsExplained) {
    if (geteuid() == 0) {
        tolvantest::PassesAsNobody();
        return;
    }
    chmod(device.c_str(), 0444);
    EXPECT_EQ(w16::MakeUInputOutput(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    for (const char* part : {"Keyboard Output|You may not write to /dev/uinput", "KERNEL==\"uinput\", GROUP=\"uinput\"",
                             "usermod -aG uinput", "Output=xtest"})
        EXPECT_NE(boxes[0].find(part), std::string::npos) << "no \"" << part << "\" in " << boxes[0];
}

// The whole program, typing bursts from a reader through the stand-in:
// one keyboard for the run, released and removed when it is asked to end.
TEST_F(UInputDouble, TheProgramMakesOneKeyboardForAllItsBurstsAndRemovesItAtTheEnd) {
    std::string link = dir / "com1";
    pid_t reader = StartReader("12\n34\n", link);
    ASSERT_GT(reader, 0);
    tolvantest::WriteFile(dir / "system.ini", "[ports]\nCOM1:=" + link + "\n[keyboard]\nOutput=uinput\nLayout=us\n[display]\nMode=headless\n");

    const char* asan = std::getenv("ASAN_OPTIONS");
    auto r = tolvantest::RunProgram(
        {bin + "/tolvan"},
        {"LD_PRELOAD=" UINPUT_DOUBLE, std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
         "TOLVAN_SETTINGS_DIR=" + dir / "settings", "HOME=" + dir / "home"},
        30000, 6000);
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;

    Record rec = Recorded();
    EXPECT_EQ(rec.Count("create"), 1);
    EXPECT_EQ(rec.Count("setup Tolvan 6 1"), 1);
    ASSERT_GE(rec.lines.size(), 2u);
    std::vector<std::string> tail(rec.lines.end() - 2, rec.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"destroy", "close"}));
    EXPECT_EQ(rec.events, Taps({KEY_1, KEY_2, KEY_ENTER, KEY_3, KEY_4, KEY_ENTER})) << r.err;
    if (!rec.events.empty()) {
        EXPECT_GE(rec.events.front().ms, 1000);
    }
}

// Killed outright with a key down (the pace holds each key a while), the
// program leaves no process behind that holds the device open: the kernel
// removes a uinput keyboard, and releases its keys, when the last
// descriptor of it closes.
TEST_F(UInputDouble, AProgramKilledWithAKeyDownLeavesTheDeviceToGo) {
    std::string link = dir / "com1";
    pid_t reader = StartReader("1234567890\n", link);
    ASSERT_GT(reader, 0);
    tolvantest::WriteFile(dir / "system.ini", "[ports]\nCOM1:=" + link +
                                                  "\n[keyboard]\nOutput=uinput\nLayout=us\nPace=300\n[display]\nMode=headless\n");
    // The environment's own ASAN_OPTIONS would hide the one given here, and
    // the sanitizer would refuse to start behind the preloaded stand-in.
    const char* asan = std::getenv("ASAN_OPTIONS");
    pid_t tolvan = tolvantest::StartProgram(
        {bin + "/tolvan"},
        {"LD_PRELOAD=" UINPUT_DOUBLE, std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
         "TOLVAN_SETTINGS_DIR=" + dir / "settings", "HOME=" + dir / "home"},
        dir / "tolvan.out");
    ASSERT_GT(tolvan, 0);
    // Until the first key is down.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (Recorded().events.empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(tolvan, SIGKILL);
    waitpid(tolvan, nullptr, 0);
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    Record rec = Recorded();
    ASSERT_FALSE(rec.events.empty()) << "nothing was typed: " << tolvantest::ReadFile(dir / "tolvan.out");
    ASSERT_EQ(rec.events.back(), Syn());
    EXPECT_EQ(rec.events[rec.events.size() - 2].value, 1) << "no key was down when the program was killed";
    // No process of any kind still holds the device.
    std::string held;
    for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", ec)) {
            std::error_code lec;
            if (std::filesystem::read_symlink(fd.path(), lec) == device) held += " " + fd.path().string();
        }
    }
    EXPECT_EQ(held, "") << "the device is still open";
}

// Without the device the start says what is missing and what becomes of
// the scans, before any scan; the scans then wait, and go out in order once
// the device is there.
TEST_F(UInputDouble, WithoutTheDeviceTheStartSaysSoAndScansWaitUntilItIsThere) {
    const std::string bin = std::string(TOLVAN_BINARY_DIR) + "/bin";
    std::filesystem::remove(device);
    tolvantest::WriteFile(dir / "scans.txt", "12\n34\n");
    std::string link = dir / "com1";
    std::vector<std::string> readerArgs = {bin + "/tolvan-vserial", "--link", link, "--file", dir / "scans.txt",
                                           "--interval", "0.3", "--linger", "30"};
    std::vector<char*> argv;
    for (auto& a : readerArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t reader;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&reader, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 100 && !std::filesystem::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tolvantest::WriteFile(dir / "system.ini", "[ports]\nCOM1:=" + link + "\n[keyboard]\nLayout=us\n[display]\nMode=headless\n");
    // The module is loaded while the scans wait.
    std::thread load([this] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        tolvantest::WriteFile(device, "");
    });

    const char* asan = std::getenv("ASAN_OPTIONS");
    auto r = tolvantest::RunProgram(
        {bin + "/tolvan"},
        {"LD_PRELOAD=" UINPUT_DOUBLE, std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
         "TOLVAN_SETTINGS_DIR=" + dir / "settings", "HOME=" + dir / "home", "WAYLAND_DISPLAY"},
        30000, 9000);
    load.join();
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;

    size_t box = r.err.find("/dev/uinput does not exist");
    ASSERT_NE(box, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sudo modprobe uinput", box), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Scans wait until keys can go out", box), std::string::npos) << r.err;
    // Said once, at the start: not again when the scans come.
    EXPECT_EQ(r.err.find("/dev/uinput does not exist", box + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("keys.log"), std::string::npos) << r.err;

    Record rec = Recorded();
    EXPECT_EQ(rec.Count("create"), 1);
    EXPECT_EQ(rec.events, Taps({KEY_1, KEY_2, KEY_ENTER, KEY_3, KEY_4, KEY_ENTER})) << r.err;
}

}  // namespace
