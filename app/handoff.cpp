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

// Blocks done with, waiting for AfterPlayback.  HandOffRoom counts them
// against the queue's room, so with the one being typed they never number
// more than MAXPENDING + 1 and every finished block finds its place.
HGLOBAL Finished[MAXPENDING + 1];
int16_t iFinishedCount;

// What went wrong during a playback, shown once the hook has returned.
char szPlaybackReport[256];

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

WORD RecordsOf(HGLOBAL hMem) {
    WORD w = 0;
    if (auto* lp = static_cast<const BYTE*>(GlobalLock(hMem))) {
        if (GlobalSize(hMem) >= RECORDSTAT_SIZE) w = GetRecordStat(lp).wNumEvents;
        GlobalUnlock(hMem);
    }
    return w;
}

WORD RecordsLeft(HGLOBAL hMem) {
    WORD w = 0;
    if (auto* lp = static_cast<const BYTE*>(GlobalLock(hMem))) {
        if (GlobalSize(hMem) >= RECORDSTAT_SIZE) {
            RECORDSTAT rs = GetRecordStat(lp);
            if (rs.wNumEvents > rs.wNumEventsPlayed) w = static_cast<WORD>(rs.wNumEvents - rs.wNumEventsPlayed);
        }
        GlobalUnlock(hMem);
    }
    return w;
}

}  // namespace

BOOL HandOffRoom(int16_t cBlocks) { return iPendingCount + iFinishedCount + cBlocks <= MAXPENDING; }

void HandOffBlocks(HWND hWnd, const HGLOBAL* phMem, int16_t cBlocks) {
    WORD wBurst = ++wBurstCount;
    for (int16_t i = 0; i < cBlocks; ++i) QueueBlock(phMem[i], wBurst);
    PlayNext(hWnd);
}

void PlayNext(HWND hWnd) {
    BOOL bFinished = FALSE;
    while (hMemPlaying == 0 && iPendingCount > 0 && ProgramState != InTheProgram) {
        PENDINGBLOCK p = TakeBlock();
#if defined(TOLVAN_TESTING)
        if (lpfnHandOffWatch) lpfnHandOffWatch(p.hMem);
#endif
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
        std::snprintf(szPlaybackReport, sizeof szPlaybackReport,
                      "Typing was interrupted by a system message: %lu key events of the last scan were not "
                      "typed. Check what the application received and scan again.",
                      static_cast<unsigned long>(dwLost));
    }
    FinishBlock(hMem);
    PostMessage(hWnd, WM_AFTERPLAYBACK, 0, 0);
    PlayNext(hWnd);
}

void AfterPlayback(HWND hWnd) {
    // A block somebody still holds locked is kept for the next time.
    int16_t iKept = 0;
    for (int16_t i = 0; i < iFinishedCount; ++i)
        if (GlobalFree(Finished[i]) != 0) Finished[iKept++] = Finished[i];
    iFinishedCount = iKept;
    if (szPlaybackReport[0]) {
        char szText[sizeof szPlaybackReport];
        std::strcpy(szText, szPlaybackReport);
        szPlaybackReport[0] = '\0';
        ErrorBox(hWnd, szText);
    }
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
    return iUnfinished;
}

#if defined(TOLVAN_TESTING)
void (*lpfnHandOffWatch)(HGLOBAL hMemEvents) = nullptr;
HGLOBAL PlayingBlock() { return hMemPlaying; }
int16_t PendingBlocks() { return iPendingCount; }
#endif
