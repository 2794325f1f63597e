// The window table and the message loop without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win16.h"
#include "w16/testing.h"

namespace {

// Drives windows, the message queue, timers, painting and activation through a recording window
// procedure, and checks which messages arrive, in what order and at which tick. CALLBACK_Record
// appends to the shared g_seen, which SetUp clears; most tests clear it again after Make so that
// creation messages don't count. SetUp freezes the clock at 5000, and it moves on as the loop
// waits for timers, so expected ticks are exact.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD tick;
};
std::vector<Seen> g_seen;

// Size, move, show and erase messages stay out of the record, so the exact sequences expected
// below aren't disturbed by them. Apart from WM_PAINT, messages go on to DefWindowProc, which the
// close and system command tests rely on.
LRESULT CALLBACK_Record(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_SIZE && m != WM_MOVE && m != WM_SHOWWINDOW && m != WM_ERASEBKGND)
        g_seen.push_back({h, m, w, l, GetTickCount()});
    if (m == WM_PAINT) {
        // BeginPaint marks the window as painted. Without it WM_PAINT would keep coming and loops
        // that drain the queue would not end.
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class WindowLoop : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = CALLBACK_Record;
        wc.lpszClassName = "Recorder";
        ASSERT_NE(RegisterClass(&wc), 0);
        w16test::FreezeTickCount(5000);
    }
    void TearDown() override {
        w16test::ResetWindows();
        w16test::ThawTickCount();
    }
    // The class was registered as "Recorder", so creating a window here also depends on names
    // matching without regard to case.
    HWND Make(bool visible = false) {
        return CreateWindow("recorder", "w", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 50, 20, 0, 0, 1, nullptr);
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> v;
        for (auto& s : g_seen) v.push_back(s.msg);
        return v;
    }
    // Runs the loop until the window has seen n more messages of kind msg.
    void RunUntil(UINT msg, size_t n) {
        // Messages already in g_seen count too, so n is a total since the last clear: with two
        // ticks recorded, RunUntil(WM_TIMER, 3) waits for one more. WM_QUIT also ends the loop, as
        // GetMessage then returns 0.
        size_t have = 0;
        for (auto& s : g_seen) have += s.msg == msg;
        MSG m;
        while (have < n && GetMessage(&m, 0, 0, 0)) {
            // One dispatch may record several messages or none, so just the entries added by it
            // are looked at.
            size_t before = g_seen.size();
            DispatchMessage(&m);
            for (size_t i = before; i < g_seen.size(); ++i) have += g_seen[i].msg == msg;
        }
    }
};

TEST_F(WindowLoop, ClassNamesIgnoreCaseAndARegisteredClassCannotBeRegisteredTwice) {
    WNDCLASS wc{};
    wc.lpfnWndProc = CALLBACK_Record;
    wc.lpszClassName = "RECORDER";
    EXPECT_EQ(RegisterClass(&wc), 0);
    HWND h = Make();
    ASSERT_NE(h, 0);
    // CreateWindow sends WM_CREATE itself, so it is recorded although no loop has run.
    EXPECT_EQ(g_seen.front().msg, WM_CREATE);
    EXPECT_EQ(CreateWindow("no such class", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr), 0);
}

TEST_F(WindowLoop, SendIsImmediatePostWaitsForTheLoopInOrderAndQuitEndsIt) {
    HWND h = Make();
    g_seen.clear();
    PostMessage(h, WM_USER + 1, 1, 10);
    SendMessage(h, WM_USER + 2, 2, 20);
    PostMessage(h, WM_USER + 3, 3, 30);
    PostQuitMessage(7);
    // The two posted messages are still queued; the sent one has already reached the window
    // procedure.
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_USER + 2}));
    MSG m;
    std::vector<UINT> order;
    while (GetMessage(&m, 0, 0, 0)) {
        order.push_back(m.message);
        DispatchMessage(&m);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
    // GetMessage fills m even when it returns 0, so the exit code 7 can be read from wParam after
    // the loop.
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7);
    EXPECT_EQ(g_seen.back().lParam, 30);
}

TEST_F(WindowLoop, TimerTicksAtItsPeriodAndSetTimerReplacesARunningOne) {
    HWND h = Make();
    g_seen.clear();
    SetTimer(h, 1, 50, nullptr);
    RunUntil(WM_TIMER, 2);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].tick, 5050u);
    EXPECT_EQ(g_seen[1].tick, 5100u);
    EXPECT_EQ(g_seen[0].wParam, 1);

    w16test::AdvanceTicks(30);        // 5130: next tick would be 5150
    SetTimer(h, 1, 50, nullptr);      // restarts the period from now
    RunUntil(WM_TIMER, 3);
    // 5130 + 50; the replaced timer would have ticked at 5150.
    EXPECT_EQ(g_seen[2].tick, 5180u);
}

TEST_F(WindowLoop, KilledTimerStopsAndTimersOfTwoIdsInterleave) {
    HWND h = Make();
    g_seen.clear();
    SetTimer(h, 1, 50, nullptr);
    SetTimer(h, 2, 120, nullptr);
    RunUntil(WM_TIMER, 3);  // 5050 (1), 5100 (1), 5120 (2)
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[2].wParam, 2);
    EXPECT_EQ(g_seen[2].tick, 5120u);
    EXPECT_TRUE(KillTimer(h, 1));
    EXPECT_FALSE(KillTimer(h, 1));
    // Timer 2 is next at 5120 + 120 = 5240. Timer 1, had it lived, would have ticked before that,
    // at 5150.
    RunUntil(WM_TIMER, 4);
    EXPECT_EQ(g_seen[3].wParam, 2);
    EXPECT_EQ(g_seen[3].tick, 5240u);
}

