// Burst capture: every tick of the main window's timer drains the port into
// szGlobalRX; the fourth quiet tick in a row ends the burst, which is then
// converted and handed over (message_convert.cpp).  The lamps' watch of the
// port rides on the same ticks.
#include <cstdio>
#include <cstring>

#include "com.h"
#include "console.h"
#include "handoff.h"
#include "map.h"
#include "map_rules.h"
#include "message.h"
#include "utility.h"

// ---- burst capture and keystroke synthesis ------------------------------------

ProgramStates ProgramState = InTheProgram;
char szGlobalRX[4096];
int16_t iGlobalInactivity;

namespace {

constexpr UINT TIMER_BURST = 1;
constexpr UINT TIMER_PERIOD = 50;
// The lamps look at the port twice a second while nothing else does, so an
// unplugged device shows at once (see WatchLamps).
constexpr UINT TIMER_LAMP = 2;
constexpr UINT TIMER_LAMP_PERIOD = 500;
// The line counts as quiet, and the burst as ended, after more ticks than
// this found nothing: about 200 ms, longer than any gap inside one scan.
constexpr int16_t QUIET_TICKS = 3;
constexpr WORD RX_SIZE = sizeof szGlobalRX;

}  // namespace

WORD DiscardUnfinishedScan() {
    WORD wCount = static_cast<WORD>(std::strlen(szGlobalRX));
    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    iGlobalInactivity = 0;
    return wCount;
}

namespace {

// A scan too long for the buffer: what came before the overflow is kept
// and typed once the line is quiet; everything after it, until then, is
// discarded and counted.  The one box comes then, when its count is known
// and before the kept text is typed, so it takes none of the keys.
BOOL bOverflowRun;
DWORD dwOverflowLost;

void EndOverflowRun(HWND hWnd) {
    DWORD dwLost = dwOverflowLost;
    bOverflowRun = FALSE;
    dwOverflowLost = 0;
    unsigned uKept = static_cast<unsigned>(std::strlen(szGlobalRX));
    char szText[300];
    if (uKept > 0)
        std::snprintf(szText, sizeof szText,
                      "Buffer Overflow: the scan was longer than the %u characters the receive buffer holds. "
                      "Its first %u characters are typed; the %lu that followed were discarded.",
                      static_cast<unsigned>(RX_SIZE - 2), uKept, static_cast<unsigned long>(dwLost));
    else
        std::snprintf(szText, sizeof szText,
                      "Buffer Overflow: the scan was longer than the %u characters the receive buffer holds. "
                      "None of it is typed; its %lu characters were discarded.",
                      static_cast<unsigned>(RX_SIZE - 2), static_cast<unsigned long>(dwLost));
    ErrorBox(hWnd, szText);
}

// A read's text ends at its first NUL byte, and what came after it in that
// read is not kept; the user must hear what that was.  Counted while the
// burst is collected, told when it ends.
DWORD dwNulCut;
char szNulCut[80];  // the first of those characters, spelt out

void NoteNulCut(const char* lpBuffer, int16_t n) {
    size_t cbText = std::strlen(lpBuffer);
    for (const char* p = lpBuffer + cbText + 1; p < lpBuffer + n; ++p) {
        ++dwNulCut;
        size_t used = std::strlen(szNulCut);
        if (used + 8 < sizeof szNulCut)
            SpellChar(static_cast<BYTE>(*p), szNulCut + used, static_cast<int16_t>(sizeof szNulCut - used));
        else if (used + 4 <= sizeof szNulCut && std::strcmp(szNulCut + used - 3, "...") != 0)
            std::strcat(szNulCut, "...");
    }
}

void TellNulCut(HWND hWnd) {
    if (dwNulCut == 0) return;
    char szText[400];
    std::snprintf(szText, sizeof szText,
                  "The serial device sent a NUL byte (0x00) inside the last scan. It ends the text of its read, "
                  "so the %lu %s after it %s not typed: %s\n\nCheck what the application received and scan again.",
                  static_cast<unsigned long>(dwNulCut), dwNulCut == 1 ? "character" : "characters",
                  dwNulCut == 1 ? "was" : "were", szNulCut);
    dwNulCut = 0;
    szNulCut[0] = '\0';
    ErrorBox(hWnd, szText);
}

// Repaints the lamps when the device went away or came back.  While the
// burst timer runs, its tick looks at the port anyway; the lamp timer runs
// only while nothing else would look (the port is down, or Tolvan is
// active and the burst timer rests), so that waiting costs one wake-up a
// tick and no more.
int16_t bLampPortUp = -1;
BOOL bLampTimer = FALSE;

}  // namespace

void WatchLamps(HWND hWnd) {
    int16_t bUp = GlobalPort.IsDevicePresent();
    if (bUp != bLampPortUp) {
        bLampPortUp = bUp;
        InvalidateRect(hWnd, nullptr, FALSE);
    }
    BOOL bNeeded = !bUp || ProgramState != WaitingForInput;
    if (bNeeded && !bLampTimer) SetTimer(hWnd, TIMER_LAMP, TIMER_LAMP_PERIOD, nullptr);
    if (!bNeeded && bLampTimer) KillTimer(hWnd, TIMER_LAMP);
    bLampTimer = bNeeded;
}

