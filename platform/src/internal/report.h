// Reports that wait while keys are being typed.  A box takes the keyboard
// focus, so one opened while a playback runs (or while the program still
// has keys waiting to go out) would receive the rest of the scan, and a
// Return in it would dismiss the box unread.  MessageBox hands every box
// that only tells (OK alone, not system-modal) to this service; it shows
// them in the order they came once nothing types, one at a time, the same
// report raised again meanwhile folded into the one that waits.
#pragma once

#include "w16/types.h"

namespace w16 {

// True when the box is held to be shown later; false when MessageBox shows
// it now.
bool HoldReport(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Shows a box at once, after which what came while it was up follows.
int16_t ShowReportNow(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// The box itself (msgbox.cpp), with no regard to what types.
int16_t ShowMessageBoxNow(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Shows what waits, unless keys are still going out or a box is up.  The
// message loop calls it on every turn.
void ShowWaitingReports();
// True while keys are being typed or wait to be: no box of ours may open.
bool TypingUnderway();
// Forgets what waits (between tests).
void ResetReports();

}  // namespace w16
