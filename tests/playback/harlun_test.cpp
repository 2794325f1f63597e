// Harlun driven the way the system drives it: starts through HARLUN, then
// the hook procedure called with each hook code.
#include "internal/journal.h"
#include "playback_fixture.h"

namespace {

using namespace playback_test;

// HC_GETNEXT hands the event back through lParam and returns the milliseconds still to wait. It
// consumes nothing; a separate HC_SKIP moves on to the next record.
EVENTMSG GetNext(LRESULT* delay) {
    EVENTMSG ev{};
    *delay = JRNLPLYBKHOOKFUNC(HC_GETNEXT, 0, reinterpret_cast<LPARAM>(&ev));
    return ev;
}

using HarlunTest = PlaybackTest;

TEST_F(HarlunTest, EmptyBlockIsRefusedButItsHeaderIsStamped) {
    w16test::FreezeTickCount(5000);
    HGLOBAL empty = MakeBlock({});
    // Values a start would not write itself, so the checks below show that even the refused start
    // reset the count from 7 to 0 and the time from 1 to the current tick, 5000.
    EditHeader(empty, [](RECORDSTAT& r) {
        r.wNumEventsPlayed = 7;
        r.dwStartTime = 1;
    });

    EXPECT_EQ(HARLUN(PLAY_START, empty, kNotify, hwnd), REC_NOEVENTS);
    EXPECT_EQ(JournalHead(), nullptr);
    EXPECT_TRUE(Notes().empty());
    RECORDSTAT r = Header(empty);
    EXPECT_EQ(r.wNumEventsPlayed, 0);
    EXPECT_EQ(DWORD(r.dwStartTime), 5000u);
    EXPECT_EQ(w16test::GlobalLockCount(empty), 0);

    HGLOBAL one = MakeBlock({{WM_KEYDOWN, 0x31}});
    EXPECT_EQ(HARLUN(PLAY_START, one, kNotify, hwnd), REC_OK);
    EXPECT_EQ(JournalHead(), &JRNLPLYBKHOOKFUNC);
}

TEST_F(HarlunTest, OneEventBlockFromStartToNotification) {
    w16test::FreezeTickCount(1000);
    HGLOBAL h = MakeBlock({{WM_KEYUP, 0x0D}});
    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    EXPECT_EQ(JournalHead(), &JRNLPLYBKHOOKFUNC);
    EXPECT_EQ(DWORD(Header(h).dwStartTime), 1000u);

    // Asked twice, the hook gives the same event both times.
    for (int i = 0; i < 2; ++i) {
        LRESULT delay = -1;
        EVENTMSG ev = GetNext(&delay);
        EXPECT_EQ(delay, 0);
        EXPECT_EQ(ev.message, WM_KEYUP);
        EXPECT_EQ(ev.paramL, 0x0D);
        EXPECT_EQ(ev.paramH, 1);
        EXPECT_EQ(DWORD(ev.time), 1000u);
        EXPECT_EQ(w16test::GlobalLockCount(h), 0);
    }
    EXPECT_TRUE(Notes().empty());
    // Skipping the last event ends the playback inside this call: the hook is removed and the
    // window procedure has run before it returns, so no message loop is needed to see the note.
    EXPECT_EQ(JRNLPLYBKHOOKFUNC(HC_SKIP, 0, 0), 0);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].hwnd, hwnd);
    EXPECT_EQ(Notes()[0].message, kNotify);
    EXPECT_EQ(Notes()[0].wParam, 0);
    EXPECT_EQ(Notes()[0].lParam, 0);
    EXPECT_EQ(JournalHead(), nullptr);
    EXPECT_EQ(Header(h).wNumEventsPlayed, 1);
    EXPECT_EQ(w16test::GlobalLockCount(h), 0);
    // Idle again: the next block is taken.
    EXPECT_EQ(HARLUN(PLAY_START, MakeBlock({{WM_KEYDOWN, 0x20}}), kNotify, hwnd), REC_OK);
}

