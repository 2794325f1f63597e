// Tolvan closed in the middle of typing a scan, with a message box that
// waits for its click as a real one does: the typing stops first, a key
// held down is let go, nothing reaches the box, and the box tells what was
// and was not typed.
#include <map>
#include <memory>
#include <string>

#include "internal/keyout.h"
#include "wedge_fixture.h"

namespace {

using namespace wedgetest;

// Watches while the box waits: what was delivered when it opened and a
// few hundred milliseconds later, then presses its OK.
struct BoxWatch {
    static BoxWatch*& Current() {
        static BoxWatch* p = nullptr;
        return p;
    }
    const std::vector<EVENTMSG>* delivered = nullptr;
    int iTicks = 0;
    size_t cAtFirst = 0, cAtLast = 0;
    std::string box;
    bool bDismissed = false;
};

LRESULT WatchProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TIMER) {
        BoxWatch* b = BoxWatch::Current();
        if (b && !b->bDismissed) {
            // The first ticks may come while the program still lets go of
            // a key, before its box is up; from the fifth on the box waits.
            if (++b->iTicks == 5) b->cAtFirst = b->delivered->size();
            // Half a second more: long enough for the rest of a scan to come
            // out if anything still typed it.
            if (b->iTicks > 30) {
                b->cAtLast = b->delivered->size();
                b->bDismissed = w16test::DismissMessageBox(&b->box);
            }
        }
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class ClosingWhileTyping : public WedgeTest {
protected:
    std::string Mode() override { return "auto"; }
    void SetUp() override {
        WedgeTest::SetUp();
        // One event per 10 ms of the frozen clock, so the test decides how
        // far the typing has come.
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}},
                                     "[keyboard]\nLayout=us\nPace=10\n[display]\nMode=auto\n");
        // Frozen near the real time, so that letting the clock run again
        // later moves it on by no more than the test advanced it.
        w16test::ThawTickCount();
        w16test::FreezeTickCount(GetTickCount());
    }
    void TearDown() override {
        w16test::InteractiveMessageBoxes(false);
        BoxWatch::Current() = nullptr;
        WedgeTest::TearDown();
    }
    // Lets exactly n more events out.
    void Deliver(size_t n) {
        size_t target = delivered.size() + n;
        MSG m;
        for (int guard = 0; delivered.size() < target && guard < 10000; ++guard) {
            w16test::AdvanceTicks(10);
            while (delivered.size() < target && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
            if (PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) continue;
        }
        ASSERT_EQ(delivered.size(), target);
    }
    // Closes the main window as the window manager's close button does and
    // watches the box that opens; its text, or "" when none waited.
    std::string CloseAndWatch(BoxWatch& watch) {
        WNDCLASS wc{};
        wc.lpfnWndProc = WatchProc;
        wc.hInstance = kInst;
        wc.lpszClassName = "BoxWatch";
        RegisterClass(&wc);
        HWND hWatch = CreateWindow("BoxWatch", "", WS_POPUP, 0, 0, 10, 10, 0, 0, kInst, nullptr);
        watch.delivered = &delivered;
        BoxWatch::Current() = &watch;
        // Real time from here: the box waits for real.
        w16test::ThawTickCount();
        SetTimer(hWatch, 1, 20, nullptr);
        w16test::RecordMessageBoxes(nullptr);
        w16test::InteractiveMessageBoxes(true);
        SendMessage(hWnd, WM_CLOSE, 0, 0);
        KillTimer(hWatch, 1);
        return watch.bDismissed ? watch.box : std::string();
    }
};

TEST_F(ClosingWhileTyping, TypingStopsBeforeTheBoxAndTheBoxSaysHowFarItGot) {
    Start();
    Convert(std::string(30, 'A'));  // thirty shifted keys
    Convert("77");
    // The first A, and Shift of the second held down.
    Deliver(5);
    ASSERT_EQ(Typed(), Shifted('A') + std::vector<Key>(1, Dn(VK_SHIFT)));
    Send("1234");
    BoxWatch watch;
    std::string box = CloseAndWatch(watch);
    EXPECT_EQ(box,
              "Error|Tolvan was closed before everything it received was typed. The scan being typed was stopped "
              "after 1 of its 30 keys. 1 scan was not typed at all. 4 characters received from the serial port were "
              "not typed. Check what the application received and scan again.");
    // Shift let go before the box opened, and nothing while it waited.
    EXPECT_EQ(Typed(), Shifted('A') + Pair(VK_SHIFT));
    EXPECT_EQ(watch.cAtFirst, 6u);
    EXPECT_EQ(watch.cAtLast, 6u);
}

