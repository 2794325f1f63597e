// The hook chain and the journal-playback engine, driven by scripted hooks
// so that each rule of the engine shows on its own.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/journal.h"
#include "internal/keyout.h"
#include "tempdir.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

// A journal hook with a script of (delay-until-due, vk) events; it counts
// how it is called.
struct Script {
    std::deque<std::pair<DWORD, WORD>> events;  // absolute due tick, vk
    int getNext = 0, skips = 0;
    std::vector<int16_t> others;
};
Script* g_script = nullptr;

LRESULT ScriptHook(int16_t nCode, WPARAM, LPARAM lParam) {
    Script& s = *g_script;
    switch (nCode) {
    case HC_GETNEXT: {
        ++s.getNext;
        auto [due, vk] = s.events.front();
        auto* ev = reinterpret_cast<EVENTMSG*>(lParam);
        *ev = EVENTMSG{WM_KEYDOWN, vk, 1, due};
        int32_t d = static_cast<int32_t>(due - GetTickCount());
        return d < 0 ? 0 : d;
    }
    case HC_SKIP:
        ++s.skips;
        s.events.pop_front();
        if (s.events.empty()) UnhookWindowsHook(WH_JOURNALPLAYBACK, ScriptHook);
        return 0;
    default:
        s.others.push_back(nCode);
        return 0;
    }
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TOLVAN_SYSTEM_INI", TOLVAN_BINARY_DIR "/no-such-system.ini", 1);
        w16::SetKeyOutput(nullptr);
        w16test::FreezeTickCount(10000);
        g_script = &script;
        w16test::RecordKeys(&keys);
    }
    void TearDown() override {
        w16::ResetHooks();
        w16test::RecordKeys(nullptr);
        w16test::ThawTickCount();
    }
    void Start(std::initializer_list<std::pair<DWORD, WORD>> evs) {
        script.events.assign(evs);
        SetWindowsHook(WH_JOURNALPLAYBACK, ScriptHook);
    }
    std::vector<WORD> Vks() const {
        std::vector<WORD> v;
        for (auto& e : keys) v.push_back(e.paramL);
        return v;
    }
    Script script;
    std::vector<EVENTMSG> keys;
};

TEST_F(Journal, WaitsForEachEventThenDeliversAndConsumesIt) {
    EXPECT_EQ(w16::JournalPump(64), -1);  // no hook, nothing to do
    Start({{10000, 'A'}, {10000, 'B'}, {10040, 'C'}, {10040, 'D'}});
    EXPECT_EQ(w16::JournalPump(64), 40);
    EXPECT_EQ(Vks(), (std::vector<WORD>{'A', 'B'}));
    EXPECT_EQ(script.skips, 2);
    w16test::AdvanceTicks(15);
    EXPECT_EQ(w16::JournalPump(64), 25);  // asked again: the delay shrinks
    EXPECT_EQ(keys.size(), 2u);
    w16test::AdvanceTicks(25);
    EXPECT_EQ(w16::JournalPump(64), 0);  // the hook removed itself: look again
    EXPECT_EQ(w16::JournalPump(64), -1);
    EXPECT_EQ(Vks(), (std::vector<WORD>{'A', 'B', 'C', 'D'}));
    EXPECT_EQ(script.skips, 4);
    EXPECT_EQ(keys[2].message, WM_KEYDOWN);
    EXPECT_EQ(DWORD(keys[2].time), 10040u);
}

