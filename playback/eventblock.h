// The keystroke event block: the one structure that crosses from Tolvan to
// Harlun, known to both only by its global memory handle.  A RECORDSTAT
// header of 8 bytes is followed directly by 10-byte EVENTMSG records, with
// no gaps.  All integers are little-endian whatever the host is, so both
// sides reach the fields through the functions below, byte by byte, and
// never by laying a native struct over the block.
#pragma once

#include "win16.h"

// The header's fields, as the functions below read and write them.
struct RECORDSTAT {
    WORD wNumEvents;        // records that follow the header
    WORD wNumEventsPlayed;  // records replayed so far
    DWORD dwStartTime;      // tick count the records' times count from
};

using LPEVENTMSG = EVENTMSG*;

constexpr DWORD RECORDSTAT_SIZE = 8;
constexpr DWORD EVENTMSG_SIZE = 10;

// Byte offsets of the header's fields and of a record's fields.
constexpr DWORD OFS_NUMEVENTS = 0;
constexpr DWORD OFS_NUMEVENTSPLAYED = 2;
constexpr DWORD OFS_STARTTIME = 4;
constexpr DWORD OFS_MESSAGE = 0;
constexpr DWORD OFS_PARAML = 2;
constexpr DWORD OFS_PARAMH = 4;
constexpr DWORD OFS_TIME = 6;

// Record offsets are 16-bit: record 6551 ends at byte 65,527, a further one
// would cross the end of a 64 KB block.
constexpr WORD MAX_EVENTS = 6552;

// Bytes of a block holding wEvents records, which is also where record
// wEvents starts.
constexpr DWORD EventBlockSize(DWORD dwEvents) { return RECORDSTAT_SIZE + EVENTMSG_SIZE * dwEvents; }
static_assert(EventBlockSize(MAX_EVENTS) <= 0xFFFF && EventBlockSize(MAX_EVENTS) + EVENTMSG_SIZE > 0xFFFF);

inline WORD GetLittleWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD GetLittleDword(const BYTE* p) {
    return GetLittleWord(p) | (static_cast<DWORD>(GetLittleWord(p + 2)) << 16);
}
inline void PutLittleWord(BYTE* p, WORD w) {
    p[0] = LOBYTE(w);
    p[1] = HIBYTE(w);
}
inline void PutLittleDword(BYTE* p, DWORD d) {
    PutLittleWord(p, LOWORD(d));
    PutLittleWord(p + 2, HIWORD(d));
}

// The header at the start of a locked block.
inline RECORDSTAT GetRecordStat(const BYTE* lpBlock) {
    return {GetLittleWord(lpBlock + OFS_NUMEVENTS), GetLittleWord(lpBlock + OFS_NUMEVENTSPLAYED),
            GetLittleDword(lpBlock + OFS_STARTTIME)};
}
inline void PutRecordStat(BYTE* lpBlock, const RECORDSTAT& rs) {
    PutLittleWord(lpBlock + OFS_NUMEVENTS, rs.wNumEvents);
    PutLittleWord(lpBlock + OFS_NUMEVENTSPLAYED, rs.wNumEventsPlayed);
    PutLittleDword(lpBlock + OFS_STARTTIME, rs.dwStartTime);
}

// The record whose ten bytes start at lpRecord.
inline EVENTMSG GetEventMsg(const BYTE* lpRecord) {
    EVENTMSG ev{};
    ev.message = GetLittleWord(lpRecord + OFS_MESSAGE);
    ev.paramL = GetLittleWord(lpRecord + OFS_PARAML);
    ev.paramH = GetLittleWord(lpRecord + OFS_PARAMH);
    ev.time = GetLittleDword(lpRecord + OFS_TIME);
    return ev;
}
inline void PutEventMsg(BYTE* lpRecord, const EVENTMSG& ev) {
    PutLittleWord(lpRecord + OFS_MESSAGE, static_cast<WORD>(ev.message));
    PutLittleWord(lpRecord + OFS_PARAML, static_cast<WORD>(ev.paramL));
    PutLittleWord(lpRecord + OFS_PARAMH, static_cast<WORD>(ev.paramH));
    PutLittleDword(lpRecord + OFS_TIME, ev.time);
}
