// Hook chains and the journal-playback engine.
//
// The message loop drives playback: it asks the head of the
// WH_JOURNALPLAYBACK chain for the current event (HC_GETNEXT), waits the
// delay the hook returns, hands the event to the key output and then tells
// the hook it was consumed (HC_SKIP).  The hook alone decides what comes
// next, so asking twice for the same event is harmless.
#include <algorithm>
#include <map>
#include <vector>

#include "internal/clock.h"
#include "internal/journal.h"
#include "internal/keyout.h"
#include "internal/window.h"
#include "w16/keyboard.h"
#include "w16/user.h"

namespace w16 {
namespace {

// How long to wait before offering an event again that the output could not
// take.
constexpr long kRetryMs = 10;

struct Hooks {
    std::map<int16_t, std::vector<HOOKPROC>> chains;  // head first
    // A hook that was removed, and the one that followed it then.  A hook
    // installed above it still holds its address as "the next hook" and
    // passes calls on through it; they go on down the chain instead of
    // stopping at a procedure that is no longer installed.
    std::map<HOOKPROC, HOOKPROC> removed;
};

// Never destroyed: a library unloaded at exit still unhooks itself after
// the static objects are gone.
Hooks& InstalledHooks() {
    static Hooks& hooks = *new Hooks;
    return hooks;
}

struct Journal {
    bool pumping = false;     // inside JournalPump: it owns the current event
    int sysModal = 0;         // depth of system-modal boxes
    bool delivered = false;   // an event went out since start-up
    DWORD lastDelivery = 0;
    bool scanContinues = false;  // the playback's block is not its scan's last
    bool endHeldBack = false;    // a playback ended that the output was not told of
    std::vector<BYTE> down;      // keys the playback holds down, in press order
    std::vector<BYTE> again;     // shift keys let go at a stop, to press before going on
    DWORD lastFocusLook = 0;
    bool focusLooked = false;
};

Journal& JournalState() {
    static Journal journal;
    return journal;
}

bool IsKeyDown(const EVENTMSG& ev) { return ev.message == WM_KEYDOWN || ev.message == WM_SYSKEYDOWN; }

// Keeps what the playback holds down up to date with an event it sent.
void NoteDelivered(const EVENTMSG& ev) {
    auto& down = JournalState().down;
    BYTE vk = static_cast<BYTE>(ev.paramL & 0xFF);
    auto it = std::find(down.begin(), down.end(), vk);
    if (IsKeyDown(ev)) {
        if (it == down.end()) down.push_back(vk);
    } else if (it != down.end()) {
        down.erase(it);
    }
}

EVENTMSG KeyEvent(UINT message, BYTE vk) {
    EVENTMSG ev{};
    ev.message = message;
    ev.paramL = vk;
    ev.paramH = 1;
    ev.time = Now();
    return ev;
}

// Whether one of our own windows is active, so that a key would land in it.
// The display's activation report can come too late for a key already
// sent, so with a pace between keys we also ask the display server before
// each key (when mayAsk: no character is half sent).  At full speed we ask
// at most every 10 ms.
bool OwnWindowActive(int pace, bool mayAsk) {
    if (AppActive()) return true;
    if (!mayAsk) return false;
    auto& j = JournalState();
    DWORD now = Now();
    if (pace <= 0 && j.focusLooked && TickDiff(now, j.lastFocusLook) < 10) return false;
    j.focusLooked = true;
    j.lastFocusLook = now;
    return DisplayFocusIsOurs();
}

// Stops before a key would go into our own window: releases what the scan
// holds down, keeping its shift keys to press again once another
// application is active.  False while the output takes no more.
bool LetGoForStop() {
    auto& j = JournalState();
    while (!j.down.empty()) {
        BYTE vk = j.down.back();
        if (!CurrentKeyOutput().Deliver(KeyEvent(WM_KEYUP, vk))) return false;
        j.down.pop_back();
        // A shift key is pressed again, since the key it shifts is still to
        // come; any other key was typed already and would type twice.
        if (IsModifierVk(vk)) j.again.insert(j.again.begin(), vk);
    }
    return true;
}

// The playback has ended: releases every key it still holds down, outside
// the playback's own order.  Keys are held only when a block was stopped
// part-way.
void LetGoOfAll() {
    auto& j = JournalState();
    if (j.down.empty()) return;
    KeyOutput& out = CurrentKeyOutput();
    while (!j.down.empty() && out.Deliver(KeyEvent(WM_KEYUP, j.down.back()))) j.down.pop_back();
    // An output that takes nothing more has nothing of ours to release.
    j.down.clear();
    out.Flush();
}

HOOKPROC Head(int16_t idHook) {
    auto& chains = InstalledHooks().chains;
    auto it = chains.find(idHook);
    return it == chains.end() || it->second.empty() ? nullptr : it->second.front();
}

bool Installed(HOOKPROC p) {
    for (auto& [id, procs] : InstalledHooks().chains)
        if (std::find(procs.begin(), procs.end(), p) != procs.end()) return true;
    return false;
}

}  // namespace

// How long one batch of the playback may take before the loop looks at its
// timers: a fifth of the program's 50 ms tick.
constexpr int32_t kBatchMs = 10;

long JournalPump(int maxEvents) {
    auto& j = JournalState();
    // A playback call that runs a modal loop of its own (a message box from
    // the key output, a window procedure behind the end notification) must
    // not take the event the outer call is still delivering.
    if (j.pumping || j.sysModal > 0) return -1;
    if (!Head(WH_JOURNALPLAYBACK)) return -1;
    j.pumping = true;
    int delivered = 0;
    // One flush for the whole batch: the output sends its events in one go
    // instead of one request stream per event.
    struct Leave {
        bool& flag;
        int& delivered;
        ~Leave() {
            if (delivered > 0) CurrentKeyOutput().Flush();
            flag = false;
        }
    } leave{j.pumping, delivered};

    const int pace = KeyPaceMs();
    const DWORD start = Now();
    BYTE heldBack = 0;  // a key the output has not pressed yet
    for (;;) {
        HOOKPROC proc = Head(WH_JOURNALPLAYBACK);
        // After the last event the window that heard of the end may have
        // posted something; "look again now" gets the loop to it at once.
        if (!proc) return delivered > 0 ? 0 : -1;
        EVENTMSG ev{};
        LRESULT due = proc(HC_GETNEXT, 0, reinterpret_cast<LPARAM>(&ev));
        // The hook may end its playback while answering; what it left in ev
        // then is no event.
        if (Head(WH_JOURNALPLAYBACK) != proc) continue;
        if (due > 0) return due;
        // An output that holds a key's press back until its release (XTEST
        // does, so that the server never repeats it) sends the press only
        // then: the release follows at once, or the press would go out a
        // pace after the look at the focus that let it go.
        bool releaseNow = heldBack != 0 && ev.message == WM_KEYUP && static_cast<BYTE>(ev.paramL & 0xFF) == heldBack;
        heldBack = 0;
        if (pace > 0 && j.delivered && !releaseNow) {
            int32_t left = TickDiff(j.lastDelivery + static_cast<DWORD>(pace), Now());
            if (left > 0) return left;
        }
        // Nothing goes down while one of our windows is active; a release
        // still goes out, so no key stays held in the meantime.  The display
        // server is asked only before this call sent anything: the output
        // may hold the server in the middle of a character.
        if (IsKeyDown(ev) && maxEvents > 0 && OwnWindowActive(pace, delivered == 0)) {
            bool letGo = LetGoForStop();
            delivered += letGo ? 1 : 0;
            // Activation comes as a display event, which ends the wait; a
            // focus the display has not reported yet is looked at again.
            return letGo && AppActive() ? -1 : kRetryMs;
        }
        // A batch gives way to the timers after a while: with a slow key
        // output (an X server busy with other clients) a full batch can
        // outlast the burst timer's tick, and late ticks miss the quiet
        // that ends the next burst, which then runs into the one after it.
        // Never in the middle of a character, though: the output holds the
        // X server for it, and a keymap changed meanwhile would turn it
        // into another.
        if ((delivered >= maxEvents || (delivered > 0 && TickDiff(Now(), start) >= kBatchMs)) &&
            !CurrentKeyOutput().MidCharacter())
            return 0;
        // The start of a run of deliveries, one after a pause of 100 ms or
        // more: the benchmarks time the typing from there.
        if (delivered == 0 && (!j.delivered || TickDiff(Now(), j.lastDelivery) >= 100)) NotePlaybackRun();
        // After a stop, the shift keys it let go come first, each an event
        // of its own, before the key they shift.  One the block lets go of
        // itself (a scan cut short at the program's end) is up already.
        if (!IsKeyDown(ev)) {
            auto it = std::find(j.again.begin(), j.again.end(), static_cast<BYTE>(ev.paramL & 0xFF));
            if (it != j.again.end()) j.again.erase(it);
        }
        bool pressAgain = !j.again.empty() && IsKeyDown(ev);
        EVENTMSG out = pressAgain ? KeyEvent(WM_KEYDOWN, j.again.front()) : ev;
        // Not taken: the same event is asked for and offered again.
        if (!CurrentKeyOutput().Deliver(out)) return kRetryMs;
        NoteDelivered(out);
        j.delivered = true;
        // A release sent at once takes the pace it skipped from the next
        // event, so the keys keep their spacing.
        j.lastDelivery = Now() + (releaseNow && pace > 0 ? static_cast<DWORD>(pace) : 0);
        ++delivered;
        if (pressAgain) {
            j.again.erase(j.again.begin());
            continue;
        }
        BYTE vk = static_cast<BYTE>(out.paramL & 0xFF);
        if (IsKeyDown(out) && !IsModifierVk(vk) && CurrentKeyOutput().MidCharacter()) heldBack = vk;
        if (Head(WH_JOURNALPLAYBACK) == proc) proc(HC_SKIP, 0, 0);
    }
}

bool JournalBusy() { return JournalState().pumping || Head(WH_JOURNALPLAYBACK) != nullptr; }

void JournalSysModal(bool bOn) {
    auto& j = JournalState();
    // Only the outermost of nested system-modal boxes counts.
    if (bOn) {
        if (j.sysModal++ == 0) {
            if (HOOKPROC p = Head(WH_JOURNALPLAYBACK)) p(HC_SYSMODALON, 0, 0);
            // A box may stay up for long; another program's typing must not
            // wait for it.
            if (KeyOutput* out = KeyOutputInUse()) out->PlaybackEnded();
        }
        return;
    }
    if (j.sysModal == 0) return;
    if (--j.sysModal == 0)
        if (HOOKPROC p = Head(WH_JOURNALPLAYBACK)) p(HC_SYSMODALOFF, 0, 0);
}

void ResetHooks() {
    InstalledHooks().chains.clear();
    InstalledHooks().removed.clear();
    JournalState() = Journal{};
}

}  // namespace w16