TEST_F(WindowLoop, TimersSurviveTheTickCounterWrapping) {
    // 16 ticks before the 32-bit counter wraps: 50 ticks later it reads 50 - 16 = 34, or 0x22.
    // Comparing due time and current time as plain numbers would make the timer due at once.
    w16test::FreezeTickCount(0xFFFFFFF0u);
    HWND h = Make();
    g_seen.clear();
    SetTimer(h, 1, 50, nullptr);
    RunUntil(WM_TIMER, 1);
    EXPECT_EQ(g_seen[0].tick, 0x22u);
}

TEST_F(WindowLoop, PaintComesOncePerInvalidationForVisibleWindowsOnly) {
    HWND hidden = Make(false);
    HWND shown = Make(true);
    g_seen.clear();
    InvalidateRect(hidden, nullptr, FALSE);
    PostMessage(shown, WM_USER, 0, 0);
    MSG m;
    std::vector<std::pair<HWND, UINT>> got;
    // The test has not invalidated the shown window yet; its one WM_PAINT is owed from being
    // created visible.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        got.emplace_back(m.hwnd, m.message);
        DispatchMessage(&m);
    }
    // Posted messages come before paints; the hidden window gets none.
    EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{shown, WM_USER}, {shown, WM_PAINT}}));

    InvalidateRect(shown, nullptr, FALSE);
    g_seen.clear();
    // UpdateWindow goes straight to the window procedure, past the queue. The second call finds
    // nothing left to paint, and so does the PeekMessage after it.
    UpdateWindow(shown);  // paints at once ...
    UpdateWindow(shown);  // ... and only once
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_PAINT}));
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(WindowLoop, DestroyedWindowsLoseTheirMessagesAndTimersAndStaleHandlesAreHarmless) {
    HWND h = Make(true);
    // Destruction has to clear a running timer, a posted message and the paint a new visible
    // window is owed.
    SetTimer(h, 1, 50, nullptr);
    PostMessage(h, WM_USER, 0, 0);
    g_seen.clear();
    SendMessage(h, WM_CLOSE, 0, 0);  // default processing destroys it
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(h));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    // Every call on a dead or made-up handle fails quietly.
    for (HWND bad : {h, HWND(0), HWND(0xBEEF)}) {
        EXPECT_EQ(SendMessage(bad, WM_USER, 0, 0), 0);
        if (bad != 0) {  // window 0 means the program itself: valid for both
            EXPECT_FALSE(PostMessage(bad, WM_USER, 0, 0));
            EXPECT_EQ(SetTimer(bad, 1, 10, nullptr), 0);
        }
        EXPECT_FALSE(DestroyWindow(bad));
        // The buffer and the rectangle start out non-empty, so the checks show that the failing
        // calls still overwrite them instead of leaving old contents to the caller.
        char buf[8] = "x";
        EXPECT_EQ(GetWindowText(bad, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "");
        RECT r{1, 1, 1, 1};
        GetClientRect(bad, &r);
        EXPECT_EQ(r.right, 0);
    }
}

TEST_F(WindowLoop, SystemCommandsGetDefaultProcessing) {
    HWND h = Make(true);
    SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(h));
    SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(h));
    g_seen.clear();
    // Each default step sends the next message from inside the first SendMessage: SC_CLOSE leads
    // to WM_CLOSE, and that to destruction with WM_DESTROY. No loop is needed.
    SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowLoop, WindowTextIsCutToTheCallersBuffer) {
    HWND h = Make();
    std::string longText(120, 'x');
    SetWindowText(h, longText.c_str());
    char buf[80];
    // The size includes the terminating zero, so 80 bytes take 79 of the 120 characters, and the
    // result counts the characters without the zero.
    EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 79);
    EXPECT_EQ(std::string(buf), std::string(79, 'x'));
}

TEST_F(WindowLoop, ActivationIsAnnouncedToEveryTopLevelWindowOnceAndFocusIsOursOnlyWhileActive) {
    HWND a = Make(true);
    HWND b = Make(true);
    // The focus is remembered while the program is inactive: GetFocus gives 0 now, and a once the
    // program becomes active.
    SetFocus(a);
    EXPECT_EQ(GetFocus(), 0);  // another application is active
    g_seen.clear();
    w16test::SetAppActive(true);
    // Repeating the same state sends nothing, so there are two messages for two windows, in order
    // of creation, and not four.
    w16test::SetAppActive(true);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].hwnd, a);
    EXPECT_EQ(g_seen[1].hwnd, b);
    EXPECT_EQ(g_seen[0].msg, WM_ACTIVATEAPP);
    EXPECT_EQ(g_seen[0].wParam, 1);
    EXPECT_EQ(GetFocus(), a);
    w16test::SetAppActive(false);
    EXPECT_EQ(g_seen.back().wParam, 0);
    EXPECT_EQ(GetFocus(), 0);
}

}  // namespace
