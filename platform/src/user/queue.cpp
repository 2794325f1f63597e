// The message queue and the one loop of the program.  GetMessage is the only
// place that waits; while it waits it runs the display, the timers, the
// paints and the journal playback, so modal loops (which call it too) keep
// all of them going.
#include <algorithm>
#include <chrono>
#include <deque>
#include <poll.h>
#include <thread>
#include <vector>

#include "internal/clock.h"
#include "internal/display.h"
#include "internal/journal.h"
#include "internal/keymap.h"
#include "internal/report.h"
#include "internal/signals.h"
#include "internal/window.h"
#include "user/queue_internal.h"
#include "w16/user.h"

namespace w16 {
namespace {

struct Timer {
    HWND hwnd;
    UINT id;
    UINT elapse;
    DWORD due;
    TIMERPROC proc;
};

struct Queue {
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    bool quit = false;
    int16_t quitCode = 0;
    UINT nextTimerId = 1;
    // When the display was last pumped, by a look or by a wait.
    std::chrono::steady_clock::time_point pumped;
};

Queue& MessageQueue() {
    static Queue q;
    return q;
}

// How many journal events one turn of the loop may deliver before it looks
// at the queue, the display and the timers again.
constexpr int kJournalBatch = 64;

bool Matches(const MSG& m, HWND hWnd, UINT lo, UINT hi) {
    if (hWnd && m.hwnd != hWnd) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

MSG Make(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    MSG m{};
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = Now();
    return m;
}

bool BelongsTo(HWND candidate, HWND filter) {
    if (!filter) return true;
    for (HWND h = candidate; h; h = GetParent(h))
        if (h == filter) return true;
    return false;
}

// A window that waits for WM_PAINT, parents before children.
HWND FindPaint(HWND filter) {
    std::vector<HWND> stack;
    auto tops = TopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        Window* w = WindowFromHandle(h);
        if (!w || !w->visible) continue;
        if (w->updatePending && w->redraw && BelongsTo(h, filter)) return h;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    return 0;
}

// Returns true and fills *m when a message is ready; otherwise *waitMs says
// how long nothing will happen (-1: until the display wakes us).
// A look at the display this soon after the last one may be left out by
// GetMessage: it waits next if nothing is ready, and its wait takes what the
// display has first.
constexpr auto kPumpRest = std::chrono::milliseconds(2);

bool NextMessage(MSG* m, HWND hWnd, UINT lo, UINT hi, bool remove, bool mayRest, long* waitMs) {
    auto& q = MessageQueue();
    // Idle, a tick then costs one look at the display (its wait), not three;
    // and the keymap changes only with news on the key output's connection,
    // so a socket that has nothing is not read.
    auto now = std::chrono::steady_clock::now();
    if (!mayRest || now - q.pumped >= kPumpRest) {
        DisplayPump(0);
        q.pumped = now;
    }
    if (DisplayWatchedInputSeen()) PollKeymap();
    // Asked to end from outside: the program is closed as its user would
    // close it, from whichever loop runs now, modal ones included.
    if (TakeStopRequest()) BeginStop();

    auto takePosted = [&]() {
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (Matches(*it, hWnd, lo, hi)) {
                *m = *it;
                if (remove) q.posted.erase(it);
                return true;
            }
        }
        if (q.quit) {
            *m = Make(0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
            if (remove) q.quit = false;
            return true;
        }
        return false;
    };
    if (takePosted()) return true;

    long journalWait = JournalPump(remove ? kJournalBatch : 0);
    // Reports held back while keys went out, now that none do.
    ShowWaitingReports();
    // The end of a playback notifies a window procedure, which may post or
    // quit; that comes before paints and timers.
    if (takePosted()) return true;

    if (InRange(WM_PAINT, lo, hi)) {
        if (HWND h = FindPaint(hWnd)) {
            *m = Make(h, WM_PAINT, 0, 0);
            return true;
        }
    }

    long timerWait = -1;
    if (InRange(WM_TIMER, lo, hi)) {
        DWORD now = Now();
        Timer* best = nullptr;
        for (auto& t : q.timers) {
            if (hWnd && !BelongsTo(t.hwnd, hWnd)) continue;
            int32_t left = TickDiff(t.due, now);
            if (left <= 0) {
                if (!best || TickDiff(t.due, best->due) < 0) best = &t;
            } else if (timerWait < 0 || left < timerWait) {
                timerWait = left;
            }
        }
        if (best) {
            *m = Make(best->hwnd, WM_TIMER, static_cast<WPARAM>(best->id), reinterpret_cast<LPARAM>(best->proc));
            // One tick at a time: a slow handler skips ticks rather than
            // queueing a backlog of them.
            if (remove) best->due = now + best->elapse;
            return true;
        }
    }

    long wait = timerWait;
    if (journalWait >= 0 && (wait < 0 || journalWait < wait)) wait = journalWait;
    *waitMs = wait;
    return false;
}

}  // namespace

void WaitForEvents(long waitMs) {
    if (waitMs == 0) return;
    if (DisplayActive()) {
        DisplayPump(static_cast<int>(waitMs < 0 ? -1 : waitMs));
        MessageQueue().pumped = std::chrono::steady_clock::now();
        return;
    }
    // Without a display nothing but a timer, the journal or a signal can
    // wake us; timer and journal have deadlines, and a missing one would
    // mean waiting forever.
    long ms = waitMs < 0 ? 1000 : waitMs;
    if (int fd = StopSignalFd(); fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(ms));
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RemoveWindowFromQueue(HWND h) {
    auto& q = MessageQueue();
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [h](const MSG& m) { return m.hwnd == h; }),
                   q.posted.end());
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [h](const Timer& t) { return h && t.hwnd == h; }),
                   q.timers.end());
}

