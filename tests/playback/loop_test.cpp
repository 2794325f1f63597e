// A block typed end to end: built with KeyDown/KeyUp, handed to Harlun, and
// played by the message loop into the log output, with the end notification
// arriving at a real window procedure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "internal/journal.h"
#include "internal/keyout.h"
#include "playback_fixture.h"
#include "tempdir.h"

namespace {

using namespace playback_test;
using tolvantest::ReadFile;
using tolvantest::TempDir;

std::string ExpectedLog(HGLOBAL h) {
    std::ostringstream out;
    auto* lp = static_cast<BYTE*>(GlobalLock(h));
    char line[16];
    for (WORD i = 0; i < GetRecordStat(lp).wNumEvents; ++i) {
        EVENTMSG ev = GetEventMsg(lp + EventBlockSize(i));
        std::snprintf(line, sizeof line, "%s %02x\n", ev.message == WM_KEYDOWN ? "down" : "up", ev.paramL);
        out << line;
    }
    GlobalUnlock(h);
    return out.str();
}

size_t Lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

constexpr UINT kTrySecond = WM_USER + 20;
HGLOBAL g_second = 0;
std::vector<RECRESULT> g_secondResults;
std::string g_log;
std::vector<size_t> g_linesAtSecond;

LRESULT MainProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kNotify:
        Notes().push_back(Note{hWnd, msg, wParam, lParam});
        KillTimer(hWnd, 1);
        PostQuitMessage(0);
        return 0;
    case kTrySecond:
    case WM_TIMER:
        if (msg == WM_TIMER) KillTimer(hWnd, 1);
        g_linesAtSecond.push_back(Lines(ReadFile(g_log)));
        g_secondResults.push_back(HARLUN(PLAY_START, g_second, kNotify, hWnd));
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

class MessageLoopPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        Notes().clear();
        g_secondResults.clear();
        g_linesAtSecond.clear();
        g_log = dir / "keys.log";
        NoSystemProfile();
        w16test::SetKeyLog(g_log);
        WNDCLASS wc{};
        wc.lpfnWndProc = MainProc;
        wc.lpszClassName = "LoopPlaybackMain";
        ASSERT_NE(RegisterClass(&wc), 0);
        hwnd = CreateWindow("LoopPlaybackMain", "main", WS_OVERLAPPED, 0, 0, 200, 100, 0, 0, 0, nullptr);
        ASSERT_NE(hwnd, 0);
    }
    void TearDown() override {
        w16::SetKeyOutput(nullptr);
        w16test::ThawTickCount();
    }
    void RunLoop() {
        MSG msg;
        int n = 0;
        while (GetMessage(&msg, 0, 0, 0)) {
            DispatchMessage(&msg);
            ASSERT_LT(++n, 100000);
        }
    }
    TempDir dir;
    HWND hwnd = 0;
};

TEST_F(MessageLoopPlayback, TypesExactlyTheBlockInOrderAndNotifiesOnce) {
    // "Ab" and a carriage return as the program builds them, Shift around
    // the capital, and more than one turn of the loop's batch.
    HGLOBAL h = MakeBlock({{WM_KEYDOWN, 0x10}, {WM_KEYDOWN, 0x41}, {WM_KEYUP, 0x41}, {WM_KEYUP, 0x10},
                           {WM_KEYDOWN, 0x42}, {WM_KEYUP, 0x42}, {WM_KEYDOWN, 0x0D}, {WM_KEYUP, 0x0D}});
    HGLOBAL big = MakePresses(150);
    g_second = big;
    std::string expected = ExpectedLog(h);

    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    PostMessage(hwnd, kTrySecond, 0, 0);
    RunLoop();

    EXPECT_EQ(ReadFile(g_log), expected);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].hwnd, hwnd);
    EXPECT_EQ(Notes()[0].wParam, 0);
    EXPECT_EQ(Notes()[0].lParam, 0);
    EXPECT_EQ(g_secondResults, std::vector<RECRESULT>{REC_ACTIVE});
    EXPECT_EQ(Header(big).wNumEventsPlayed, 0);
    EXPECT_EQ(w16test::GlobalLockCount(h), 0);

    // Idle again, the bigger block plays through the same loop.
    std::string more = ExpectedLog(big);
    ASSERT_EQ(HARLUN(PLAY_START, big, kNotify, hwnd), REC_OK);
    RunLoop();
    EXPECT_EQ(ReadFile(g_log), expected + more);
    EXPECT_EQ(Notes().size(), 2u);
}