// The file make bench names for the playback's start times is written as
// the key log is: never through a link, and created for the user alone.
// The engine reads the variable once, so this test sets it before any
// playback of its process.
TEST_F(Journal, ThePlaybackClockFileIsNeverReachedThroughALink) {
    tolvantest::TempDir dir;
    std::string clock = dir / "playback.clock", target = dir / "elsewhere";
    tolvantest::WriteFile(target, "");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), clock.c_str()), 0);
    setenv("TOLVAN_PLAYBACK_CLOCK", clock.c_str(), 1);
    Start({{10000, 'A'}});
    EXPECT_EQ(w16::JournalPump(64), 0);
    EXPECT_EQ(tolvantest::ReadFile(target), "");

    ASSERT_EQ(unlink(clock.c_str()), 0);
    w16test::AdvanceTicks(1000);
    Start({{11000, 'B'}});
    EXPECT_EQ(w16::JournalPump(64), 0);
    EXPECT_EQ(Vks(), (std::vector<WORD>{'A', 'B'}));
    std::string written = tolvantest::ReadFile(clock);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    struct stat st {};
    ASSERT_EQ(stat(clock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unsetenv("TOLVAN_PLAYBACK_CLOCK");
}

TEST_F(Journal, BatchLimitLeavesTheRestForTheNextTurn) {
    Start({{0, '1'}, {0, '2'}, {0, '3'}, {0, '4'}, {0, '5'}});
    EXPECT_EQ(w16::JournalPump(0), 0);  // a look, no delivery
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(script.skips, 0);
    EXPECT_EQ(w16::JournalPump(2), 0);
    EXPECT_EQ(Vks(), (std::vector<WORD>{'1', '2'}));
    EXPECT_EQ(w16::JournalPump(2), 0);
    EXPECT_EQ(w16::JournalPump(2), 0);
    EXPECT_EQ(w16::JournalPump(2), -1);
    EXPECT_EQ(Vks(), (std::vector<WORD>{'1', '2', '3', '4', '5'}));
}

// Takes every second event only; the rest must come again, once.
class Reluctant final : public w16::KeyOutput {
public:
    explicit Reluctant(std::vector<EVENTMSG>* sink) : sink_(sink) {}
    bool Deliver(const EVENTMSG& ev) override {
        if (++calls_ % 2) return false;
        sink_->push_back(ev);
        return true;
    }
    const char* Name() const override { return "reluctant"; }

private:
    std::vector<EVENTMSG>* sink_;
    int calls_ = 0;
};

TEST_F(Journal, AnEventTheOutputRefusesIsOfferedAgainNotLostNorDoubled) {
    w16::SetKeyOutput(std::make_unique<Reluctant>(&keys));
    Start({{0, 'A'}, {0, 'B'}, {0, 'C'}});
    long wait = w16::JournalPump(64);
    EXPECT_GT(wait, 0);  // a refusal means "later", not a busy loop
    EXPECT_TRUE(keys.empty());
    int turns = 0;
    while (wait >= 0) {
        w16test::AdvanceTicks(static_cast<DWORD>(wait));
        wait = w16::JournalPump(64);
        ASSERT_LT(++turns, 20);
    }
    EXPECT_EQ(Vks(), (std::vector<WORD>{'A', 'B', 'C'}));
    EXPECT_EQ(script.skips, 3);
}

TEST_F(Journal, SystemModalBoxPausesPlaybackAndTellsTheHook) {
    Start({{0, 'A'}, {0, 'B'}});
    w16::JournalSysModal(true);
    w16::JournalSysModal(true);  // nested: only the outer one counts
    EXPECT_EQ(w16::JournalPump(64), -1);
    EXPECT_TRUE(keys.empty());
    w16::JournalSysModal(false);
    EXPECT_EQ(script.others, std::vector<int16_t>{HC_SYSMODALON});
    w16::JournalSysModal(false);
    EXPECT_EQ(script.others, (std::vector<int16_t>{HC_SYSMODALON, HC_SYSMODALOFF}));
    w16::JournalSysModal(false);  // unbalanced: ignored
    EXPECT_EQ(script.others.size(), 2u);
    EXPECT_EQ(w16::JournalPump(64), 0);
    EXPECT_EQ(Vks(), (std::vector<WORD>{'A', 'B'}));
}

TEST_F(Journal, MessageBoxSystemModalGoesThroughTheHook) {
    std::vector<std::string> boxes;
    w16test::RecordMessageBoxes(&boxes);
    Start({{0, 'A'}});
    // A box that only tells waits for the playback; it does not stop it.
    MessageBox(0, "plain", "Box", MB_OK);
    EXPECT_TRUE(script.others.empty());
    EXPECT_TRUE(boxes.empty());
    MessageBox(0, "system", "Box", MB_OK | MB_SYSTEMMODAL);
    EXPECT_EQ(script.others, (std::vector<int16_t>{HC_SYSMODALON, HC_SYSMODALOFF}));
    EXPECT_EQ(boxes, std::vector<std::string>{"Box|system"});
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    EXPECT_EQ(Vks(), std::vector<WORD>{'A'});
    EXPECT_EQ(boxes, (std::vector<std::string>{"Box|system", "Box|plain"}));
    w16test::RecordMessageBoxes(nullptr);
}

// ---- the chain --------------------------------------------------------------------

std::vector<std::string> g_calls;
HOOKPROC g_nextOfA, g_nextOfB, g_nextOfC;
LRESULT HookA(int16_t c, WPARAM w, LPARAM l) {
    g_calls.push_back("A");
    return DefHookProc(c, w, l, &g_nextOfA);
}
LRESULT HookB(int16_t c, WPARAM w, LPARAM l) {
    g_calls.push_back("B");
    return DefHookProc(c, w, l, &g_nextOfB);
}
LRESULT HookC(int16_t c, WPARAM w, LPARAM l) {
    g_calls.push_back("C");
    return DefHookProc(c, w, l, &g_nextOfC);
}

TEST(HookChain, CallsGoDownTheChainAndSkipRemovedHooks) {
    g_calls.clear();
    g_nextOfA = SetWindowsHook(WH_JOURNALPLAYBACK, HookA);
    g_nextOfB = SetWindowsHook(WH_JOURNALPLAYBACK, HookB);
    g_nextOfC = SetWindowsHook(WH_JOURNALPLAYBACK, HookC);
    EXPECT_EQ(g_nextOfA, nullptr);
    EXPECT_EQ(g_nextOfB, &HookA);
    EXPECT_EQ(g_nextOfC, &HookB);
    EXPECT_EQ(HookC(HC_ACTION, 0, 0), 0);  // the end of the chain answers 0
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C", "B", "A"}));

    // C still holds B as its next hook; the call must reach A all the same.
    EXPECT_TRUE(UnhookWindowsHook(WH_JOURNALPLAYBACK, HookB));
    EXPECT_FALSE(UnhookWindowsHook(WH_JOURNALPLAYBACK, HookB));
    g_calls.clear();
    HookC(HC_ACTION, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C", "A"}));

    // Other hook types keep chains of their own.
    EXPECT_EQ(SetWindowsHook(2, HookB), nullptr);
    EXPECT_FALSE(UnhookWindowsHook(2, HookA));
    EXPECT_EQ(DefHookProc(0, 0, 0, nullptr), 0);
    w16::ResetHooks();
}

}  // namespace
