// Tolvan's own window made the active application in the middle of a
// block: no key goes down until another application is active again, the
// shift keys the scan held are let go at once, and the scan then goes on
// where it stopped, nothing lost and nothing typed twice.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/journal.h"
#include "internal/keyout.h"
#include "wedge_fixture.h"

namespace {

using namespace wedgetest;

bool IsShiftKey(WORD vk) { return vk == VK_SHIFT || vk == VK_RMENU; }

// What the application made of the keys: each key that types, with the
// shift keys down when it went down.
std::vector<std::pair<WORD, std::vector<WORD>>> Characters(const std::vector<EVENTMSG>& events) {
    std::vector<std::pair<WORD, std::vector<WORD>>> out;
    std::vector<WORD> held;
    for (const EVENTMSG& e : events) {
        WORD vk = static_cast<WORD>(e.paramL);
        if (IsShiftKey(vk)) {
            if (e.message == WM_KEYDOWN && std::find(held.begin(), held.end(), vk) == held.end()) held.push_back(vk);
            if (e.message == WM_KEYUP) held.erase(std::remove(held.begin(), held.end(), vk), held.end());
        } else if (e.message == WM_KEYDOWN) {
            std::vector<WORD> mods = held;
            std::sort(mods.begin(), mods.end());
            out.push_back({vk, mods});
        }
    }
    return out;
}

// Keys the events leave down.
std::vector<WORD> HeldAfter(const std::vector<EVENTMSG>& events) {
    std::vector<WORD> held;
    for (const EVENTMSG& e : events) {
        WORD vk = static_cast<WORD>(e.paramL);
        if (e.message == WM_KEYDOWN && std::find(held.begin(), held.end(), vk) == held.end()) held.push_back(vk);
        if (e.message == WM_KEYUP) held.erase(std::remove(held.begin(), held.end(), vk), held.end());
    }
    return held;
}

class ActivationTest : public WedgeTest {
protected:
    // Runs the loop for a while without waiting (the clock is frozen).
    void Turns(int n) {
        MSG m;
        for (int i = 0; i < n; ++i)
            if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
};

// Shifted and plain characters, and a macro key after them: every moment
// of the block, the first event and the last included, is tried.
TEST_F(ActivationTest, TolvanMadeActiveInsideABlockTypesNothingThenGoesOnWhereItStopped) {
    Start();
    iGlobalEndCnt = 1;
    iGlobalEnd[0] = VK_TAB;
    const std::string scan = "Ab1!Cd\r";
    Convert(scan);
    Play();
    const std::vector<EVENTMSG> whole = delivered;
    ASSERT_GT(whole.size(), 10u);

    for (size_t k = 0; k < whole.size(); ++k) {
        SCOPED_TRACE("made active after event " + std::to_string(k));
        delivered.clear();
        Convert(scan);
        for (size_t i = 0; i < k; ++i) ASSERT_GE(w16::JournalPump(1), 0);
        ASSERT_EQ(delivered.size(), k);
        w16test::SetAppActive(true);
        ASSERT_EQ(ProgramState, InTheProgram);
        Turns(200);
        std::vector<EVENTMSG> whileActive(delivered.begin() + static_cast<long>(k), delivered.end());
        for (const EVENTMSG& e : whileActive) EXPECT_EQ(e.message, WM_KEYUP) << "vk " << e.paramL;
        EXPECT_EQ(HeldAfter(delivered), std::vector<WORD>{}) << "keys left down while Tolvan is active";

        w16test::SetAppActive(false);
        Play();
        EXPECT_EQ(Characters(delivered), Characters(whole));
        EXPECT_EQ(HeldAfter(delivered), std::vector<WORD>{});
    }
}

// The hand-off goes on as before around the stop: the lamps say Tolvan is
// active, the next block of the scan waits, and the key output is not told
// the scan ended (another Tolvan's keys would come into Tolvan's window).
class TurnOutput final : public w16::KeyOutput {
public:
    TurnOutput(std::vector<EVENTMSG>* sink, int* ends) : sink_(sink), ends_(ends) {}
    bool Deliver(const EVENTMSG& ev) override {
        sink_->push_back(ev);
        return true;
    }
    void PlaybackEnded() override { ++*ends_; }
    const char* Name() const override { return "turn"; }

private:
    std::vector<EVENTMSG>* sink_;
    int* ends_;
};

TEST_F(ActivationTest, ALongScanStoppedInItsFirstBlockKeepsItsTurnAndArrivesWhole) {
    Start();
    int ends = 0;
    w16::SetKeyOutput(std::make_unique<TurnOutput>(&delivered, &ends));
    std::string scan;
    for (int i = 0; i < 4094; ++i) scan += static_cast<char>(i % 3 ? 'a' + i % 26 : 'A' + i % 26);
    Convert(scan);
    for (int i = 0; i < 1001; ++i) ASSERT_GE(w16::JournalPump(1), 0);
    w16test::SetAppActive(true);
    Turns(500);
    size_t atStop = delivered.size();
    EXPECT_LE(atStop, 1003u);  // at most the release of Shift and of the key
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(HeldAfter(delivered), std::vector<WORD>{});
    EXPECT_GT(PendingBlocks(), 0);

    w16test::SetAppActive(false);
    Play();
    std::string typed;
    for (auto& [vk, mods] : Characters(delivered))
        typed += static_cast<char>(mods.empty() ? vk - 'A' + 'a' : vk);
    EXPECT_EQ(typed, scan);
    EXPECT_EQ(ends, 1);
}

}  // namespace

namespace {

using namespace wedgetest;

// Closed while its window is active and a stop holds the scan: the keys
// the stop let go are not pressed again, nothing more goes down, and the
// box says how far the scan got.
TEST_F(ActivationTest, ClosedWhileStoppedPressesNothingMore) {
    Start();
    Convert("AbC");
    for (int i = 0; i < 5; ++i) ASSERT_GE(w16::JournalPump(1), 0);  // Shift, A, a up, Shift up, B
    ASSERT_GE(w16::JournalPump(1), 0);  // B up
    ASSERT_GE(w16::JournalPump(1), 0);  // Shift for C
    size_t atStop = delivered.size();
    w16test::SetAppActive(true);
    Turns(50);
    boxes.clear();
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    for (size_t i = atStop; i < delivered.size(); ++i)
        EXPECT_EQ(delivered[i].message, WM_KEYUP) << "event " << i << " vk " << delivered[i].paramL;
    EXPECT_EQ(HeldAfter(delivered), std::vector<WORD>{});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("after 2 of its 3 keys"), std::string::npos) << boxes[0];
}

}  // namespace
