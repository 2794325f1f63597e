// The hand-off of event blocks to Harlun and their lifetime.
//
// A block belongs to this file from the moment a burst's conversion queues
// it until it is freed.  It waits in Pending, in the order the bursts came,
// until Harlun has finished the one before: Harlun types one block at a
// time and refuses another meanwhile, and a refused burst would be a lost
// scan.  Once typed, refused or dropped it moves to Finished, and only
// AfterPlayback frees it: the handler of a message posted when the block
// was finished, so it runs from the message loop after Harlun's hook, which
// holds the block locked while it notifies, has returned.
#include "handoff.h"

#include <cstdio>
#include <cstring>

#include "eventblock.h"
#include "harlun.h"
#include "w16/keyboard.h"
#include "message.h"
#include "utility.h"
#if defined(TOLVAN_TESTING)
#include "testview.h"
#endif

namespace {

constexpr int16_t MAXPENDING = 256;  // at most 16 MB of blocks

struct PENDINGBLOCK {
    HGLOBAL hMem;
    WORD wBurst;  // the blocks of one long burst share a number
};

PENDINGBLOCK Pending[MAXPENDING];
int16_t iPendingHead;
int16_t iPendingCount;
HGLOBAL hMemPlaying;
WORD wBurstPlaying;
WORD wBurstCount;
// Keys of the scan being typed that went out in its blocks before this one.
WORD wBurstKeysTyped;

// Blocks done with, waiting for AfterPlayback.  HandOffRoom counts them
// against the queue's room, so with the one being typed they never number
// more than MAXPENDING + 1 and every finished block finds its place.
HGLOBAL Finished[MAXPENDING + 1];
int16_t iFinishedCount;

// The platform holds our boxes while it knows keys are going out; the
// blocks still waiting here it must be told of.  Blocks held back while
// Tolvan is the active application type nothing meanwhile, and a box over
// Tolvan's own window takes nothing from a scan.
// Nor may another program's keys (a second Tolvan's) come between two
// blocks of one scan, unless the rest of it is held back.
void TellKeysWaiting() {
    SetKeysWaiting(hMemPlaying != 0 || (iPendingCount > 0 && ProgramState != InTheProgram));
    SetScanContinues(hMemPlaying != 0 && iPendingCount > 0 && Pending[iPendingHead].wBurst == wBurstPlaying &&
                     ProgramState != InTheProgram);
}

void QueueBlock(HGLOBAL hMem, WORD wBurst) {
    Pending[(iPendingHead + iPendingCount) % MAXPENDING] = {hMem, wBurst};
    ++iPendingCount;
}

PENDINGBLOCK TakeBlock() {
    PENDINGBLOCK p = Pending[iPendingHead];
    iPendingHead = static_cast<int16_t>((iPendingHead + 1) % MAXPENDING);
    --iPendingCount;
    return p;
}

void PutBackBlock(PENDINGBLOCK p) {
    iPendingHead = static_cast<int16_t>((iPendingHead + MAXPENDING - 1) % MAXPENDING);
    Pending[iPendingHead] = p;
    ++iPendingCount;
}

void FinishBlock(HGLOBAL hMem) { Finished[iFinishedCount++] = hMem; }

// Runs Fxn on the block locked, once its header and records are found to
// be there; returns what Fxn returned, or 0 for a block that cannot be read.
template <class FXN>
WORD ReadBlock(HGLOBAL hMem, FXN Fxn) {
    WORD w = 0;
    if (auto* lp = static_cast<BYTE*>(GlobalLock(hMem))) {
        if (GlobalSize(hMem) >= RECORDSTAT_SIZE) {
            RECORDSTAT rs = GetRecordStat(lp);
            if (GlobalSize(hMem) >= EventBlockSize(rs.wNumEvents) && rs.wNumEventsPlayed <= rs.wNumEvents)
                w = Fxn(lp, rs);
        }
        GlobalUnlock(hMem);
    }
    return w;
}

WORD RecordsOf(HGLOBAL hMem) {
    return ReadBlock(hMem, [](BYTE*, const RECORDSTAT& rs) { return rs.wNumEvents; });
}

WORD RecordsLeft(HGLOBAL hMem) {
    return ReadBlock(hMem, [](BYTE*, const RECORDSTAT& rs) {
        return static_cast<WORD>(rs.wNumEvents - rs.wNumEventsPlayed);
    });
}

// Keys pressed in records [wFrom, wTo) of a locked block: what the user
// would count, Shift and AltGr around a character not included.
WORD KeysIn(const BYTE* lp, WORD wFrom, WORD wTo) {
    WORD n = 0;
    for (WORD i = wFrom; i < wTo; ++i) {
        EVENTMSG ev = GetEventMsg(lp + EventBlockSize(i));
        if (ev.message == WM_KEYDOWN && !IsModifierVk(static_cast<WORD>(ev.paramL))) ++n;
    }
    return n;
}

WORD KeysOf(HGLOBAL hMem) {
    return ReadBlock(hMem, [](BYTE* lp, const RECORDSTAT& rs) { return KeysIn(lp, 0, rs.wNumEvents); });
}

}  // namespace

