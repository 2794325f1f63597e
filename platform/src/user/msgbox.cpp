// Message boxes.  With a display they are real modal boxes; headless (or
// while a test records them, or once the program is asked to end) they
// write their caption and text to standard error and return at once,
// because no click can come or may be waited for.
#include <cstdio>
#include <string>
#include <vector>

#include "internal/display.h"
#include "internal/journal.h"
#include "internal/keyout.h"
#include "internal/report.h"
#include "internal/signals.h"
#include "internal/window.h"
#include "w16/user.h"

namespace {
std::vector<std::string>* g_record = nullptr;
}

void w16::RecordMessageBoxes(std::vector<std::string>* sink) { g_record = sink; }

int16_t MessageBox(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    if (w16::HoldReport(hWndOwner, lpText, lpCaption, uType)) return IDOK;
    return w16::ShowReportNow(hWndOwner, lpText, lpCaption, uType);
}

int16_t w16::ShowMessageBoxNow(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";
    bool sysModal = (uType & MB_SYSTEMMODAL) != 0;
    // Keys already delivered reach the application before the box can take
    // the focus from it.
    w16::FlushKeyOutput();
    // A system-modal box stops journal playback around it, as the old
    // system did, so no keys are typed into whatever is under the box.
    if (sysModal) w16::JournalSysModal(true);
    int16_t result = IDOK;
    if (g_record) {
        g_record->push_back(std::string(caption) + "|" + text);
    } else if (w16::DisplayActive() && !w16::Headless() && !w16::Stopping()) {
        result = w16::display::ShowMessageBox(IsWindow(hWndOwner) ? hWndOwner : 0, text, caption, uType);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
    }
    if (sysModal) w16::JournalSysModal(false);
    return result;
}
