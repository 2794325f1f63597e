// Harlun replays a keystroke event block through the journal-playback hook.
//
// One set of state serves every caller, so at most one playback runs at a
// time; hMemPlayback alone says whether one does.  The system calls the hook
// procedure for each event; the procedure ends the playback itself once the
// last event has been consumed and then tells the caller's window.
#include "harlun.h"

#include "eventblock.h"

namespace {

HOOKPROC lpfnNextHook = nullptr;
HGLOBAL hMemPlayback = 0;
WORD wPlayResult = REC_OK;
HWND hWndNotify = 0;
WORD wMsgNotify = 0;

RECRESULT PlayStop() {
    UnhookWindowsHook(WH_JOURNALPLAYBACK, JRNLPLYBKHOOKFUNC);
    hMemPlayback = 0;
    // Idle before the window hears of it, so the window may start the next
    // playback straight away.
    SendMessage(hWndNotify, wMsgNotify, 0, static_cast<LPARAM>(static_cast<int16_t>(wPlayResult)));
    return REC_OK;
}

// The block was freed, shrunk or rewritten behind the playback's back: end
// it rather than read bytes that are no longer the block's.
void PlayBroken() {
    wPlayResult = REC_NOMEMORY;
    PlayStop();
}

RECRESULT PlayStart(HGLOBAL hMemEvents, WORD wMsg, HWND hWnd) {
    if (hMemPlayback) return REC_ACTIVE;
    hWndNotify = hWnd;
    wMsgNotify = wMsg;
    wPlayResult = REC_OK;
    hMemPlayback = hMemEvents;

    // A handle that does not lock, or a block too short for the count in its
    // header, has nothing that can be played: refused like an empty block,
    // and no hook goes in.
    auto* lp = static_cast<BYTE*>(GlobalLock(hMemEvents));
    if (!lp) {
        hMemPlayback = 0;
        return REC_NOEVENTS;
    }
    DWORD dwSize = GlobalSize(hMemEvents);
    if (dwSize < RECORDSTAT_SIZE) {
        GlobalUnlock(hMemEvents);
        hMemPlayback = 0;
        return REC_NOEVENTS;
    }
    RECORDSTAT rs = GetRecordStat(lp);
    rs.wNumEventsPlayed = 0;
    rs.dwStartTime = GetTickCount();
    PutRecordStat(lp, rs);
    GlobalUnlock(hMemEvents);

    if (rs.wNumEvents == 0 || dwSize < EventBlockSize(rs.wNumEvents)) {
        hMemPlayback = 0;
        return REC_NOEVENTS;
    }
    lpfnNextHook = SetWindowsHook(WH_JOURNALPLAYBACK, JRNLPLYBKHOOKFUNC);
    return REC_OK;
}

LRESULT GetNext(const BYTE* lp, HGLOBAL hMem, EVENTMSG* lpEvent) {
    if (!lp || GlobalSize(hMem) < RECORDSTAT_SIZE) {
        if (hMemPlayback) PlayBroken();
        return 0;
    }
    RECORDSTAT rs = GetRecordStat(lp);
    WORD wIndex = rs.wNumEventsPlayed;
    if (wIndex >= rs.wNumEvents || GlobalSize(hMem) < EventBlockSize(wIndex + 1u)) {
        PlayBroken();
        return 0;
    }
    EVENTMSG ev = GetEventMsg(lp + EventBlockSize(wIndex));
    DWORD dwDue = ev.time + rs.dwStartTime;
    if (lpEvent) {
        *lpEvent = ev;
        lpEvent->time = dwDue;
    }
    // Signed, so a due time just past the tick counter's wrap is still ahead.
    int32_t lDelay = static_cast<int32_t>(dwDue - GetTickCount());
    return lDelay < 0 ? 0 : lDelay;
}

void Skip(BYTE* lp, HGLOBAL hMem) {
    if (!lp || GlobalSize(hMem) < RECORDSTAT_SIZE) {
        if (hMemPlayback) PlayBroken();
        return;
    }
    RECORDSTAT rs = GetRecordStat(lp);
    ++rs.wNumEventsPlayed;
    PutRecordStat(lp, rs);
    // At or past the end: a count rewritten below the events already played
    // must not leave the hook reading beyond it for ever.
    if (rs.wNumEventsPlayed >= rs.wNumEvents) PlayStop();
}

// The local heap is empty (size 0), so the start-up left no data segment
// lock that would need undoing here.
int16_t LIBMAIN(HINSTANCE /*hInstance*/, WORD /*wDataSeg*/, WORD /*cbHeapSize*/, LPSTR /*lpszCmdLine*/) {
    return 1;
}

__attribute__((constructor)) void HarlunLoad() {
    char szCmdLine[] = "";
    LIBMAIN(0, 0, 0, szCmdLine);
}

__attribute__((destructor)) void HarlunUnload() {
    // The hook must not outlive the code it points to.  No notification: the
    // program that would receive it is going away itself.
    if (hMemPlayback) {
        UnhookWindowsHook(WH_JOURNALPLAYBACK, JRNLPLYBKHOOKFUNC);
        hMemPlayback = 0;
    }
    WEP(0);
}

}  // namespace

RECRESULT HARLUN(WORD wCommand, HGLOBAL hMemEvents, WORD wMsg, HWND hWnd) {
    switch (wCommand) {
    case PLAY_START:
        return PlayStart(hMemEvents, wMsg, hWnd);
    case PLAY_STOP:
        return PlayStop();
    default:
        return REC_OK;
    }
}

LRESULT JRNLPLYBKHOOKFUNC(int16_t nCode, WPARAM wParam, LPARAM lParam) {
    // The block locked here is the one unlocked below, even when this call
    // ends the playback and the window it notifies starts another.
    HGLOBAL hLocked = hMemPlayback;
    auto* lp = static_cast<BYTE*>(GlobalLock(hLocked));
    LRESULT lResult = 0;
    switch (nCode) {
    case HC_GETNEXT:
        lResult = GetNext(lp, hLocked, reinterpret_cast<EVENTMSG*>(lParam));
        break;
    case HC_SKIP:
        Skip(lp, hLocked);
        break;
    case HC_SYSMODALOFF:
        wPlayResult = REC_SYSMODALON;
        PlayStop();
        lResult = DefHookProc(nCode, wParam, lParam, &lpfnNextHook);
        break;
    default:
        lResult = DefHookProc(nCode, wParam, lParam, &lpfnNextHook);
        break;
    }
    if (lp) GlobalUnlock(hLocked);
    return lResult;
}

int16_t WEP(int16_t /*nParameter*/) { return 1; }