namespace {

// The held text, one burst, converted and handed over; the buffer is empty
// again afterwards.
void TypeBurst(HWND hWnd) {
    ProgramState = PlayingKeyStrokes;
    InvalidateRect(hWnd, nullptr, FALSE);
    UpdateWindow(hWnd);

    EchoBurst(iGlobalPort, szGlobalRX);
    ConvertAndHandOff(hWnd);
    TellNulCut(hWnd);

    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    ProgramState = WaitingForInput;
    InvalidateRect(hWnd, nullptr, FALSE);
}

// The bytes of one read, n of them in lpBuffer with a zero after them:
// appended to the burst, or counted as lost to an over-long one.
// iQuietBefore: the quiet ticks that came before this read.
void TakeRead(HWND hWnd, char* lpBuffer, int16_t n, int16_t iQuietBefore) {
    WORD wNeeded = static_cast<WORD>(n + 1 + std::strlen(szGlobalRX));
    if (!bOverflowRun && wNeeded >= RX_SIZE && iQuietBefore > 0 && szGlobalRX[0] != '\0') {
        // The line went quiet after what is held, if not for long enough
        // to end it (a late tick): what is held is typed as the scan it
        // is, rather than lost with the next one.
        KillTimer(hWnd, TIMER_BURST);
        TypeBurst(hWnd);
        SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
        wNeeded = static_cast<WORD>(n + 1);
    }
    if (bOverflowRun || wNeeded >= RX_SIZE) {
        // The rest of an over-long scan is never typed: a later read that
        // fits would glue a piece of its tail onto its head.
        // What still waits at the port is read and counted on the next
        // ticks rather than flushed: a flush also drops what the kernel
        // holds beyond the queue's count, uncounted.
        if (!bOverflowRun) {
            bOverflowRun = TRUE;
            GlobalPort.FlushTX();
        }
        dwOverflowLost += static_cast<DWORD>(n);
        return;
    }
    std::strcat(szGlobalRX, lpBuffer);
    NoteNulCut(lpBuffer, n);
}

// A tick that found n bytes waiting: they are read into a buffer of their
// own and taken.
void ReadWaiting(HWND hWnd, int16_t n) {
    static BOOL bToldNoReadBuffer = FALSE;
    // A reader sending one long scan sends on every tick; quiet ticks
    // before these bytes mean they begin another scan.
    int16_t iQuietBefore = iGlobalInactivity;
    iGlobalInactivity = 0;
    HGLOBAL hBuffer = GlobalAlloc(GMEM_MOVEABLE, static_cast<WORD>(n + 1));
    char* lpBuffer = hBuffer ? static_cast<char*>(GlobalLock(hBuffer)) : nullptr;
    if (!lpBuffer) {
        // The bytes stay in the port's queue and are read once memory is
        // back; the user hears of it once, not on every tick.
        if (hBuffer) GlobalFree(hBuffer);
        if (!bToldNoReadBuffer) {
            bToldNoReadBuffer = TRUE;
            KillTimer(hWnd, TIMER_BURST);
            ErrorBox(hWnd, "Not enough memory to read the serial port. The received characters wait at the "
                           "port and are typed once memory is free.");
            SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
        }
        return;
    }
    bToldNoReadBuffer = FALSE;
    if (GlobalPort.ReceiveBytes(n, lpBuffer)) {
        lpBuffer[n] = '\0';
        TakeRead(hWnd, lpBuffer, n, iQuietBefore);
    }
    GlobalUnlock(hBuffer);
    GlobalFree(hBuffer);
}

// A tick that found nothing: on the fourth in a row the burst ends.
LRESULT QuietTick(HWND hWnd) {
    if (++iGlobalInactivity <= QUIET_TICKS) return 0;
    KillTimer(hWnd, TIMER_BURST);
    // Told before the burst is typed, so the box takes no typed key.
    if (bOverflowRun) EndOverflowRun(hWnd);
    if (szGlobalRX[0] == '\0') {
        TellNulCut(hWnd);
        iGlobalInactivity = 0;
        std::memset(szGlobalRX, 0, sizeof szGlobalRX);
        SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
        return 1;
    }
    TypeBurst(hWnd);
    iGlobalInactivity = 0;
    SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
    return 0;
}

}  // namespace

LRESULT wmTimer(HWND hWnd, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/) {
    WatchLamps(hWnd);
    if (wParam == TIMER_LAMP) return 0;
    PlayNext(hWnd);
    int16_t n = GlobalPort.CharsWaitingToBeRead();
    if (n <= 0) return QuietTick(hWnd);
    ReadWaiting(hWnd, n);
    return 0;
}

void ResetCapture() {
    iGlobalInactivity = 0;
    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    bOverflowRun = FALSE;
    dwOverflowLost = 0;
    dwNulCut = 0;
    szNulCut[0] = '\0';
    bLampPortUp = -1;
    bLampTimer = FALSE;
}

void ResumeCapture(HWND hWnd) { SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr); }

void PauseCapture(HWND hWnd) { KillTimer(hWnd, TIMER_BURST); }

void StopCapture(HWND hWnd) {
    KillTimer(hWnd, TIMER_BURST);
    KillTimer(hWnd, TIMER_LAMP);
    bLampTimer = FALSE;
}