TEST_F(MessageLoopPlayback, PacedPlaybackLetsTimersRunBetweenEvents) {
    tolvantest::WriteFile(dir / "system.ini", "[keyboard]\nPace=10\n");
    setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
    w16::SetKeyOutput(nullptr);  // read the profile afresh, pace included
    w16test::SetKeyLog(g_log);
    w16test::FreezeTickCount(50000);
    HGLOBAL h = MakePresses(10);
    g_second = MakePresses(1);
    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    SetTimer(hwnd, 1, 55, nullptr);
    RunLoop();

    EXPECT_EQ(ReadFile(g_log), ExpectedLog(h));
    // 20 events 10 ms apart: the first at once, the last 190 ms later.
    EXPECT_EQ(GetTickCount(), 50190u);
    ASSERT_EQ(g_secondResults, std::vector<RECRESULT>{REC_ACTIVE});
    EXPECT_EQ(g_linesAtSecond, std::vector<size_t>{6});  // mid-playback
    EXPECT_EQ(Notes().size(), 1u);
}

// A key output that takes its time, as XTEST does on an X server busy with
// other clients: each event costs 5 ms of the (frozen) clock.
class SlowOutput final : public w16::KeyOutput {
public:
    bool Deliver(const EVENTMSG&) override {
        w16test::AdvanceTicks(5);
        ++delivered;
        return true;
    }
    const char* Name() const override { return "slow"; }
    int delivered = 0;
};

DWORD g_tickAt = 0;

LRESULT TickProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kNotify:
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        KillTimer(hWnd, 1);
        g_tickAt = GetTickCount();
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

// However slow the output, the timers are not held up for a whole batch of
// the playback: the burst timer's tick comes about when it is due.
TEST_F(MessageLoopPlayback, ASlowOutputLetsTheTimerTickOnTime) {
    WNDCLASS wc{};
    wc.lpfnWndProc = TickProc;
    wc.lpszClassName = "LoopPlaybackTick";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND hTick = CreateWindow("LoopPlaybackTick", "tick", WS_OVERLAPPED, 0, 0, 200, 100, 0, 0, 0, nullptr);
    ASSERT_NE(hTick, 0);
    auto slow = std::make_unique<SlowOutput>();
    SlowOutput* out = slow.get();
    w16::SetKeyOutput(std::move(slow));
    w16test::FreezeTickCount(50000);
    g_tickAt = 0;
    ASSERT_EQ(HARLUN(PLAY_START, MakePresses(150), kNotify, hTick), REC_OK);
    SetTimer(hTick, 1, 50, nullptr);
    RunLoop();
    EXPECT_EQ(out->delivered, 300);
    // Due at 50050; a whole batch of 64 events would have made it 50320.
    EXPECT_GE(g_tickAt, 50050u);
    EXPECT_LE(g_tickAt, 50065u);
}

}  // namespace

