// The driver's way in for opening a port; the test copy of the platform has
// its own in place of this file.
#include "comm/port.h"

int16_t OpenComm(LPCSTR lpComName, UINT cbInQueue, UINT cbOutQueue) {
    // The kernel's terminal buffers are the queues; their sizes are its own.
    (void)cbInQueue;
    (void)cbOutQueue;
    return w16::comm::Open(lpComName);
}