TEST_F(ClosingWhileTyping, AScanTypedToItsLastKeyIsNotReported) {
    Start();
    Convert("AB");
    // Everything but the release of Shift after B... "A" is Shift+a, "B"
    // Shift+b: seven of eight events out, the last key pressed already.
    Deliver(7);
    BoxWatch watch;
    EXPECT_EQ(CloseAndWatch(watch), "");
    EXPECT_EQ(Typed(), Shifted('A') + Shifted('B'));
}

// The close as the window manager sends it, with nothing but the program
// itself to wake the loop: no other window, no timer but the program's own,
// no display.  Whatever the pace and however far the typing has come, or
// when the key output takes nothing more, the close ends with every key
// that went down let go, one box, and the loop's end with status 0.
struct CloseCase {
    int iPace;        // milliseconds between events
    size_t cBefore;   // events out when the close comes
    bool bStuck;      // the key output takes nothing from then on
};

// An output that has stopped taking events, as one whose server or device
// no longer reads does.
class StuckOutput final : public w16::KeyOutput {
public:
    bool Deliver(const EVENTMSG&) override { return false; }
    const char* Name() const override { return "stuck"; }
};

class ClosingAtAnyMoment : public WedgeTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void SetUp() override {
        WedgeTest::SetUp();
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}},
                                     "[keyboard]\nLayout=us\nPace=" + std::to_string(GetParam().iPace) +
                                         "\n[display]\nMode=headless\n");
    }
    void Deliver(size_t n) {
        MSG m;
        for (int guard = 0; delivered.size() < n && guard < 100000; ++guard) {
            w16test::AdvanceTicks(1);
            while (delivered.size() < n && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        }
        ASSERT_EQ(delivered.size(), n);
    }
};

TEST_P(ClosingAtAnyMoment, EndsWithEveryKeyUpOneBoxAndStatusZero) {
    const CloseCase& c = GetParam();
    Start();
    // 300 characters, a third of them shifted, and a second scan waiting.
    std::string scan;
    for (int i = 0; i < 100; ++i) scan += "Ab1";
    Convert(scan);
    Convert("second");
    Deliver(c.cBefore);
    if (c.bStuck) w16::SetKeyOutput(std::make_unique<StuckOutput>());
    DWORD dwStart = GetTickCount();
    SendMessage(hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hWnd));
    // Bounded also when nothing more goes out.
    EXPECT_LE(GetTickCount() - dwStart, 2100u);
    if (!c.bStuck) {
        std::map<WORD, int> down;
        for (const EVENTMSG& e : delivered) down[static_cast<WORD>(e.paramL)] += e.message == WM_KEYDOWN ? 1 : -1;
        for (auto [vk, n] : down) EXPECT_EQ(n, 0) << "key " << vk << " left down";
    }
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0].rfind("Error|Tolvan was closed before everything it received was typed.", 0), 0u) << boxes[0];
    // The Shift alone is no key: of a scan stopped before its first key,
    // nothing was typed.
    EXPECT_NE(boxes[0].find(c.cBefore < 2 ? "2 scans were not typed at all" : "1 scan was not typed at all"),
              std::string::npos)
        << boxes[0];
    MSG m;
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.wParam, 0u);
}

INSTANTIATE_TEST_SUITE_P(Moments, ClosingAtAnyMoment,
                         ::testing::Values(CloseCase{2, 1, false}, CloseCase{2, 2, false}, CloseCase{2, 401, false},
                                           CloseCase{20, 1, false}, CloseCase{20, 402, false},
                                           CloseCase{20, 799, false}, CloseCase{2, 1, true},
                                           CloseCase{20, 401, true}),
                         [](const ::testing::TestParamInfo<CloseCase>& i) {
                             return "Pace" + std::to_string(i.param.iPace) + "After" + std::to_string(i.param.cBefore) +
                                    (i.param.bStuck ? "Stuck" : "");
                         });

}  // namespace
