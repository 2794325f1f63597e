// What the tests see of the program beyond its own interface.  Only the
// test build of the program's logic (tolvan_core_testing, with
// TOLVAN_TESTING) has it; the program does not.
#pragma once

#include "com.h"
#include "win16.h"

#if !defined(TOLVAN_TESTING)
#error "testview.h belongs to the test build of the program"
#endif

// The block being typed (0 when none) and the blocks waiting behind it.
HGLOBAL PlayingBlock();
int16_t PendingBlocks();

// Registers the main window's class as tests and benchmarks drive it: the
// window procedure and the dialog manager's extra bytes, but no icon,
// cursor or background, so what a test reads off the screen is the
// window's own drawing.  Nonzero when the class was registered now.
BOOL RegisterMainClassForTests(HINSTANCE hInstance);

// The settings a port object recorded; nothing in the program reads them.
struct CommPortView {
    const CommPort& port;
    int16_t PortID() const { return port.iPortID; }
    int16_t RecordedSpeed() const { return port.Speed; }
    int16_t RecordedDataBits() const { return port.DataBits; }
    int16_t RecordedStopBits() const { return port.StopBits; }
    int8_t RecordedParity() const { return port.Parity; }
    int16_t RecordedXOnXOff() const { return port.XOnXOff; }
    int16_t RecordedHardware() const { return port.Hardware; }
};
