/*
 * Builds a burst in movable global memory, each block a record header followed by key events.
 * NewBlock must succeed before the first Reserve, and Reserve comes before each append. An
 * APPENDER must be gone before the next Reserve, which relies on the count its destructor writes
 * back.
 */
#include "message_blocks.h"

#include "utility.h"

BOOL NewBlock(BUILD& b) {
    if (b.cBlocks >= MAXBURSTBLOCKS) {
        b.bTooLong = TRUE;
        return FALSE;
    }
    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, RECORDSTAT_SIZE);
    if (!hMem) return FALSE;
    PutRecordStat(static_cast<BYTE*>(GlobalLock(hMem)), RECORDSTAT{0, 0, GetTickCount()});
    GlobalUnlock(hMem);
    b.hMem[b.cBlocks++] = hMem;
    b.wNumEvents = 0;
    return TRUE;
}

BOOL Reserve(BUILD& b, WORD wRecords, WORD wSpare) {
    if (b.wNumEvents + wRecords > MAX_EVENTS && !NewBlock(b)) return FALSE;
    // Computed only now, because NewBlock may just have reset wNumEvents to 0.
    DWORD dwWant = static_cast<DWORD>(b.wNumEvents) + wRecords + wSpare;
    if (dwWant > MAX_EVENTS) dwWant = MAX_EVENTS;
    HGLOBAL& hMem = b.hMem[b.cBlocks - 1];
    HGLOBAL hNew = GlobalReAlloc(hMem, EventBlockSize(static_cast<WORD>(dwWant)), GMEM_MOVEABLE);
    // The old block survives a failed reallocation and stays listed in b, so FreeBuild still
    // releases it.
    if (!hNew) return FALSE;
    hMem = hNew;
    return TRUE;
}

void FreeBuild(BUILD& b) {
    for (int16_t i = 0; i < b.cBlocks; ++i) GlobalFree(b.hMem[i]);
    // With the count at zero, a second call frees nothing twice.
    b.cBlocks = 0;
}

APPENDER::APPENDER(BUILD& bb) : b(bb), hMem(bb.hMem[bb.cBlocks - 1]) {
    lpBlock = static_cast<BYTE*>(GlobalLock(hMem));
    rs = GetRecordStat(lpBlock);
}

APPENDER::~APPENDER() {
    PutRecordStat(lpBlock, rs);
    b.wNumEvents = rs.wNumEvents;
    GlobalUnlock(hMem);
}

void APPENDER::Down(WORD wKey) {
    KeyDown(reinterpret_cast<LPEVENTMSG>(lpBlock + RECORDSTAT_SIZE), rs.wNumEvents++, wKey);
}

void APPENDER::Up(WORD wKey) { KeyUp(reinterpret_cast<LPEVENTMSG>(lpBlock + RECORDSTAT_SIZE), rs.wNumEvents++, wKey); }