namespace {

using namespace playback_test;

// An output that holds a typing key's press back until its release, as
// XTEST does so that the server never repeats it: it says it is in the
// middle of a character meanwhile.  It notes the tick of every event.
class HoldingOutput final : public w16::KeyOutput {
public:
    bool Deliver(const EVENTMSG& ev) override {
        BYTE vk = static_cast<BYTE>(ev.paramL);
        bool typing = !IsModifierVk(vk);
        if (typing) held = ev.message == WM_KEYDOWN ? vk : 0;
        events.push_back({ev.message == WM_KEYDOWN ? vk : static_cast<WORD>(0x100 | vk), GetTickCount()});
        return true;
    }
    bool MidCharacter() const override { return held != 0; }
    const char* Name() const override { return "holding"; }
    BYTE held = 0;
    std::vector<std::pair<WORD, DWORD>> events;  // vk (0x100 added for a release), tick
};

// The holding output in use, with a pace of iPace ms, the clock frozen at
// 50000.
HoldingOutput* UseHoldingOutput(int iPace, const TempDir& dir) {
    tolvantest::WriteFile(dir / "system.ini", "[keyboard]\nPace=" + std::to_string(iPace) + "\n");
    setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
    auto out = std::make_unique<HoldingOutput>();
    HoldingOutput* o = out.get();
    w16::SetKeyOutput(std::move(out));
    w16test::FreezeTickCount(50000);
    return o;
}

// With a pace, a release the output waits for comes at once: the press
// goes out with it and no later than the look at the focus that let it go.
// The pace it skipped is added after it, so the keys keep their spacing.
TEST_F(MessageLoopPlayback, AHeldBackPressGetsItsReleaseAtOnceAndThePaceAfterIt) {
    HoldingOutput* o = UseHoldingOutput(10, dir);
    HGLOBAL h = MakeBlock({{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT},
                           {WM_KEYDOWN, 'B'}, {WM_KEYUP, 'B'}});
    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    RunLoop();
    using E = std::pair<WORD, DWORD>;
    EXPECT_EQ(o->events, (std::vector<E>{{VK_SHIFT, 50000}, {'A', 50010}, {0x100 | 'A', 50010},
                                         {0x100 | VK_SHIFT, 50030}, {'B', 50040}, {0x100 | 'B', 50040}}));
}

// Tolvan's window made active while a paced scan waits for its next key:
// the Shift it holds is let go at once, nothing goes down until another
// application is active, and then Shift goes down again before its key.
TEST_F(MessageLoopPlayback, APacedScanStopsForTheProgramsOwnWindowAndGoesOn) {
    HoldingOutput* o = UseHoldingOutput(10, dir);
    HGLOBAL h = MakeBlock({{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}});
    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    ASSERT_EQ(w16::JournalPump(64), 10);  // Shift went down
    w16test::SetAppActive(true);
    w16test::AdvanceTicks(10);
    EXPECT_EQ(w16::JournalPump(64), -1);  // stopped: the activation's end wakes the loop
    w16test::AdvanceTicks(500);
    EXPECT_EQ(w16::JournalPump(64), -1);
    using E = std::pair<WORD, DWORD>;
    EXPECT_EQ(o->events, (std::vector<E>{{VK_SHIFT, 50000}, {0x100 | VK_SHIFT, 50010}}));
    w16test::SetAppActive(false);
    RunLoop();
    EXPECT_EQ(o->events, (std::vector<E>{{VK_SHIFT, 50000}, {0x100 | VK_SHIFT, 50010}, {VK_SHIFT, 50510},
                                         {'A', 50520}, {0x100 | 'A', 50520}, {0x100 | VK_SHIFT, 50540}}));
    EXPECT_EQ(Notes().size(), 1u);
}

}  // namespace

namespace {

using namespace playback_test;

// A playback stopped from outside in the middle of a character, by the
// program (PLAY_STOP) or by a system-modal box: the key it holds is let go
// at once, and nothing more goes down.
TEST_F(MessageLoopPlayback, APlaybackStoppedFromOutsideLeavesNoKeyDown) {
    for (bool bSysModal : {false, true}) {
        SCOPED_TRACE(bSysModal ? "system-modal box" : "PLAY_STOP");
        HoldingOutput* o = UseHoldingOutput(0, dir);
        HGLOBAL h = MakeBlock({{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}});
        ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
        ASSERT_EQ(w16::JournalPump(1), 0);
        if (bSysModal) {
            w16::JournalSysModal(true);
            w16::JournalSysModal(false);
        } else {
            HARLUN(PLAY_STOP, 0, 0, 0);
        }
        using E = std::pair<WORD, DWORD>;
        EXPECT_EQ(o->events, (std::vector<E>{{VK_SHIFT, 50000}, {0x100 | VK_SHIFT, 50000}}));
        EXPECT_EQ(w16::JournalPump(64), -1);
        w16::SetKeyOutput(nullptr);
    }
}

}  // namespace
