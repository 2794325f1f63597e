// Typing through XTEST into a window of our own on a private Xvfb, with the
// layout set the way a desktop sets it (setxkbmap).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "keys.h"
#include "w16/kernel.h"
#include "w16/keyboard.h"
#include "w16/testing.h"
#include "xserver.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
#undef None
#undef Bool
#undef Status

namespace {

using tolvantest::OnPath;

int RunProgram(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Offered again while the output cannot take it yet (clients catching up
// with a new keymap), as the playback offers it.
bool OfferUntilTaken(w16::KeyOutput& out, const EVENTMSG& ev) {
    for (int i = 0; i < 200; ++i) {
        if (out.Deliver(ev)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class XTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        ASSERT_TRUE(OnPath("setxkbmap")) << "setxkbmap is missing (Debian package x11-xkb-utils)";
        // No reset: else the server forgets the layout set below as soon as
        // setxkbmap, its only client, disconnects.
        server_ = tolvantest::StartXvfb("320x240x24", true, &display_);
        ASSERT_NE(server_, 0) << "Xvfb did not start";
        setenv("DISPLAY", display_.c_str(), 1);
        SetLayout("de");
        w16::ResetLayout();
        OpenWindow();
    }

    void TearDown() override {
        out_.reset();
        w16::ResetLayout();
        if (xlib_) XCloseDisplay(xlib_);
        if (dpy_) XCloseDisplay(dpy_);
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    void SetLayout(const char* layout) {
        ASSERT_EQ(RunProgram({"setxkbmap", "-display", display_, layout}), 0) << "setxkbmap " << layout;
    }

    // A window with the keyboard focus, as the application being typed into.
    void OpenWindow() {
        dpy_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(dpy_, nullptr);
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(dpy_, win_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(dpy_, win_);
        XEvent ev;
        do XNextEvent(dpy_, &ev);
        while (ev.type != MapNotify);
        XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
    }

    // Types text as the program does: VkKeyScan, Shift and AltGr around
    // the keys that need them.
    bool DeliverAsThePlaybackDoes(const EVENTMSG& ev) { return OfferUntilTaken(*out_, ev); }

    void Type(const std::string& text) {
        if (!out_) out_ = w16::MakeXTestOutput();
        ASSERT_NE(out_, nullptr);
        for (unsigned char c : text) {
            UINT scan = VkKeyScan(static_cast<UINT>(static_cast<int16_t>(static_cast<signed char>(c))));
            ASSERT_NE(scan, 0xFFFFu) << "character " << int(c);
            for (const EVENTMSG& ev : keytest::EventsFor(scan)) ASSERT_TRUE(DeliverAsThePlaybackDoes(ev));
        }
        out_->Flush();
        // One scan: the playback ends with it.
        out_->PlaybackEnded();
    }

    // What the window received, as Latin-1 (which is Windows-1252 for every
    // character a test types here; others come back as '?'), read as
    // toolkits read keys: with the server's keymap of the moment, fetched
    // afresh, at the modifiers and locks each event carries.
    std::string Received(size_t expected) {
        xcb_connection_t* xcb = XGetXCBConnection(dpy_);
        xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        EXPECT_TRUE(xkb_x11_setup_xkb_extension(xcb, 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                                nullptr, nullptr));
        xkb_keymap* km = xkb_x11_keymap_new_from_device(ctx, xcb, xkb_x11_get_core_keyboard_device_id(xcb),
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
        xkb_state* st = km ? xkb_state_new(km) : nullptr;
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (st && got.size() < expected && std::chrono::steady_clock::now() < until) {
            if (XPending(dpy_) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type != KeyPress) continue;
            // The core state: modifiers held, latched and locked in one mask,
            // the group in bits 13 and 14.
            xkb_state_update_mask(st, ev.xkey.state & 0xFF, 0, 0, 0, 0, (ev.xkey.state >> 13) & 3);
            char32_t c = xkb_state_key_get_utf32(st, ev.xkey.keycode);
            if (c != 0) got += static_cast<char>(c < 0x100 ? c : '?');
        }
        if (st) xkb_state_unref(st);
        if (km) xkb_keymap_unref(km);
        xkb_context_unref(ctx);
        return got;
    }

    // A second client that watches the window's keys the way xterm reads
    // them: Xlib's own lookup, whose copy of the keymap, made at the first
    // lookup, lives as long as the connection and follows only what the
    // server reports changed.
    void WatchLikeXterm() {
        xlib_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(xlib_, nullptr);
        XSelectInput(xlib_, win_, KeyPressMask);
        XKeyEvent first{};
        first.type = KeyPress;
        first.display = xlib_;
        first.keycode = 38;
        char buf[8];
        KeySym sym = 0;
        XLookupString(&first, buf, sizeof buf, &sym, nullptr);
        XSync(xlib_, False);
    }

    // What xterm does at once when the desktop changes the keymap, before
    // we have caught up: it reads the new keymap.
    void FollowLikeXterm() {
        XSync(xlib_, False);
        while (XPending(xlib_) > 0) {
            XEvent ev;
            XNextEvent(xlib_, &ev);
            if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
        }
    }

    // Key presses as Xlib looks them up when the application gets to them,
    // each given to take(sym, bytes of its text), until take has counted
    // expected of them or five seconds have gone by.
    template <typename Take>
    void ReadByXlib(size_t expected, Take take) {
        size_t counted = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (counted < expected && std::chrono::steady_clock::now() < until) {
            if (XPending(xlib_) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent ev;
            XNextEvent(xlib_, &ev);
            // As every Xt client does.
            if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.type != KeyPress) continue;
            char buf[8];
            KeySym sym = 0;
            int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
            if (take(sym, n)) ++counted;
        }
    }

    std::string ReceivedByXlib(size_t expected) {
        std::string got;
        ReadByXlib(expected, [&got](KeySym sym, int n) {
            if (n <= 0) return false;
            // Latin-1 keysyms are their characters; the rest shows as '?'.
            got += sym >= 0x20 && sym <= 0xFF ? static_cast<char>(sym) : '?';
            return true;
        });
        return got;
    }

    // Waits until the output has read the keymap the server has now (the
    // change comes as an event): the key the keymap has for ch.
    void AwaitKeymap(char ch, UINT scan) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto now = [ch] { return w16::CurrentLayout().Scan(static_cast<unsigned char>(ch)); };
        while (now() != scan && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(now(), scan);
        // Our own bindings come back as events too.
        for (int i = 0; i < 10; ++i) {
            w16::PollKeymap();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    // The real modifiers each virtual modifier stands for.
    std::vector<unsigned> VirtualMods() {
        std::vector<unsigned> out;
        XkbDescPtr xkb = XkbGetMap(dpy_, XkbVirtualModsMask, XkbUseCoreKbd);
        if (!xkb || !xkb->server) return out;
        out.assign(xkb->server->vmods, xkb->server->vmods + XkbNumVirtualMods);
        XkbFreeKeyboard(xkb, 0, True);
        return out;
    }

    // The core keyboard's locked modifiers, as the server has them now.
    unsigned Locked() {
        XkbStateRec st{};
        EXPECT_EQ(XkbGetState(dpy_, XkbUseCoreKbd, &st), Success);
        return st.locked_mods;
    }

    // Locks modifiers as the desktop does when the user presses a lock key.
    void Lock(unsigned mods) {
        XkbLockModifiers(dpy_, XkbUseCoreKbd, 0xFF, mods);
        XSync(dpy_, False);
    }

    pid_t server_ = -1;
    std::string display_;
    Display* dpy_ = nullptr;
    Display* xlib_ = nullptr;
    Window win_ = 0;
    std::unique_ptr<w16::KeyOutput> out_;
};

TEST_F(XTest, EveryCharacterTheLayoutTypesArrives) {
    std::string text = "\t\r\b\x1b";
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        UINT scan = VkKeyScan(static_cast<UINT>(ch));
        // Latin-1 only: that is what the window reads back.
        if (scan != 0xFFFF && (ch < 0x80 || ch >= 0xA0)) text += static_cast<char>(ch);
    }
    // What "de" has and "us" has not, the swapped letters, and characters
    // of the AltGr levels.
    for (char must : std::string("zyZY<>\xE4\xF6\xFC\xC4\xD6\xDC\xDF\xA7\xB0@\\{[]}|~\xB5\xBF"))
        EXPECT_NE(text.find(must), std::string::npos) << int(static_cast<unsigned char>(must));
    Type(text);
    EXPECT_EQ(Received(text.size()), text);
}

TEST_F(XTest, LayoutChangeOnTheServerIsFollowed) {
    Type("zy-");
    EXPECT_EQ(Received(3), "zy-");
    EXPECT_EQ(VkKeyScan('-'), 0x00BF);
    SetLayout("us");
    // The change comes as an event; give it the moment it takes to arrive.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (VkKeyScan('-') != 0x00BD && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(VkKeyScan('-'), 0x00BD);
    Type("zy-;[");
    EXPECT_EQ(Received(5), "zy-;[");
}

// With Caps Lock (or Num Lock) on, the server applies the lock to every key
// we send; what arrives must still be the text, and the user's locks must
// be as they were.  Sharp s on "de" is a key Caps Lock changes at both
// levels; the others only need Shift the other way round.
TEST_F(XTest, LocksOnTheServerDoNotChangeWhatIsTyped) {
    const std::string text = "aB1 zYq! <>#' \xE4\xD6\xFC\xDF?\xB0x";
    const unsigned numLock = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
    ASSERT_NE(numLock, 0u);
    struct Case {
        const char* layout;
        unsigned locked;
    };
    for (const Case& c : {Case{"de", LockMask}, Case{"de", LockMask | numLock}, Case{"us", LockMask},
                          Case{"de", numLock}}) {
        SCOPED_TRACE(std::string(c.layout) + " locked " + std::to_string(c.locked));
        out_.reset();
        SetLayout(c.layout);
        w16::ResetLayout();
        Lock(c.locked);
        ASSERT_EQ(Locked(), c.locked);
        std::string typed = c.layout == std::string("de") ? text : "aB1 zYq! <>#' ?x";
        Type(typed);
        EXPECT_EQ(Received(typed.size()), typed);
        EXPECT_EQ(Locked(), c.locked);
    }
    Lock(0);
}

// The user turns Caps Lock on and off between bursts, with the key itself.
TEST_F(XTest, ACapsLockPressedBetweenBurstsIsFollowed) {
    const unsigned caps = XKeysymToKeycode(dpy_, XK_Caps_Lock);
    ASSERT_NE(caps, 0u);
    Type("aB");
    EXPECT_EQ(Received(2), "aB");
    for (unsigned expected : {unsigned(LockMask), 0u}) {
        // The key itself, through XTEST as if from the user's keyboard: the
        // output hears of the new lock only by the server's event.
        auto kb = w16::MakeXTestOutput();
        ASSERT_NE(kb, nullptr);
        ASSERT_TRUE(kb->Deliver(EVENTMSG{WM_KEYDOWN, 0x14, 0, 0}));
        ASSERT_TRUE(kb->Deliver(EVENTMSG{WM_KEYUP, 0x14, 0, 0}));
        kb->Flush();
        kb.reset();
        // Another connection's requests: the server takes them in its own time.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Locked() != expected && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(Locked(), expected);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Type("cD3");
        EXPECT_EQ(Received(3), "cD3");
    }
}

// The server's keymap as text, for comparing before and after.
std::string KeymapDump(const std::string& display) {
    std::string path = std::string(::testing::TempDir()) + "/keymap-" + std::to_string(getpid()) + ".xkb";
    EXPECT_EQ(RunProgram({"xkbcomp", "-xkb", display, path}), 0);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(path.c_str());
    return ss.str();
}

// What a layout lacks is given keys of its own when the keymap is read:
// every Windows-1252 character from 0xA0 on arrives on "de", "fr",
// "us(intl)" and "us", which has none of them and more than four levels of
// the keycodes without symbols can hold.  The keymap is as it was once we
// are done.
TEST_F(XTest, CharactersTheLayoutLacksGetKeysOfTheirOwnWhichAreTakenBackAtTheEnd) {
    for (const char* layout : {"de", "us", "fr", "us(intl)"}) {
        SCOPED_TRACE(layout);
        out_.reset();
        w16::ResetLayout();
        SetLayout(layout);
        std::string before = KeymapDump(display_);
        std::vector<unsigned> vmodsBefore = VirtualMods();
        std::string text;
        for (int ch = 0x20; ch <= 0xFF; ++ch) {
            if (ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) continue;
            text += static_cast<char>(ch);
        }
        // Their keys are no key of any board: codes the old system left
        // unassigned.
        for (unsigned char c : text) {
            UINT scan = VkKeyScan(c);
            ASSERT_NE(scan, 0xFFFFu) << "character " << int(c);
            UINT vk = scan & 0xFF;
            uint32_t kc = w16::CurrentLayout().KeycodeForVk(static_cast<BYTE>(vk));
            const char* name = xkb_keymap_key_get_name(w16::CurrentLayout().Keymap(), kc);
            // A code that stands for strokes (level five held) is no key.
            bool strokes = kc == 0;
            if (!strokes && (!name || name[0] != 'I')) continue;
            bool unassigned = (vk >= 0x88 && vk <= 0x8F) || (vk >= 0x97 && vk <= 0x9F) || (vk >= 0xC3 && vk <= 0xDA) ||
                              (vk >= 0x3A && vk <= 0x40) || vk == 0xE8 || vk == 0x07 || vk == 0x0A || vk == 0x0B ||
                              vk == 0x0E || vk == 0x0F || (vk >= 0x16 && vk <= 0x1A) || (vk >= 0x1C && vk <= 0x1F) ||
                              vk == 0x5E || vk == 0xB8 || vk == 0xB9 || vk == 0xE0 || (vk >= 0x92 && vk <= 0x96) ||
                              vk == 0x01 || vk == 0x02 || (vk >= 0x04 && vk <= 0x06);
            // The layout's own keys outside the 105 (a keypad parenthesis)
            // keep the spare codes of real keys.
            if (c >= 0xC0 || strokes) {
                EXPECT_TRUE(unassigned) << "character " << int(c) << " has code " << vk;
            }
        }
        Type(text);
        EXPECT_EQ(Received(text.size()), text);
        out_.reset();
        w16::ResetLayout();
        EXPECT_EQ(KeymapDump(display_), before);
        // What the virtual modifiers stand for is not in the dump.
        EXPECT_EQ(VirtualMods(), vmodsBefore);
    }
}

// The keys the server has down, as every client sees them.
std::vector<unsigned> KeysDown(Display* dpy) {
    char keys[32];
    XQueryKeymap(dpy, keys);
    std::vector<unsigned> out;
    for (unsigned kc = 8; kc < 256; ++kc)
        if (keys[kc / 8] & (1 << (kc % 8))) out.push_back(kc);
    return out;
}

// Waits up to ms for the keys down to be want; returns what they were last.
std::vector<unsigned> KeysDownBecome(Display* dpy, const std::vector<unsigned>& want, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<unsigned> now = KeysDown(dpy);
    while (now != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = KeysDown(dpy);
    }
    return now;
}

// Our watchers still running (children of this process, or of parent, not
// yet ended).
std::vector<pid_t> Watchers(pid_t parent = getpid()) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(tolvan-key-rele") == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        std::istringstream(line.substr(close + 1)) >> state >> ppid;
        if (ppid == parent && state != 'Z') out.push_back(pid);
    }
    if (d) closedir(d);
    return out;
}

// A character is written whole: its Shift does not reach the server while
// the key it shifts is still to come (killed or stopped there, we would
// leave it down, or repeating).
TEST_F(XTest, AKeyGoesOutOnlyWithTheRestOfItsCharacter) {
    out_ = w16::MakeXTestOutput();
    ASSERT_NE(out_, nullptr);
    ASSERT_TRUE(DeliverAsThePlaybackDoes(EVENTMSG{WM_KEYDOWN, VK_SHIFT, 0, 0}));
    out_->Flush();
    // Given the time it takes the server to carry out what was written.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(KeysDown(dpy_), std::vector<unsigned>{});
    for (const EVENTMSG& ev : {EVENTMSG{WM_KEYDOWN, 'A', 0, 0}, EVENTMSG{WM_KEYUP, 'A', 0, 0},
                               EVENTMSG{WM_KEYUP, VK_SHIFT, 0, 0}})
        ASSERT_TRUE(DeliverAsThePlaybackDoes(ev));
    out_->Flush();
    EXPECT_EQ(Received(1), "A");
    EXPECT_EQ(KeysDownBecome(dpy_, {}, 1000), std::vector<unsigned>{});
}

// Another Tolvan on the display: a child process that gets ready (true
// when it could), says so, and then idles until it is killed.
class OtherTolvan {
public:
    OtherTolvan(const std::function<bool()>& ready, const std::function<void()>& idle) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Not to outlive a test that is itself killed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            bool ok = ready();
            if (write(fds[1], ok ? "y" : "n", 1) != 1) _exit(1);
            for (;;) idle();
        }
        close(fds[1]);
        char answer = 0;
        ready_ = pid_ > 0 && read(fds[0], &answer, 1) == 1 && answer == 'y';
        close(fds[0]);
    }
    ~OtherTolvan() { Kill(); }
    OtherTolvan(const OtherTolvan&) = delete;
    OtherTolvan& operator=(const OtherTolvan&) = delete;

    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Shift and AltGr down in the middle of a character, as a playback stopped
// there leaves them: flushed twice, the character begun is taken for one
// that stopped there and goes out as far as it got.
void HoldShiftAndAltGr(w16::KeyOutput& out) {
    out.Deliver(EVENTMSG{WM_KEYDOWN, VK_SHIFT, 0, 0});
    out.Deliver(EVENTMSG{WM_KEYDOWN, VK_RMENU, 0, 0});
    out.Flush();
    out.Flush();
}

// Killed with keys down (a playback stopped in the middle of a character
// leaves them so), we leave nothing down: the watcher releases what we
// pressed, and only that, not a key another program holds.
TEST_F(XTest, KeysDownWhenTheProgramIsKilledAreReleasedAndNoOthers) {
    const unsigned shift = w16::CurrentLayout().KeycodeForVk(VK_SHIFT);
    const unsigned altGr = w16::CurrentLayout().KeycodeForVk(VK_RMENU);
    const unsigned other = XKeysymToKeycode(dpy_, XK_x);
    ASSERT_TRUE(shift && altGr && other);
    // The child's keyboard connection must be its own, to go with it.
    w16::ResetLayout();
    std::unique_ptr<w16::KeyOutput> theirs;
    OtherTolvan child(
        [&theirs] {
            theirs = w16::MakeXTestOutput();
            if (theirs) HoldShiftAndAltGr(*theirs);
            return theirs != nullptr;
        },
        [] { pause(); });
    ASSERT_TRUE(child.Ready());
    std::vector<unsigned> both = {shift, altGr};
    std::sort(both.begin(), both.end());
    ASSERT_EQ(KeysDownBecome(dpy_, both, 2000), both) << "the child's keys never went down";
    // Another program's key, on the same XTEST keyboard.
    XTestFakeKeyEvent(dpy_, other, True, CurrentTime);
    XSync(dpy_, False);
    child.Kill();
    EXPECT_EQ(KeysDownBecome(dpy_, {other}, 2000), std::vector<unsigned>{other});
    XTestFakeKeyEvent(dpy_, other, False, CurrentTime);
    XSync(dpy_, False);
}

// A watcher that died is replaced: keys pressed after its death are still
// released when the program is killed.
TEST_F(XTest, AWatcherThatDiedIsReplaced) {
    const unsigned shift = w16::CurrentLayout().KeycodeForVk(VK_SHIFT);
    const unsigned altGr = w16::CurrentLayout().KeycodeForVk(VK_RMENU);
    ASSERT_TRUE(shift && altGr);
    w16::ResetLayout();
    int go[2], held[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(held), 0);
    std::unique_ptr<w16::KeyOutput> theirs;
    OtherTolvan child(
        [&theirs] {
            theirs = w16::MakeXTestOutput();
            return theirs != nullptr;
        },
        // Once told, the keys go down, and it says so.
        [&theirs, &go, &held] {
            char c;
            if (read(go[0], &c, 1) != 1) _exit(1);
            HoldShiftAndAltGr(*theirs);
            if (write(held[1], "x", 1) != 1) _exit(1);
            pause();
        });
    ASSERT_TRUE(child.Ready());
    std::vector<pid_t> first = Watchers(child.Pid());
    ASSERT_FALSE(first.empty());
    for (pid_t w : first) kill(w, SIGKILL);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Watchers(child.Pid()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Watchers(child.Pid()).empty());
    ASSERT_EQ(write(go[1], "x", 1), 1);
    char c = 0;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    std::vector<unsigned> both = {shift, altGr};
    std::sort(both.begin(), both.end());
    ASSERT_EQ(KeysDownBecome(dpy_, both, 2000), both) << "the child's keys never went down";
    EXPECT_FALSE(Watchers(child.Pid()).empty());
    child.Kill();
    EXPECT_EQ(KeysDownBecome(dpy_, {}, 5000), std::vector<unsigned>{});
    for (int fd : {go[0], go[1], held[0], held[1]}) close(fd);
}

// The watcher goes when the output does, whether keys were typed or not.
TEST_F(XTest, TheWatcherEndsWithTheOutput) {
    ASSERT_EQ(Watchers().size(), 0u);
    Type("aB");
    EXPECT_EQ(Received(2), "aB");
    // The lookups have an output of their own, made from the profile, with
    // its own watcher.
    const size_t n = Watchers().size();
    ASSERT_GE(n, 1u);
    auto waitFor = [](size_t want) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Watchers().size() != want && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Watchers().size();
    };
    out_.reset();
    EXPECT_EQ(waitFor(n - 1), n - 1);
    w16::ResetLayout();
    EXPECT_EQ(waitFor(0), 0u);
    EXPECT_EQ(KeysDown(dpy_), std::vector<unsigned>{});
}

// What an earlier Tolvan left down (killed with its watcher) goes when the
// keyboard is first opened, unless another Tolvan runs, whose keys they
// may be.
TEST_F(XTest, KeysLeftDownAreReleasedAtStartUnlessAnotherTolvanRuns) {
    const unsigned key = XKeysymToKeycode(dpy_, XK_q);
    ASSERT_NE(key, 0u);
    Atom running = XInternAtom(dpy_, "_TOLVAN_BOUND_KEYS_OWNER", False);
    for (bool another : {true, false}) {
        SCOPED_TRACE(another ? "another Tolvan runs" : "alone");
        XSetSelectionOwner(dpy_, running, another ? win_ : 0, CurrentTime);
        XTestFakeKeyEvent(dpy_, key, True, CurrentTime);
        XSync(dpy_, False);
        ASSERT_EQ(KeysDown(dpy_), std::vector<unsigned>{key});
        w16::ResetLayout();
        w16::CurrentLayout();
        std::vector<unsigned> want;
        if (another) want.push_back(key);
        EXPECT_EQ(KeysDownBecome(dpy_, want, 1000), want);
        XTestFakeKeyEvent(dpy_, key, False, CurrentTime);
        XSync(dpy_, False);
    }
}

// The keymap VkKeyScan reads is the one the output in use types with, and
// only the XTEST output touches the X keymap: with a display headless
// still types through XTEST (on the server's "de", whatever the profile
// names), and the log types on the named layout with the server's keymap
// left alone.
TEST_F(XTest, VkKeyScanReadsTheKeymapOfTheOutputInUse) {
    struct Case {
        std::string profile;
        const char* server;
        const char* output;
        UINT minus;  // VkKeyScan('-'): 0xBF on "de", 0xBD on "us"
        bool keymapKept;
    };
    std::string log = std::string(::testing::TempDir()) + "/keys-" + std::to_string(getpid()) + ".log";
    const Case cases[] = {
        {"[display]\nMode=headless\n[keyboard]\nLayout=us\n", "de", "xtest", 0x00BF, false},
        {"[keyboard]\nOutput=log\nLog=" + log + "\nLayout=de\n", "us", "log", 0x00BF, true},
        {"[keyboard]\nOutput=uinput\nLayout=de\n", "us", nullptr, 0x00BF, true},
    };
    std::string ini = std::string(::testing::TempDir()) + "/system-" + std::to_string(getpid()) + ".ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        std::ofstream(ini) << c.profile;
        setenv("TOLVAN_SYSTEM_INI", ini.c_str(), 1);
        SetLayout(c.server);
        w16::ResetLayout();
        std::string before = KeymapDump(display_);
        EXPECT_EQ(VkKeyScan('-'), c.minus);
        // "us" lacks every letter from 0xC0 on: an output on the X keymap
        // binds keys for them.
        EXPECT_NE(VkKeyScan(0xE9), 0xFFFFu);
        if (c.output) {
            char name[64];
            GetKeyOutputName(name, sizeof name);
            EXPECT_EQ(std::string(name).substr(0, std::strlen(c.output)), c.output);
        }
        if (c.keymapKept) {
            EXPECT_TRUE(KeymapDump(display_) == before) << "the X keymap was changed";
        }
        if (std::string(c.output ? c.output : "") == "xtest") {
            char setup[2048];
            GetPlatformSetup(nullptr, setup, sizeof setup);
            EXPECT_NE(std::string(setup).find("key-output=xtest\n"), std::string::npos) << setup;
        }
        w16::ResetLayout();
    }
    unsetenv("TOLVAN_SYSTEM_INI");
    std::remove(ini.c_str());
    std::remove(log.c_str());
}

// Every Windows-1252 character from 0xA0 on, and some ASCII around them.
std::string Latin1Text() {
    std::string text = "a-Z";
    for (int ch = 0xA0; ch <= 0xFF; ++ch) text += static_cast<char>(ch);
    return text;
}

// "us" needs the level-five shift for what it lacks.  A switch to it while
// we run, and the desktop setting it again (as it does on every switch),
// must leave every character arriving as itself: in a client that reads
// the keymap afresh, and in one that keeps Xlib's copy all along.
TEST_F(XTest, WhatTheLayoutLacksArrivesAfterTheLayoutChangesOrIsSetAgain) {
    const std::string text = Latin1Text();
    WatchLikeXterm();
    Type("zy");
    EXPECT_EQ(ReceivedByXlib(2), "zy");
    SetLayout("us");
    FollowLikeXterm();
    AwaitKeymap('-', 0x00BD);
    Type(text);
    EXPECT_EQ(ReceivedByXlib(text.size()), text) << "after de -> us";
    for (int reload = 1; reload <= 2; ++reload) {
        SCOPED_TRACE("reload " + std::to_string(reload));
        SetLayout("us");
        FollowLikeXterm();
        AwaitKeymap('-', 0x00BD);
        Type(text);
        EXPECT_EQ(ReceivedByXlib(text.size()), text);
    }
    // The upper levels of our keys come with Num Lock on: with the user's
    // Num Lock on, the lower ones still come out as themselves, and the
    // user's lock is left as it was.
    const unsigned numLock = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
    Lock(numLock);
    FollowLikeXterm();
    Type(text);
    EXPECT_EQ(ReceivedByXlib(text.size()), text) << "with Num Lock on";
    EXPECT_EQ(Locked(), numLock);
    Lock(0);
}

// The program builds a scan's events when the scan arrives and types them
// later.  A layout change in between, or in the middle of typing, must not
// change what the rest of them type: each key stands for the character it
// was built for.
TEST_F(XTest, EventsBuiltBeforeALayoutChangeTypeTheirCharacters) {
    // What differs most between the two: swapped letters, the keys of
    // punctuation, AltGr characters, what one of them lacks and gets keys
    // of our own for, dead-key sequences.
    const std::string text = "zy-;[]/=@{}\\|~<>#'\xE4\xF6\xFC\xDF\xB0\xA7\xE9\xF1\xEA\xC6\xF8\xAE\xB6\xBE\xA4";
    struct Case {
        const char* from;
        const char* to;
        UINT minus;  // VkKeyScan('-') on to, to know it has been read
    };
    for (const Case& c : {Case{"de", "us", 0x00BD}, Case{"us", "de", 0x00BF}}) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        SetLayout(c.from);
        w16::ResetLayout();
        w16::KeyOutput& out = w16::CurrentKeyOutput();
        ASSERT_STREQ(out.Name(), "xtest");
        std::vector<std::vector<EVENTMSG>> built;
        for (unsigned char ch : text) {
            UINT scan = VkKeyScan(static_cast<UINT>(static_cast<int16_t>(static_cast<signed char>(ch))));
            ASSERT_NE(scan, 0xFFFFu) << "character " << int(ch);
            built.push_back(keytest::EventsFor(scan));
        }
        // Half typed before the change, the rest after it.
        size_t half = built.size() / 2;
        for (size_t i = 0; i < half; ++i)
            for (const EVENTMSG& ev : built[i]) ASSERT_TRUE(OfferUntilTaken(out, ev));
        out.Flush();
        EXPECT_EQ(Received(half), text.substr(0, half));
        SetLayout(c.to);
        AwaitKeymap('-', c.minus);
        for (size_t i = half; i < built.size(); ++i)
            for (const EVENTMSG& ev : built[i]) ASSERT_TRUE(OfferUntilTaken(out, ev));
        out.Flush();
        EXPECT_EQ(Received(text.size() - half), text.substr(half));
    }
}

// Characters made for a hold of the server that lapsed before they went
// out (the program was stopped, or had no CPU for a while), with the layout
// switched meanwhile: they are made again on the keymap of now, and come
// out as themselves.
TEST_F(XTest, WhatWasMadeForAHoldThatLapsedTypesItsCharactersAfterALayoutSwitch) {
    SetLayout("de");
    w16::ResetLayout();
    w16::KeyOutput& out = w16::CurrentKeyOutput();
    ASSERT_STREQ(out.Name(), "xtest");
    std::vector<EVENTMSG> z = keytest::EventsFor(VkKeyScan('z'));
    std::vector<EVENTMSG> a = keytest::EventsFor(VkKeyScan('a'));
    for (const EVENTMSG& ev : z) ASSERT_TRUE(OfferUntilTaken(out, ev));
    // Well past the moment the server lets itself go.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    SetLayout("us");
    for (const EVENTMSG& ev : a) ASSERT_TRUE(OfferUntilTaken(out, ev));
    out.Flush();
    out.PlaybackEnded();
    EXPECT_EQ(Received(2), "za");
}

// With a pace, the key that types a character waits for its own release
// (the server would repeat it while it is down), while Shift or AltGr
// before it go out on their own.  A layout switch in that wait must not
// turn the character into another: a swapped letter, a shifted one, and
// one that needs AltGr before the switch and Shift after it.
TEST_F(XTest, ALayoutSwitchWhileAPacedCharacterWaitsForItsKeyTypesItAsItself) {
    std::string ini = std::string(::testing::TempDir()) + "/paced-" + std::to_string(getpid()) + ".ini";
    std::ofstream(ini) << "[keyboard]\nOutput=xtest\nPace=5\n";
    setenv("TOLVAN_SYSTEM_INI", ini.c_str(), 1);
    for (char ch : {'y', 'Z', '@'}) {
        SCOPED_TRACE(std::string(1, ch));
        SetLayout("de");
        w16::ResetLayout();
        w16::KeyOutput& out = w16::CurrentKeyOutput();
        ASSERT_STREQ(out.Name(), "xtest");
        ASSERT_EQ(w16::KeyPaceMs(), 5);
        bool switched = false;
        // As the playback does at a pace: one event, a flush, the pause.
        for (const EVENTMSG& ev : keytest::EventsFor(VkKeyScan(static_cast<UINT>(ch)))) {
            if (ev.message == WM_KEYUP && !switched) {
                SetLayout("us");
                switched = true;
            }
            ASSERT_TRUE(OfferUntilTaken(out, ev));
            out.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        out.PlaybackEnded();
        EXPECT_EQ(Received(1), std::string(1, ch));
        EXPECT_EQ(KeysDownBecome(dpy_, {}, 1000), std::vector<unsigned>{});
    }
    w16::ResetLayout();
    unsetenv("TOLVAN_SYSTEM_INI");
    std::remove(ini.c_str());
}

// AltGr is not the same key on every layout: the right Alt key on "de",
// the third-level key <LVL3> on "us", where the right Alt key is Alt.  A
// switch just before AltGr goes down, or between it and the key it shifts,
// must not leave the old AltGr key holding the character: it would come
// out as the plain character of its key (or an Alt shortcut).  Also at a
// pace, where AltGr goes out on its own, before the key.
TEST_F(XTest, ALayoutSwitchWhileAltGrIsDownTypesWithTheAltGrOfTheNewLayout) {
    // The characters both layouts type with AltGr (of those the window's
    // reading gives back: Latin-1).
    auto altGrChars = [] {
        std::set<unsigned char> out;
        for (int ch = 0xA0; ch <= 0xFF; ++ch) {
            UINT scan = VkKeyScan(static_cast<UINT>(ch));
            if (scan != 0xFFFF && ShiftStateHasAltGr(static_cast<BYTE>(scan >> 8)))
                out.insert(static_cast<unsigned char>(ch));
        }
        return out;
    };
    SetLayout("us");
    w16::ResetLayout();
    std::set<unsigned char> onUs = altGrChars();
    SetLayout("de");
    w16::ResetLayout();
    std::string both;
    for (unsigned char ch : altGrChars())
        if (onUs.count(ch)) both += static_cast<char>(ch);
    ASSERT_GE(both.size(), 3u);
    both.resize(3);
    std::string ini = std::string(::testing::TempDir()) + "/altgr-" + std::to_string(getpid()) + ".ini";
    for (auto [pace, beforeAltGr] : {std::pair{0, false}, {0, true}, {5, false}, {5, true}}) {
        std::ofstream(ini) << "[keyboard]\nOutput=xtest\nPace=" << pace << "\n";
        setenv("TOLVAN_SYSTEM_INI", ini.c_str(), 1);
        for (unsigned char ch : both) {
            SCOPED_TRACE("pace " + std::to_string(pace) + (beforeAltGr ? ", before" : ", after") +
                         " AltGr, character " + std::to_string(ch));
            SetLayout("de");
            w16::ResetLayout();
            w16::KeyOutput& out = w16::CurrentKeyOutput();
            ASSERT_EQ(w16::KeyPaceMs(), pace);
            std::vector<EVENTMSG> evs = keytest::EventsFor(VkKeyScan(ch));
            for (const EVENTMSG& ev : evs) {
                bool altGr = ev.message == WM_KEYDOWN && ev.paramL == VK_RMENU;
                if (altGr && beforeAltGr) SetLayout("us");
                ASSERT_TRUE(OfferUntilTaken(out, ev));
                if (pace > 0) {
                    out.Flush();
                    std::this_thread::sleep_for(std::chrono::milliseconds(pace));
                }
                if (altGr && !beforeAltGr) SetLayout("us");
            }
            out.Flush();
            out.PlaybackEnded();
            EXPECT_EQ(Received(1), std::string(1, static_cast<char>(ch)));
            EXPECT_EQ(KeysDownBecome(dpy_, {}, 1000), std::vector<unsigned>{});
        }
    }
    w16::ResetLayout();
    unsetenv("TOLVAN_SYSTEM_INI");
    std::remove(ini.c_str());
}

// Keys of our own are keycodes no keyboard model names, as long as they
// hold what the layout lacks: a key a keyboard has (F19, F24, the ABNT2 or
// the Yen key, which "us" leaves without symbols) would type our characters
// when pressed, and is given only what the others cannot hold, which comes
// last (no letter).
TEST_F(XTest, KeysOfOurOwnAreKeysOfNoKeyboardWhileThereAreAny) {
    SetLayout("us");
    w16::ResetLayout();
    // The symbols of the keys a keyboard may have, as the server has them.
    auto named = [this] {
        std::map<std::string, std::vector<KeySym>> out;
        XkbDescPtr xkb = XkbGetMap(dpy_, XkbKeySymsMask, XkbUseCoreKbd);
        EXPECT_TRUE(xkb && XkbGetNames(dpy_, XkbKeyNamesMask, xkb) == Success);
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            std::string name(xkb->names->keys[kc].name, strnlen(xkb->names->keys[kc].name, XkbKeyNameLength));
            if (name == "AB11" || name == "AE13" || name == "FK19" || name == "FK24")
                out[name].assign(XkbKeySymsPtr(xkb, kc), XkbKeySymsPtr(xkb, kc) + XkbKeyNumSyms(xkb, kc));
        }
        XkbFreeKeyboard(xkb, 0, True);
        return out;
    };
    auto before = named();
    ASSERT_EQ(before.size(), 4u);
    for (const auto& [name, syms] : before) ASSERT_TRUE(syms.empty()) << name;
    // The output binds what "us" lacks: all of it.
    for (int ch = 0x80; ch <= 0xFF; ++ch)
        if (w16::Cp1252ToUnicode(static_cast<BYTE>(ch)) != 0) {
            ASSERT_NE(VkKeyScan(static_cast<UINT>(ch)), 0xFFFFu) << ch;
        }
    for (const auto& [name, syms] : named()) {
        for (KeySym sym : syms) {
            bool letter = sym >= 0xC0 && sym <= 0xFF && sym != 0xD7 && sym != 0xF7;
            EXPECT_FALSE(letter) << name << " got the letter " << sym;
        }
    }
}

// Two Tolvans on one display (a scanner and a scale on two ports): the
// second types with the keys the first bound, every character of them, and
// when the first is gone without taking them back (killed), the second
// takes over and binds its own.
TEST_F(XTest, ASecondTolvanTypesWithTheKeysTheFirstBound) {
    SetLayout("us");
    w16::ResetLayout();
    std::string text;
    for (int ch = 0xA0; ch <= 0xFF; ++ch) text += static_cast<char>(ch);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t first = fork();
    if (first == 0) {
        // The first: binds what "us" lacks and runs until it is killed.
        close(ready[0]);
        bool ok = VkKeyScan(0xE9) != 0xFFFF;
        if (write(ready[1], ok ? "y" : "n", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');
    std::string bound = KeymapDump(display_);
    // The second, on the first's keys: the keymap is as the first made it.
    for (unsigned char ch : text) EXPECT_NE(VkKeyScan(ch), 0xFFFFu) << int(ch);
    Type(text);
    EXPECT_EQ(Received(text.size()), text) << "on the first's keys";
    EXPECT_TRUE(KeymapDump(display_) == bound) << "the second changed the bindings";
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    // Its keys stay behind, which the second takes back and binds anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 5; ++i) w16::PollKeymap(), std::this_thread::sleep_for(std::chrono::milliseconds(25));
    for (unsigned char ch : text) EXPECT_NE(VkKeyScan(ch), 0xFFFFu) << int(ch);
    Type(text);
    EXPECT_EQ(Received(text.size()), text) << "after the first was killed";
}

// The Tolvan that bound the keys ends the orderly way while another still
// types with them, whose last keys the application has not read yet (a
// loaded machine): the application reads them on the keymap of when it
// gets to them, so the bindings stay as they are for the one that types
// on, which takes them back once it ends itself.
TEST_F(XTest, KeysTypedOnAnotherTolvansBindingsArriveWhenThatOneEnds) {
    SetLayout("us");
    w16::ResetLayout();
    const std::string before = KeymapDump(display_);
    WatchLikeXterm();
    int ready[2], end[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(end), 0);
    pid_t first = fork();
    if (first == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        close(end[1]);
        bool ok = VkKeyScan(0xE9) != 0xFFFF;
        if (write(ready[1], ok ? "y" : "n", 1) != 1) _exit(1);
        char c = 0;
        if (read(end[0], &c, 1) != 1) _exit(1);
        // Ends as the program does: what it bound is given up.
        w16::ResetLayout();
        _exit(0);
    }
    close(ready[1]);
    close(end[0]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');
    const std::string bound = KeymapDump(display_);
    ASSERT_FALSE(bound == before);
    const std::string text = "\xE9\x80\x89\xE6\xFE\xF0\x8A\x9C\x84";
    std::u32string want;
    for (unsigned char ch : text) want += w16::Cp1252ToUnicode(ch);
    // Each key that types, as Xlib looks it up when the application gets
    // to it; a key without symbols then as U+0000.
    auto received = [this](size_t expected) {
        std::u32string got;
        ReadByXlib(expected, [&got](KeySym sym, int) {
            if (IsModifierKey(sym)) return false;
            got += static_cast<char32_t>(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)));
            return true;
        });
        return got;
    };
    Type(text);
    // Out, and not yet read by the application when the first ends.
    XSync(dpy_, False);
    ASSERT_EQ(write(end[1], "x", 1), 1);
    close(end[1]);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(KeymapDump(display_) == bound) << "the keys typed with were taken back";
    EXPECT_TRUE(received(want.size()) == want) << "keys typed before the first ended were lost";
    // The second types on, on the same keys, and takes them back at its end.
    w16::PollKeymap();
    Type(text);
    EXPECT_TRUE(received(want.size()) == want) << "keys typed after the first ended were lost";
    out_.reset();
    w16::ResetLayout();
    EXPECT_TRUE(KeymapDump(display_) == before) << "the keys were left in the keymap";
}


// Three Tolvans on a desk, the one that bound the keys for what "us"
// lacks killed (kill -9) in the middle of a character, with its
// third-level key down and its watcher gone too, so the key stays down:
// the survivor types its next scan exactly (not at the dead one's level:
// é as ë), on the keys the dead one bound, which it takes over, and once
// the survivors have ended the keymap is as before the first started.
TEST_F(XTest, AKilledTolvansKeysAreTakenOverAndItsHeldKeyChangesNothing) {
    SetLayout("us");
    w16::ResetLayout();
    const std::string before = KeymapDump(display_);
    const unsigned level3 = XKeysymToKeycode(dpy_, XK_ISO_Level3_Shift);
    ASSERT_NE(level3, 0u);
    // Binds what "us" lacks, takes the turn and presses AltGr, as a
    // playback stopped in the middle of a character leaves it.
    std::unique_ptr<w16::KeyOutput> theirs;
    OtherTolvan first(
        [&theirs] {
            bool ok = VkKeyScan(0xE9) != 0xFFFF;
            theirs = w16::MakeXTestOutput();
            ok = ok && theirs && theirs->Deliver(EVENTMSG{WM_KEYDOWN, VK_RMENU, 0, 0});
            if (theirs) theirs->Flush(), theirs->Flush();
            return ok;
        },
        [] { pause(); });
    ASSERT_TRUE(first.Ready());
    ASSERT_EQ(KeysDownBecome(dpy_, {level3}, 2000), std::vector<unsigned>{level3});
    // The survivors type with the first's keys.
    const std::string text = "\xE9\xE8\xEB\xC9\xF1@aZ";
    for (unsigned char ch : text) ASSERT_NE(VkKeyScan(ch), 0xFFFFu) << int(ch);
    // Killed with its watcher: nobody lets its key go.
    for (pid_t w : Watchers(first.Pid())) kill(w, SIGKILL);
    first.Kill();
    Type(text);
    EXPECT_EQ(Received(text.size()), text);
    EXPECT_EQ(KeysDownBecome(dpy_, {}, 1000), std::vector<unsigned>{});
    out_.reset();
    w16::ResetLayout();
    EXPECT_TRUE(KeymapDump(display_) == before) << "the killed one's keys were left in the keymap";
}

// Another Tolvan on the display in the middle of a scan: ours waits (the
// event is offered again later) until that one's turn goes, here with its
// connection as when it is killed; ours holds the turn from its first key
// until the playback has ended and its events are out.
TEST_F(XTest, AScanWaitsWhileAnotherTolvanTypesAndHoldsTheTurnToItsEnd) {
    Atom turn = XInternAtom(dpy_, "_TOLVAN_TYPING", False);
    out_ = w16::MakeXTestOutput();
    ASSERT_NE(out_, nullptr);
    for (const EVENTMSG& ev : keytest::EventsFor(VkKeyScan('a'))) ASSERT_TRUE(DeliverAsThePlaybackDoes(ev));
    out_->Flush();
    EXPECT_EQ(Received(1), "a");
    EXPECT_NE(XGetSelectionOwner(dpy_, turn), 0u) << "the turn was let go in the middle of the scan";
    out_->PlaybackEnded();
    // Given the time the server takes to read what the output sent.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (XGetSelectionOwner(dpy_, turn) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(XGetSelectionOwner(dpy_, turn), 0u) << "the turn was kept after the scan";

    Display* other = XOpenDisplay(display_.c_str());
    ASSERT_NE(other, nullptr);
    Window theirs = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, turn, theirs, CurrentTime);
    XSync(other, False);
    std::vector<EVENTMSG> b = keytest::EventsFor(VkKeyScan('b'));
    ASSERT_FALSE(b.empty());
    EXPECT_FALSE(out_->Deliver(b[0])) << "typed while another Tolvan had the turn";
    out_->Flush();
    XCloseDisplay(other);
    for (const EVENTMSG& ev : b) ASSERT_TRUE(DeliverAsThePlaybackDoes(ev)) << "still waiting for a Tolvan that is gone";
    out_->Flush();
    EXPECT_EQ(Received(1), "b");
}

// Offered until taken or ms have gone by; whether it was taken.
bool OfferFor(w16::KeyOutput& out, const EVENTMSG& ev, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!out.Deliver(ev)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        out.Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Another Tolvan's side for the turn tests: it takes the turn with an X
// typed and keeps it, answering as its message loop does between two
// blocks of one scan.
std::unique_ptr<w16::KeyOutput> g_theirs;
bool HolderInTheMiddleOfAScan() {
    g_theirs = w16::MakeXTestOutput();
    bool ok = g_theirs && OfferUntilTaken(*g_theirs, EVENTMSG{WM_KEYDOWN, 'X', 0, 0}) &&
              g_theirs->Deliver(EVENTMSG{WM_KEYUP, 'X', 0, 0});
    if (g_theirs) g_theirs->Flush();
    return ok;
}
void AnswerAsBetweenBlocks() {
    g_theirs->FollowKeymap();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Another Tolvan holds the turn in the middle of a scan and waits there:
// while it answers (its message loop runs), ours waits, however long; once
// it is stopped (SIGSTOP: Ctrl+Z, a debugger), ours gets the turn within a
// few seconds and types.
TEST_F(XTest, TheTurnPassesFromAHolderThatIsStopped) {
    w16::ResetLayout();
    OtherTolvan holder(HolderInTheMiddleOfAScan, AnswerAsBetweenBlocks);
    ASSERT_TRUE(holder.Ready());
    EXPECT_EQ(Received(1), "x");
    out_ = w16::MakeXTestOutput();
    ASSERT_NE(out_, nullptr);
    std::vector<EVENTMSG> b = keytest::EventsFor(VkKeyScan('b'));
    ASSERT_FALSE(b.empty());
    EXPECT_FALSE(OfferFor(*out_, b[0], 3500)) << "the turn was taken from a holder that answers";
    kill(holder.Pid(), SIGSTOP);
    EXPECT_TRUE(OfferFor(*out_, b[0], 15000)) << "the turn stayed with a holder that was stopped";
    for (size_t i = 1; i < b.size(); ++i) ASSERT_TRUE(OfferFor(*out_, b[i], 1000));
    out_->Flush();
    out_->PlaybackEnded();
    EXPECT_EQ(Received(1), "b");
    kill(holder.Pid(), SIGCONT);
}

// A loaded machine: the waiting Tolvan does not get to look for seconds,
// while the holder types on and answers whenever asked.  Coming back, the
// waiter asks and waits for the answer; the time it was away is no silence
// of the holder's (taking the turn then, both would type at once).
TEST_F(XTest, AWaiterThatCameLateToAskDoesNotTakeTheTurnFromAHolderThatAnswers) {
    w16::ResetLayout();
    OtherTolvan holder(HolderInTheMiddleOfAScan, AnswerAsBetweenBlocks);
    ASSERT_TRUE(holder.Ready());
    EXPECT_EQ(Received(1), "x");
    out_ = w16::MakeXTestOutput();
    ASSERT_NE(out_, nullptr);
    std::vector<EVENTMSG> b = keytest::EventsFor(VkKeyScan('b'));
    ASSERT_FALSE(b.empty());
    EXPECT_FALSE(OfferFor(*out_, b[0], 200));
    // Longer than a holder may leave a question unanswered.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(OfferFor(*out_, b[0], 1500)) << "the turn was taken from a holder that answers";
}

// The reason goes to the caller, which shows it in one place: the output
// opens no box of its own.
TEST(XTestOutput, NoDisplayMeansNoOutputAndAReason) {
    std::vector<std::string> boxes;
    w16test::RecordMessageBoxes(&boxes);
    w16::ResetLayout();
    unsetenv("DISPLAY");
    std::string why;
    EXPECT_EQ(w16::OpenXTestOutput(&why), nullptr);
    w16test::RecordMessageBoxes(nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(why.find("DISPLAY"), std::string::npos) << why;
}

}  // namespace