void ResetQueue() {
    auto& q = MessageQueue();
    q.posted.clear();
    q.timers.clear();
    q.quit = false;
    q.quitCode = 0;
    ResetStop();
    ResetReports();
}

}  // namespace w16

using namespace w16;

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowFromHandle(hWnd);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;
    return proc(hWnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd && !IsWindow(hWnd)) return FALSE;
    MessageQueue().posted.push_back(Make(hWnd, msg, wParam, lParam));
    return TRUE;
}

BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi) {
    if (!lpMsg) return FALSE;
    for (;;) {
        long waitMs = -1;
        if (NextMessage(lpMsg, hWnd, lo, hi, true, true, &waitMs)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        LoopWait(waitMs);
    }
}

BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    long waitMs = -1;
    return NextMessage(lpMsg, hWnd, lo, hi, (wRemoveMsg & PM_REMOVE) != 0, false, &waitMs) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* lpMsg) {
    // Key messages never reach our own queue: the display hands key input to
    // the toolkit's widgets directly.  Nothing to translate.
    return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, Now());
        return 0;
    }
    if (lpMsg->message == WM_PAINT) {
        // The paint is owed once per invalidation, whether or not the
        // procedure validates (a minimized window's handler paints nothing).
        Window* w = WindowFromHandle(lpMsg->hwnd);
        if (!w || !w->updatePending) return 0;
        LRESULT r = SendMessage(lpMsg->hwnd, WM_PAINT, 0, 0);
        ValidateWindow(lpMsg->hwnd);
        return r;
    }
    return SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void PostQuitMessage(int16_t nExitCode) {
    MessageQueue().quit = true;
    MessageQueue().quitCode = nExitCode;
}

UINT SetTimer(HWND hWnd, UINT nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (hWnd && !IsWindow(hWnd)) return 0;
    auto& q = MessageQueue();
    if (!hWnd) nIDEvent = q.nextTimerId++;
    if (uElapse == 0) uElapse = 1;
    DWORD due = Now() + uElapse;
    for (auto& t : q.timers) {
        if (t.hwnd == hWnd && t.id == nIDEvent) {
            t.elapse = uElapse;
            t.due = due;
            t.proc = lpTimerFunc;
            return hWnd ? static_cast<UINT>(1) : nIDEvent;
        }
    }
    q.timers.push_back(Timer{hWnd, nIDEvent, uElapse, due, lpTimerFunc});
    return hWnd ? static_cast<UINT>(1) : nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT nIDEvent) {
    auto& q = MessageQueue();
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent; });
    if (it == q.timers.end()) return FALSE;
    q.timers.erase(it);
    return TRUE;
}

void UpdateWindow(HWND hWnd) {
    Window* w = WindowFromHandle(hWnd);
    if (!w || !w->updatePending || !IsWindowVisible(hWnd)) return;
    SendMessage(hWnd, WM_PAINT, 0, 0);
    ValidateWindow(hWnd);
}
