// Harlun: types a keystroke event block into the focused application through
// the journal-playback hook and tells a window when it is done.
#pragma once

#include "win16.h"

#if defined(__GNUC__)
#define HARLUNAPI __attribute__((visibility("default")))
#else
#define HARLUNAPI
#endif

enum RECRESULT : uint16_t {
    REC_OK = 0,
    REC_ACTIVE = 1,
    REC_INACTIVE = 2,
    REC_NOMEMORY = 3,
    REC_NOEVENTS = 4,
    REC_TOOMANY = 5,
    REC_SYSMODALON = 6,
};

constexpr WORD PLAY_START = 0;
constexpr WORD PLAY_STOP = 1;

extern "C" {

// PLAY_START replays the block hMemEvents and, at its end, sends wMsg to
// hWnd with wParam 0 and the RECRESULT in lParam; it returns at once.
// PLAY_STOP ends a playback (and notifies) whether or not one runs.  Any
// other command does nothing.
HARLUNAPI RECRESULT HARLUN(WORD wCommand, HGLOBAL hMemEvents, WORD wMsg, HWND hWnd);

// The journal-playback hook; only the system calls it.
HARLUNAPI LRESULT JRNLPLYBKHOOKFUNC(int16_t nCode, WPARAM wParam, LPARAM lParam);

// Exit procedure, run when the library is unloaded.
HARLUNAPI int16_t WEP(int16_t nParameter);

}