using namespace w16;

HOOKPROC SetWindowsHook(int16_t idHook, HOOKPROC lpfn) {
    if (!lpfn) return nullptr;
    auto& procs = InstalledHooks().chains[idHook];
    // Installed twice, a procedure would pass calls on to itself; it moves
    // to the head instead.
    procs.erase(std::remove(procs.begin(), procs.end(), lpfn), procs.end());
    HOOKPROC next = procs.empty() ? nullptr : procs.front();
    procs.insert(procs.begin(), lpfn);
    InstalledHooks().removed.erase(lpfn);
    // The scan goes on in this playback.
    if (idHook == WH_JOURNALPLAYBACK) JournalState().endHeldBack = false;
    return next;
}

BOOL UnhookWindowsHook(int16_t idHook, HOOKPROC lpfn) {
    auto& chains = InstalledHooks().chains;
    auto chain = chains.find(idHook);
    if (chain == chains.end()) return FALSE;
    auto& procs = chain->second;
    auto it = std::find(procs.begin(), procs.end(), lpfn);
    if (it == procs.end()) return FALSE;
    HOOKPROC after = (it + 1 == procs.end()) ? nullptr : *(it + 1);
    procs.erase(it);
    bool playbackEnded = procs.empty() && idHook == WH_JOURNALPLAYBACK;
    if (procs.empty()) chains.erase(chain);
    InstalledHooks().removed[lpfn] = after;
    if (playbackEnded) {
        // A block played to its end has let go of its keys itself; one
        // stopped from outside the playback (the program closes, a
        // system-modal box) leaves none down either.  What a stop for our
        // own window let go is not owed to the next block.
        if (!JournalState().pumping) LetGoOfAll();
        JournalState().again.clear();
        if (JournalState().scanContinues) {
            JournalState().endHeldBack = true;
        } else if (KeyOutput* out = KeyOutputInUse()) {
            out->PlaybackEnded();
        }
    }
    return TRUE;
}

LRESULT DefHookProc(int16_t nCode, WPARAM wParam, LPARAM lParam, HOOKPROC* lplpfnNextHook) {
    if (!lplpfnNextHook) return 0;
    HOOKPROC next = *lplpfnNextHook;
    auto& removed = InstalledHooks().removed;
    // Bounded: every step follows an older removal, but a bound costs nothing.
    for (int hops = 0; next && !Installed(next) && hops < 64; ++hops) {
        auto it = removed.find(next);
        next = it == removed.end() ? nullptr : it->second;
    }
    if (!next || !Installed(next)) return 0;
    return next(nCode, wParam, lParam);
}

void SetScanContinues(BOOL bContinues) {
    auto& j = JournalState();
    j.scanContinues = bContinues != 0;
    if (j.scanContinues || !j.endHeldBack) return;
    j.endHeldBack = false;
    if (!Head(WH_JOURNALPLAYBACK))
        if (KeyOutput* out = KeyOutputInUse()) out->PlaybackEnded();
}
