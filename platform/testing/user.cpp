// Windows, the message queue, activation and message boxes, as tests drive
// them.
#include "gdi/gdi_internal.h"
#include "internal/window.h"
#include "user/queue_internal.h"
#include "w16/testing.h"

namespace w16test {

void ResetWindows() {
    w16::DestroyAllWindows();
    w16::ResetQueue();
}

void SetAppActive(bool bActive) { w16::SetAppActiveState(bActive); }

void RecordMessageBoxes(std::vector<std::string>* sink) { w16::RecordMessageBoxes(sink); }

void SetScreenSize(int16_t cx, int16_t cy) { w16::gdi::SetScreenSize(cx, cy); }

}  // namespace w16test
