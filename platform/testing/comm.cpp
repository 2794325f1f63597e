// The communications driver and the profile files, with the faults tests
// make happen on purpose.
#include "comm/port.h"
#include "w16/commtest.h"
#include "w16/profiletest.h"

namespace {

int16_t g_failNextOpen = 0;

}  // namespace

// In place of the driver's own entry point: the same, but an open can be
// made to fail without touching any device.
int16_t OpenComm(LPCSTR lpComName, UINT, UINT) {
    if (g_failNextOpen < 0) {
        COMMOPENFAILURE& f = w16::comm::LastOpenFailure();
        f = {};
        f.nReason = COMM_FAIL_OTHER;
        int16_t nCode = g_failNextOpen;
        g_failNextOpen = 0;
        return nCode;
    }
    return w16::comm::Open(lpComName);
}

namespace w16test {

void RaiseCommError(int16_t nCid, UINT wError) {
    if (w16::comm::Port* p = w16::comm::FindPort(nCid)) p->wPending |= wError;
}

void FailNextCommOpen(int16_t nCode) { g_failNextOpen = nCode; }

void SetCommRetryInterval(int iMilliseconds) {
    w16::comm::RetryInterval() =
        iMilliseconds > 0 ? std::chrono::milliseconds(iMilliseconds) : w16::comm::kDefaultRetry;
}

bool AppliedCommLine(int16_t nCid, termios* pt) {
    w16::comm::Port* p = w16::comm::FindPort(nCid);
    if (!p) return false;
    *pt = p->line;
    return true;
}

bool CommDeviceAway(int16_t nCid) {
    w16::comm::Port* p = w16::comm::FindPort(nCid);
    return p && p->fd < 0;
}

void SetProfileFault(ProfileFault fault) { w16::profile::SetProfileFault(fault); }

}  // namespace w16test