BOOL HandOffRoom(int16_t cBlocks) { return iPendingCount + iFinishedCount + cBlocks <= MAXPENDING; }

void HandOffBlocks(HWND hWnd, const HGLOBAL* phMem, int16_t cBlocks) {
    WORD wBurst = ++wBurstCount;
    for (int16_t i = 0; i < cBlocks; ++i) QueueBlock(phMem[i], wBurst);
    TellKeysWaiting();
    PlayNext(hWnd);
}

void PlayNext(HWND hWnd) {
    BOOL bFinished = FALSE;
    while (hMemPlaying == 0 && iPendingCount > 0 && ProgramState != InTheProgram) {
        PENDINGBLOCK p = TakeBlock();
        if (p.wBurst != wBurstPlaying) wBurstKeysTyped = 0;
        hMemPlaying = p.hMem;
        wBurstPlaying = p.wBurst;
        RECRESULT r = HARLUN(PLAY_START, p.hMem, WM_PLAYBACKDONE, hWnd);
        if (r == REC_OK) break;
        hMemPlaying = 0;
        if (r == REC_ACTIVE) {
            // Somebody else's playback; the next tick tries again.
            PutBackBlock(p);
            break;
        }
        // Refused without being read (a block with no records).
        FinishBlock(p.hMem);
        bFinished = TRUE;
    }
    TellKeysWaiting();
    if (bFinished) PostMessage(hWnd, WM_AFTERPLAYBACK, 0, 0);
}

void PlaybackEnded(HWND hWnd, LPARAM lParam) {
    HGLOBAL hMem = hMemPlaying;
    if (hMem == 0) return;
    hMemPlaying = 0;
    if (static_cast<WORD>(lParam) == REC_SYSMODALON) {
        // The system cut the playback short; the rest of this scan must not
        // follow as if nothing had happened.
        DWORD dwLost = RecordsLeft(hMem);
        while (iPendingCount > 0 && Pending[iPendingHead].wBurst == wBurstPlaying) {
            HGLOBAL hRest = TakeBlock().hMem;
            dwLost += RecordsOf(hRest);
            FinishBlock(hRest);
        }
        char szText[256];
        std::snprintf(szText, sizeof szText,
                      "Typing was interrupted by a system message: %lu key events of the last scan were not "
                      "typed. Check what the application received and scan again.",
                      static_cast<unsigned long>(dwLost));
        // Still inside the hook's call: the box waits for the typing to end.
        ErrorBox(hWnd, szText);
    }
    else
        wBurstKeysTyped = static_cast<WORD>(wBurstKeysTyped + KeysOf(hMem));
    FinishBlock(hMem);
    PostMessage(hWnd, WM_AFTERPLAYBACK, 0, 0);
    PlayNext(hWnd);
}

