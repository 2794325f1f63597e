// The one place that holds reports back while keys are being typed.
#include <deque>
#include <string>

#include "internal/journal.h"
#include "internal/report.h"
#include "internal/signals.h"
#include "w16/user.h"

namespace w16 {
namespace {

struct Report {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    unsigned count;
};

struct Reports {
    std::deque<Report> waiting;
    bool keysWaiting = false;
    bool showing = false;  // a box of ours is up: the next one waits its turn
};

Reports& WaitingReports() {
    static Reports r;
    return r;
}

// Only a box that tells can wait: a question needs its answer now, and a
// system-modal box stops the playback itself.
bool CanWait(UINT type) { return (type & 0x0F) == MB_OK && (type & MB_SYSTEMMODAL) == 0; }

int16_t ShowOne(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    auto& s = WaitingReports();
    bool was = s.showing;
    s.showing = true;
    int16_t result = ShowMessageBoxNow(IsWindow(owner) ? owner : 0, text, caption, type);
    s.showing = was;
    return result;
}

void Show(const Report& r) {
    std::string text = r.text;
    if (r.count > 1) text += "\n\n(This happened " + std::to_string(r.count) + " times while keys were being typed.)";
    ShowOne(r.owner, text.c_str(), r.caption.c_str(), r.type);
}

}  // namespace

bool TypingUnderway() { return JournalBusy() || WaitingReports().keysWaiting; }

bool HoldReport(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    auto& s = WaitingReports();
    // Once the program is asked to end nothing may wait: the end would
    // lose what waited.
    if (!CanWait(uType) || Stopping()) return false;
    if (!TypingUnderway() && !s.showing && s.waiting.empty()) return false;
    std::string text = lpText ? lpText : "";
    std::string caption = lpCaption ? lpCaption : "Error";
    for (Report& r : s.waiting)
        if (r.text == text && r.caption == caption) {
            ++r.count;
            return true;
        }
    s.waiting.push_back(Report{hWndOwner, std::move(text), std::move(caption), uType, 1});
    // Typing may have ended already (the reports before this one wait for a
    // box to close, or for the loop's next turn).
    ShowWaitingReports();
    return true;
}

void ShowWaitingReports() {
    auto& s = WaitingReports();
    while (!s.waiting.empty() && !s.showing && (!TypingUnderway() || Stopping())) {
        Report r = std::move(s.waiting.front());
        s.waiting.pop_front();
        Show(r);
    }
}

int16_t ShowReportNow(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    int16_t result = ShowOne(hWndOwner, lpText, lpCaption, uType);
    // What came while the box was up follows it.
    ShowWaitingReports();
    return result;
}

void ResetReports() { WaitingReports() = Reports{}; }

}  // namespace w16

// The loop's next turn shows what waits: the caller is in the middle of
// its bookkeeping, no place for a modal box.
void SetKeysWaiting(BOOL bWaiting) { w16::WaitingReports().keysWaiting = bWaiting != 0; }
