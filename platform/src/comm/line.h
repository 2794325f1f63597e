// Line settings: the device control block as the host's terminal settings.
#pragma once

#include <termios.h>

#include "w16/comm.h"

namespace w16::comm {

// What the line needs besides its terminal settings: modem lines to raise
// and to drop after the settings are applied.
struct ModemLines {
    int raise = 0;  // TIOCM_* bits
    int drop = 0;
};

// Fills *pt (starting from a zeroed record) with the raw 8-bit line the
// block asks for.  Returns 0, or IE_BAUDRATE / IE_BYTESIZE / IE_DEFAULT for
// a setting the line cannot take; *pt is then unspecified.
W16API int16_t LineFromDCB(const DCB& dcb, termios* pt, ModemLines* pLines);

// The line speed of the plain number, or B0 when termios knows no such rate.
W16API speed_t SpeedCode(unsigned uBaud);

// The parts of two settings a device must keep for the line to be what was
// asked for; a device that quietly drops one (mark parity on an adapter
// without it) would otherwise run a different line than the user chose.
bool SameLine(const termios& asked, const termios& got);

}  // namespace w16::comm
