// The communications driver and the profile files, with the faults tests
// make happen on purpose.
#include "comm/port.h"
#include "w16/commtest.h"
#include "w16/profiletest.h"

namespace w16test {

void RaiseCommError(int16_t nCid, UINT wError) { w16::comm::RaisePendingError(nCid, wError); }
void FailNextCommOpen(int16_t nCode) { w16::comm::FailNextOpen(nCode); }
void SetCommRetryInterval(int iMilliseconds) { w16::comm::SetRetryInterval(iMilliseconds); }

void SetProfileFault(ProfileFault fault) { w16::profile::SetProfileFault(fault); }

}  // namespace w16test