TEST_F(HarlunTest, SecondStartDuringPlaybackIsRefusedAndLeavesBothAlone) {
    HGLOBAL first = MakeBlock({{WM_KEYDOWN, 0x41}, {WM_KEYUP, 0x41}});
    HWND other = MakeNotifyWindow();
    HGLOBAL second = MakeBlock({{WM_KEYDOWN, 0x42}, {WM_KEYUP, 0x42}});
    EditHeader(second, [](RECORDSTAT& r) {
        r.wNumEventsPlayed = 3;
        r.dwStartTime = 77;
    });

    ASSERT_EQ(HARLUN(PLAY_START, first, kNotify, hwnd), REC_OK);
    // One event is consumed first. If the refused start reset the position, the next HC_GETNEXT
    // would give the key-down of 0x41 again instead of its key-up.
    JRNLPLYBKHOOKFUNC(HC_SKIP, 0, 0);
    EXPECT_EQ(HARLUN(PLAY_START, second, WM_USER + 9, other), REC_ACTIVE);
    // Unlike the empty block, this one is refused before its header is stamped: 3 and 77 stay.
    EXPECT_EQ(Header(second).wNumEventsPlayed, 3);
    EXPECT_EQ(DWORD(Header(second).dwStartTime), 77u);

    LRESULT delay;
    EVENTMSG ev = GetNext(&delay);
    EXPECT_EQ(ev.message, WM_KEYUP);
    EXPECT_EQ(ev.paramL, 0x41);
    JRNLPLYBKHOOKFUNC(HC_SKIP, 0, 0);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].hwnd, hwnd);
    EXPECT_EQ(Notes()[0].message, kNotify);
}

// An event is due at start + time modulo 2^32, and the expected delay is the signed difference due
// - now, with negatives raised to 0. Across the wrap, 0xFFFFFF00 + 512 gives 256, which at
// 0xFFFFFF80 is 384 ms ahead. In the last row due - now is -261, so the answer is 0; an unsigned
// difference would mean a wait of weeks.
TEST_F(HarlunTest, DelaysCountDownToZeroAcrossTheTickWrap) {
    struct Case {
        DWORD start, time, now, delay, due;
    } cases[] = {
        {100000, 500, 100200, 300, 100500},
        {100000, 500, 100450, 50, 100500},
        {100000, 500, 100600, 0, 100500},          // late: 0, never negative
        {0xFFFFFF00u, 512, 0xFFFFFF80u, 384, 256},  // due after the wrap
        {0xFFFFFF00u, 512, 300, 0, 256},            // and late after it
        {0xFFFFFF00u, 0, 5, 0, 0xFFFFFF00u},        // due before the wrap, asked after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " time " << c.time << " now " << c.now);
        w16test::FreezeTickCount(c.start);
        HGLOBAL h = MakeBlock({{WM_KEYDOWN, 0x41}});
        // The first record follows the 8-byte header, where MakeBlock puts it through
        // RECORDSTAT_SIZE. The block is moveable, so the pointer is fetched again after the hook
        // has run.
        auto* rec = reinterpret_cast<LPEVENTMSG>(static_cast<BYTE*>(GlobalLock(h)) + 8);
        rec->time = c.time;
        GlobalUnlock(h);
        ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
        w16test::FreezeTickCount(c.now);
        LRESULT delay;
        EVENTMSG ev = GetNext(&delay);
        EXPECT_EQ(delay, static_cast<LRESULT>(c.delay));
        EXPECT_EQ(DWORD(ev.time), c.due);
        // The stored record keeps its relative time.
        rec = reinterpret_cast<LPEVENTMSG>(static_cast<BYTE*>(GlobalLock(h)) + 8);
        // Writing the due time back would make a repeated HC_GETNEXT add the start tick twice.
        EXPECT_EQ(DWORD(rec->time), c.time);
        GlobalUnlock(h);
        // The event was not skipped, so the playback is still active and the next row's start
        // would get REC_ACTIVE.
        HARLUN(PLAY_STOP, 0, 0, 0);
    }
}

