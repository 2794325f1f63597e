// The keystroke event blocks of one burst, built record by record: each
// grown as its records come, a new one begun where the next key would cross
// a block's limit, so that no key is split between two blocks.
#pragma once

#include "eventblock.h"
#include "win16.h"

// A burst of 4094 characters of up to six records (Shift and AltGr around
// the key) and a macro of 200 records needs four blocks; the rules of the
// control characters can make a character a text of many, and a scan that
// needs more than this is refused whole rather than typed in part.
constexpr int16_t MAXBURSTBLOCKS = 64;
static_assert(4 * (MAX_EVENTS - 5) >= 4094 * 6 + 200, "a burst of plain characters fits four blocks");

struct BUILD {
    HGLOBAL hMem[MAXBURSTBLOCKS];
    int16_t cBlocks;
    WORD wNumEvents;  // records of the newest block, as in its header
    BOOL bTooLong;    // a block beyond MAXBURSTBLOCKS was wanted
};

// Begins a new, empty block; FALSE when memory or MAXBURSTBLOCKS ran out.
BOOL NewBlock(BUILD& b);

// Grows the newest block to hold wRecords more records and wSpare spare
// ones, or starts a new block when they would not fit.  The spare record
// is given up where it would cross the 64 KB limit.
BOOL Reserve(BUILD& b, WORD wRecords, WORD wSpare);

// Frees every block of b: none of the burst is typed.
void FreeBuild(BUILD& b);

// Appends records to the newest block, locked for as long as it lives.
struct APPENDER {
    BUILD& b;
    HGLOBAL hMem;
    BYTE* lpBlock;
    RECORDSTAT rs;

    explicit APPENDER(BUILD& bb);
    ~APPENDER();
    APPENDER(const APPENDER&) = delete;
    APPENDER& operator=(const APPENDER&) = delete;
    void Down(WORD wKey);
    void Up(WORD wKey);
};