void AfterPlayback(HWND /*hWnd*/) {
    // A block somebody still holds locked is kept for the next time.
    int16_t iKept = 0;
    for (int16_t i = 0; i < iFinishedCount; ++i)
        if (GlobalFree(Finished[i]) != 0) Finished[iKept++] = Finished[i];
    iFinishedCount = iKept;
}

void ReportUntypable(HWND hWnd, LPCSTR szChars) {
    if (!szChars || !*szChars) return;
    char szList[2 * 224];
    size_t n = 0;
    for (const char* p = szChars; *p && n + 3 <= sizeof szList; ++p) {
        if (n) szList[n++] = ' ';
        szList[n++] = *p;
    }
    szList[n] = '\0';
    char szLayout[64];
    KeyboardLayoutText(szLayout, sizeof szLayout);
    char szText[768];
    std::snprintf(szText, sizeof szText,
                  "The keyboard layout \"%s\" has no key for these characters, which were left out of the last scan: %s\n\n"
                  "Check what the application received, or choose a layout that has them.",
                  szLayout, szList);
    // Handed over with the scan already queued: the box waits until the
    // scan has been typed.
    ErrorBox(hWnd, szText);
}

void StopTyping(HWND /*hWnd*/, TYPINGSTOPPED* lpStopped) {
    *lpStopped = TYPINGSTOPPED{};
    if (hMemPlaying == 0) {
        lpStopped->iScansNotTyped = DropWaitingBlocks();
        return;
    }
    WORD wTyped = 0, wLeft = 0;
    for (int16_t i = 0; i < iPendingCount; ++i) {
        const PENDINGBLOCK& p = Pending[(iPendingHead + i) % MAXPENDING];
        if (p.wBurst != wBurstPlaying) break;
        wLeft = static_cast<WORD>(wLeft + KeysOf(p.hMem));
    }
    // Nothing waiting may start once the block being typed ends.
    int16_t iScans = DropWaitingBlocks();
    WORD wBlockTyped = ReadBlock(hMemPlaying, [](BYTE* lp, const RECORDSTAT& rs) {
        return KeysIn(lp, 0, rs.wNumEventsPlayed);
    });
    WORD wBlockLeft = ReadBlock(hMemPlaying, [](BYTE* lp, const RECORDSTAT& rs) {
        return KeysIn(lp, rs.wNumEventsPlayed, rs.wNumEvents);
    });
    wTyped = static_cast<WORD>(wBurstKeysTyped + wBlockTyped);
    wLeft = static_cast<WORD>(wLeft + wBlockLeft);
    // The playback stops between two keys, and the platform releases what
    // it holds down as the hook is removed.  The block is finished by the
    // end notification, as after any other end.
    HARLUN(PLAY_STOP, 0, 0, 0);
    TellKeysWaiting();
    // A scan of which no key was typed is counted among those not typed at
    // all; one with only releases left arrived whole.
    if (wLeft > 0 && wTyped == 0)
        wLeft = 0;
    else
        --iScans;
    lpStopped->wKeysTyped = wLeft ? wTyped : 0;
    lpStopped->wKeysLeft = wLeft;
    lpStopped->iScansNotTyped = iScans;
}

int16_t DropWaitingBlocks() {
    // The blocks of one scan stand together, so a scan is a run of one number.
    BOOL bAny = hMemPlaying != 0;
    int16_t iUnfinished = bAny ? 1 : 0;
    WORD wLast = wBurstPlaying;
    for (int16_t i = 0; i < iPendingCount; ++i) {
        WORD wBurst = Pending[(iPendingHead + i) % MAXPENDING].wBurst;
        if (bAny && wBurst == wLast) continue;
        bAny = TRUE;
        wLast = wBurst;
        ++iUnfinished;
    }
    // A block being typed stays Harlun's until its end; the ones that never
    // reached it go now.
    while (iPendingCount > 0) FinishBlock(TakeBlock().hMem);
    TellKeysWaiting();
    return iUnfinished;
}

#if defined(TOLVAN_TESTING)
HGLOBAL PlayingBlock() { return hMemPlaying; }
int16_t PendingBlocks() { return iPendingCount; }
#endif