// Stands below Harlun in the chain, where the system's own handling would be.
std::vector<int16_t> g_passedOn;
// Answers a value of its own and calls nothing further down, so 0x1234 coming out of Harlun's hook
// proves both that the code was passed on and that the result was handed back.
LRESULT Below(int16_t nCode, WPARAM, LPARAM) {
    g_passedOn.push_back(nCode);
    return 0x1234;
}

TEST_F(HarlunTest, SystemModalCodesFourGoesOnFiveEndsThePlayback) {
    g_passedOn.clear();
    // SetWindowsHook puts the newest procedure at the head, so Below has to go in before the start
    // for Harlun to stand above it.
    SetWindowsHook(WH_JOURNALPLAYBACK, Below);
    HGLOBAL h = MakeBlock({{WM_KEYDOWN, 0x41}, {WM_KEYUP, 0x41}, {WM_KEYDOWN, 0x42}});
    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    JRNLPLYBKHOOKFUNC(HC_SKIP, 0, 0);

    for (int16_t code : {HC_ACTION, HC_NOREMOVE, HC_SYSMODALON, int16_t(42), int16_t(-1)})
        EXPECT_EQ(JRNLPLYBKHOOKFUNC(code, 0, 0), 0x1234) << code;
    EXPECT_EQ(g_passedOn, (std::vector<int16_t>{HC_ACTION, HC_NOREMOVE, HC_SYSMODALON, 42, -1}));
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(JournalHead(), &JRNLPLYBKHOOKFUNC);
    EXPECT_EQ(Header(h).wNumEventsPlayed, 1);

    g_passedOn.clear();
    // The code travels on even though this same call ends the playback and takes the hook out of
    // the chain, and the caller still gets Below's answer.
    EXPECT_EQ(JRNLPLYBKHOOKFUNC(HC_SYSMODALOFF, 0, 0), 0x1234);
    EXPECT_EQ(g_passedOn, std::vector<int16_t>{HC_SYSMODALOFF});
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].wParam, 0);
    EXPECT_EQ(Notes()[0].lParam, REC_SYSMODALON);
    EXPECT_EQ(JournalHead(), &Below);
    EXPECT_EQ(w16test::GlobalLockCount(h), 0);

    // The next start reports success again.
    Notes().clear();
    ASSERT_EQ(HARLUN(PLAY_START, MakeBlock({{WM_KEYDOWN, 0x41}}), kNotify, hwnd), REC_OK);
    JRNLPLYBKHOOKFUNC(HC_SKIP, 0, 0);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].lParam, REC_OK);
    // The fixture's TearDown removes no hooks; left in, Below would still be in the chain for a
    // later test in the same process.
    UnhookWindowsHook(WH_JOURNALPLAYBACK, Below);
}

TEST_F(HarlunTest, StopWhileIdleStillNotifiesOtherCommandsDoNothing) {
    HGLOBAL h = MakeBlock({{WM_KEYDOWN, 0x41}});
    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    EXPECT_EQ(HARLUN(2, h, kNotify, hwnd), REC_OK);
    EXPECT_EQ(HARLUN(0xFFFF, 0, 0, 0), REC_OK);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(JournalHead(), &JRNLPLYBKHOOKFUNC);

    // A stop ignores its arguments and uses what the last start stored.
    EXPECT_EQ(HARLUN(PLAY_STOP, 0, 0x7777, 0), REC_OK);
    EXPECT_EQ(JournalHead(), nullptr);
    // The playback is already over, yet this stop notifies too, which makes two notes for two
    // stops.
    EXPECT_EQ(HARLUN(PLAY_STOP, 0, 0, 0), REC_OK);
    ASSERT_EQ(Notes().size(), 2u);
    for (const Note& n : Notes()) {
        EXPECT_EQ(n.hwnd, hwnd);
        EXPECT_EQ(n.message, kNotify);
        EXPECT_EQ(n.lParam, REC_OK);
    }
    EXPECT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
}

TEST_F(HarlunTest, BadHandlesAreRefusedWithoutAHook) {
    HGLOBAL stale = MakeBlock({{WM_KEYDOWN, 0x41}});
    GlobalFree(stale);
    HGLOBAL tooShort = GlobalAlloc(GMEM_MOVEABLE, 4);
    HGLOBAL lying = MakeBlock({{WM_KEYDOWN, 0x41}});
    EditHeader(lying, [](RECORDSTAT& r) { r.wNumEvents = 2; });  // one record more than it holds
    for (HGLOBAL bad : {HGLOBAL(0), stale, tooShort, lying}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(HARLUN(PLAY_START, bad, kNotify, hwnd), REC_NOEVENTS);
        EXPECT_EQ(JournalHead(), nullptr);
    }
    // A refusal that comes after locking has to unlock again, or the caller's block would stay
    // pinned.
    EXPECT_EQ(w16test::GlobalLockCount(tooShort), 0);
    EXPECT_EQ(w16test::GlobalLockCount(lying), 0);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(HARLUN(PLAY_START, MakeBlock({{WM_KEYDOWN, 0x41}}), kNotify, hwnd), REC_OK);
}

TEST_F(HarlunTest, BlockFreedDuringPlaybackEndsItWithoutReadingIt) {
    HGLOBAL h = MakeBlock({{WM_KEYDOWN, 0x41}, {WM_KEYUP, 0x41}, {WM_KEYDOWN, 0x42}});
    ASSERT_EQ(HARLUN(PLAY_START, h, kNotify, hwnd), REC_OK);
    // Types one event and returns 0, meaning look again at once, as the second is already due.
    EXPECT_EQ(w16::JournalPump(1), 0);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(GlobalFree(h), 0);
    // The engine gets no event from the ended playback, so types nothing.
    w16::JournalPump(64);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(JournalHead(), nullptr);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].lParam, REC_NOMEMORY);
}

// The window that hears of the end starts the next block from inside the
// hook call, as the program may.
HGLOBAL g_next = 0;
// Runs inside the HC_SKIP that ended the first block. REC_OK here requires Harlun to be idle
// before it sends the note. Clearing g_next keeps the end of the second block from starting it
// once more.
void StartNext(HWND hWnd) {
    if (g_next) {
        EXPECT_EQ(HARLUN(PLAY_START, g_next, kNotify, hWnd), REC_OK);
        g_next = 0;
    }
}

TEST_F(HarlunTest, LockCountsReturnToTheStartEvenWhenTheNextBlockStartsInside) {
    HGLOBAL first = MakeBlock({{WM_KEYDOWN, 0x41}, {WM_KEYUP, 0x41}});
    HGLOBAL second = MakeBlock({{WM_KEYDOWN, 0x42}, {WM_KEYUP, 0x42}});
    g_next = second;
    OnNotify() = StartNext;
    ASSERT_EQ(HARLUN(PLAY_START, first, kNotify, hwnd), REC_OK);

    // One loop covers both blocks: the nested start has put the hook back by the time the ending
    // HC_SKIP returns, so JournalHead still finds it.
    while (JournalHead() == &JRNLPLYBKHOOKFUNC) {
        LRESULT delay;
        EVENTMSG ev = GetNext(&delay);
        keys.push_back(ev);
        JRNLPLYBKHOOKFUNC(HC_SKIP, 0, 0);
        EXPECT_EQ(w16test::GlobalLockCount(first), 0);
        EXPECT_EQ(w16test::GlobalLockCount(second), 0);
        ASSERT_LT(keys.size(), 10u);
    }
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[1].paramL, 0x41);
    EXPECT_EQ(keys[2].paramL, 0x42);
    EXPECT_EQ(keys[3].message, WM_KEYUP);
    EXPECT_EQ(Notes().size(), 2u);
    // The outer call must not count its last event in the block started inside it: two events
    // stand in each header.
    EXPECT_EQ(Header(first).wNumEventsPlayed, 2);
    EXPECT_EQ(Header(second).wNumEventsPlayed, 2);
}

}  // namespace
