#include "message.h"

#include <cstdio>
#include <cstring>

#include "com.h"
#include "console.h"
#include "eventblock.h"
#include "handoff.h"
#include "map.h"
#include "menu.h"
#include "tolvan.h"
#include "utility.h"
#if defined(TOLVAN_TESTING)
#include "testview.h"
#endif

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

// A burst needs at most four blocks: 4094 characters of up to six records
// (Shift and AltGr around the key) and a macro of 200 records, split
// between whole characters, so each block but the last holds at least
// MAX_EVENTS - 5 records.
constexpr int16_t MAXBURSTBLOCKS = 4;
static_assert(MAXBURSTBLOCKS * (MAX_EVENTS - 5) >= 4094 * 6 + 200, "a burst fits its blocks");

struct BUILD {
    HGLOBAL hMem[MAXBURSTBLOCKS];
    int16_t cBlocks;
    WORD wNumEvents;  // records of the newest block, as in its header
};

BOOL IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---- building the blocks of one burst ----

BOOL NewBlock(BUILD& b) {
    if (b.cBlocks >= MAXBURSTBLOCKS) return FALSE;
    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, RECORDSTAT_SIZE);
    if (!hMem) return FALSE;
    PutRecordStat(static_cast<BYTE*>(GlobalLock(hMem)), RECORDSTAT{0, 0, GetTickCount()});
    GlobalUnlock(hMem);
    b.hMem[b.cBlocks++] = hMem;
    b.wNumEvents = 0;
    return TRUE;
}

// Grows the newest block to hold wRecords more records and wSpare spare
// ones, or starts a new block when they would not fit.  The spare record
// is given up where it would cross the 64 KB limit.
BOOL Reserve(BUILD& b, WORD wRecords, WORD wSpare) {
    if (b.wNumEvents + wRecords > MAX_EVENTS && !NewBlock(b)) return FALSE;
    DWORD dwWant = static_cast<DWORD>(b.wNumEvents) + wRecords + wSpare;
    if (dwWant > MAX_EVENTS) dwWant = MAX_EVENTS;
    HGLOBAL& hMem = b.hMem[b.cBlocks - 1];
    HGLOBAL hNew = GlobalReAlloc(hMem, EventBlockSize(static_cast<WORD>(dwWant)), GMEM_MOVEABLE);
    if (!hNew) return FALSE;
    hMem = hNew;
    return TRUE;
}

// Appends records to the newest block, locked for as long as it lives.
struct APPENDER {
    BUILD& b;
    HGLOBAL hMem;
    BYTE* lpBlock;
    RECORDSTAT rs;

    explicit APPENDER(BUILD& bb) : b(bb), hMem(bb.hMem[bb.cBlocks - 1]) {
        lpBlock = static_cast<BYTE*>(GlobalLock(hMem));
        rs = GetRecordStat(lpBlock);
    }
    ~APPENDER() {
        PutRecordStat(lpBlock, rs);
        b.wNumEvents = rs.wNumEvents;
        GlobalUnlock(hMem);
    }
    LPEVENTMSG Records() { return reinterpret_cast<LPEVENTMSG>(lpBlock + RECORDSTAT_SIZE); }
    void Down(WORD wKey) { KeyDown(Records(), rs.wNumEvents++, wKey); }
    void Up(WORD wKey) { KeyUp(Records(), rs.wNumEvents++, wKey); }
};

BOOL AppendCharacter(BUILD& b, char c) {
    // Bytes from 0x80 on reach the layout as they did on the old platform,
    // sign-extended.
    WORD w = static_cast<WORD>(VkKeyScan(static_cast<UINT>(static_cast<int16_t>(static_cast<signed char>(c)))));
    if (c == '\r') w = IniToVK(szGlobalCRRemap);
    BYTE bHi = HIBYTE(w);
    WORD vk = LOBYTE(w);
    // AltGr (6, reported as Ctrl+Alt) and Shift with AltGr (7) select
    // another character on the same key, which the plain key would not type.
    BOOL bShift = ShiftStateHasShift(bHi);
    BOOL bAltGr = ShiftStateHasAltGr(bHi);
    WORD iAlloc = static_cast<WORD>(2 + (bShift ? 2 : 0) + (bAltGr ? 2 : 0));
    if (!Reserve(b, iAlloc, 1)) return FALSE;
    APPENDER a(b);
    if (bShift) a.Down(VK_SHIFT);
    if (bAltGr) a.Down(VK_RMENU);
    a.Down(vk);
    a.Up(vk);
    if (bAltGr) a.Up(VK_RMENU);
    if (bShift) a.Up(VK_SHIFT);
    return TRUE;
}

BOOL AppendMacro(BUILD& b) {
    int16_t iCount = iGlobalEndCnt < 0 ? 0 : (iGlobalEndCnt > 100 ? 100 : iGlobalEndCnt);
    int16_t i = 0;
    while (i < iCount) {
        WORD wRoom = static_cast<WORD>((MAX_EVENTS - b.wNumEvents) / 2);
        if (wRoom == 0) {
            if (!NewBlock(b)) return FALSE;
            continue;
        }
        WORD wPairs = static_cast<WORD>(iCount - i) < wRoom ? static_cast<WORD>(iCount - i) : wRoom;
        if (!Reserve(b, static_cast<WORD>(2 * wPairs), 0)) return FALSE;
        APPENDER a(b);
        for (WORD k = 0; k < wPairs; ++k, ++i) {
            a.Down(iGlobalEnd[i]);
            a.Up(iGlobalEnd[i]);
        }
    }
    return TRUE;
}

void FreeBuild(BUILD& b) {
    for (int16_t i = 0; i < b.cBlocks; ++i) GlobalFree(b.hMem[i]);
    b.cBlocks = 0;
}

void ShowLostBurst(HWND hWnd, LPCSTR szFormat) {
    char szText[256];
    std::snprintf(szText, sizeof szText, szFormat, static_cast<unsigned>(std::strlen(szGlobalRX)));
    ErrorBox(hWnd, szText);
}

}  // namespace

WORD DiscardUnfinishedScan() {
    WORD wCount = static_cast<WORD>(std::strlen(szGlobalRX));
    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    iGlobalInactivity = 0;
    return wCount;
}

void ConvertAndHandOff(HWND hWnd) {
    BUILD b{};
    BOOL bOk = NewBlock(b);
    // Printable characters the layout has no key for, each once: they are
    // typed as the pair for 0xFF, which types nothing, and the user must
    // hear of them.
    char szUntypable[224] = "";
    int16_t iUntypable = 0;
    for (const char* p = szGlobalRX; bOk && *p; ++p) {
        if (bGlobalNumericOnly && IsLetter(*p)) continue;
        BYTE ch = static_cast<BYTE>(*p);
        if (ch >= 0x20 && ch != 0x7F && iUntypable < static_cast<int16_t>(sizeof szUntypable - 1) &&
            !std::strchr(szUntypable, *p) &&
            static_cast<WORD>(VkKeyScan(static_cast<UINT>(static_cast<int16_t>(static_cast<signed char>(*p))))) == 0xFFFF)
            szUntypable[iUntypable++] = *p;
        bOk = AppendCharacter(b, *p);
    }
    // The macro ends every scan, also one whose last character the letter
    // filter dropped: the application waits for it to take the scan.
    if (bOk) bOk = AppendMacro(b);
    if (!bOk) {
        // Half a scan typed could pass for a whole one; none of it is typed.
        FreeBuild(b);
        ShowLostBurst(hWnd,
                      "Not enough memory to type the last scan: none of its %u characters was typed. "
                      "Scan it again.");
        return;
    }
    if (!HandOffRoom(b.cBlocks)) {
        FreeBuild(b);
        ShowLostBurst(hWnd,
                      "Too many scans are waiting to be typed: the last one (%u characters) was not typed. "
                      "Scan it again once typing has caught up.");
        return;
    }
    HandOffBlocks(hWnd, b.hMem, b.cBlocks);
    // After the hand-off, so that the report waits for this scan too.
    ReportUntypable(hWnd, szUntypable);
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

// Repaints the lamps when the device went away or came back.  While the
// burst timer runs, its tick looks at the port anyway; the lamp timer runs
// only while nothing else would look (the port is down, or Tolvan is
// active and the burst timer rests), so that waiting costs one wake-up a
// tick and no more.
int16_t bLampPortUp = -1;
BOOL bLampTimer = FALSE;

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

}  // namespace

namespace {

// The held text, one burst, converted and handed over; the buffer is empty
// again afterwards.
void TypeBurst(HWND hWnd) {
    ProgramState = PlayingKeyStrokes;
    InvalidateRect(hWnd, nullptr, FALSE);
    UpdateWindow(hWnd);

    EchoBurst(iGlobalPort, szGlobalRX);
    ConvertAndHandOff(hWnd);

    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    ProgramState = WaitingForInput;
    InvalidateRect(hWnd, nullptr, FALSE);
}

}  // namespace

LRESULT wmTimer(HWND hWnd, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/) {
    static BOOL bToldNoReadBuffer = FALSE;

    WatchLamps(hWnd);
    if (wParam == TIMER_LAMP) return 0;

    PlayNext(hWnd);

    int16_t n = GlobalPort.CharsWaitingToBeRead();
    if (n > 0) {
        // A reader sending one long scan sends on every tick; quiet ticks
        // before these bytes mean they begin another scan.
        int16_t iQuietBefore = iGlobalInactivity;
        iGlobalInactivity = 0;
        HGLOBAL hBuffer = GlobalAlloc(GMEM_MOVEABLE, static_cast<WORD>(n + 1));
        char* lpBuffer = hBuffer ? static_cast<char*>(GlobalLock(hBuffer)) : nullptr;
        if (!lpBuffer) {
            // The bytes stay in the port's queue and are read once memory
            // is back; the user hears of it once, not on every tick.
            if (hBuffer) GlobalFree(hBuffer);
            if (!bToldNoReadBuffer) {
                bToldNoReadBuffer = TRUE;
                KillTimer(hWnd, TIMER_BURST);
                ErrorBox(hWnd, "Not enough memory to read the serial port. The received characters wait at the "
                               "port and are typed once memory is free.");
                SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
            }
            return 0;
        }
        bToldNoReadBuffer = FALSE;
        if (GlobalPort.ReceiveBytes(n, lpBuffer)) {
            lpBuffer[n] = '\0';
            WORD wNeeded = static_cast<WORD>(n + 1 + std::strlen(szGlobalRX));
            if (!bOverflowRun && wNeeded >= RX_SIZE && iQuietBefore > 0 && szGlobalRX[0] != '\0') {
                // The line went quiet after what is held, if not for long
                // enough to end it (a late tick): what is held is typed as
                // the scan it is, rather than lost with the next one.
                KillTimer(hWnd, TIMER_BURST);
                TypeBurst(hWnd);
                SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
                wNeeded = static_cast<WORD>(n + 1);
            }
            if (bOverflowRun || wNeeded >= RX_SIZE) {
                // The rest of an over-long scan is never typed: a later read
                // that fits would glue a piece of its tail onto its head.
                // What still waits at the port is read and counted on the
                // next ticks rather than flushed: a flush also drops what the
                // kernel holds beyond the queue's count, uncounted.
                if (!bOverflowRun) {
                    bOverflowRun = TRUE;
                    GlobalPort.FlushTX();
                }
                dwOverflowLost += static_cast<DWORD>(n);
            } else {
                std::strcat(szGlobalRX, lpBuffer);
            }
        }
        GlobalUnlock(hBuffer);
        GlobalFree(hBuffer);
        return 0;
    }

    if (++iGlobalInactivity <= QUIET_TICKS) return 0;
    KillTimer(hWnd, TIMER_BURST);
    // Told before the burst is typed, so the box takes no typed key.
    if (bOverflowRun) EndOverflowRun(hWnd);
    if (szGlobalRX[0] == '\0') {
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

// ---- end of burst capture and keystroke synthesis -----------------------------

// ---- application shell and main window ----------------------------------------

HBRUSH hGlobalRedDim;
HBRUSH hGlobalYellowDim;
HBRUSH hGlobalGreenDim;
HBRUSH hGlobalRed;
HBRUSH hGlobalYellow;
HBRUSH hGlobalGreen;

const decodeWord messages[MAXMESSAGE] = {
    {WM_CREATE, wmCreate},         {WM_COMMAND, wmCommand},         {WM_SYSCOMMAND, wmCommand},
    {WM_PAINT, wmPaint},           {WM_DESTROY, wmDestroy},         {WM_TIMER, wmTimer},
    {WM_INITDIALOG, wmInitDialog}, {WM_ACTIVATEAPP, wmActivateApp}, {WM_PLAYBACKDONE, wmPlaybackDone},
    {WM_AFTERPLAYBACK, wmAfterPlayback},
};

LRESULT MAINWNDPROC(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    for (int16_t i = 0; i < MAXMESSAGE; ++i)
        if (messages[i].wCode == message) return messages[i].Fxn(hWnd, message, wParam, lParam);
    return DefWindowProc(hWnd, message, wParam, lParam);
}

LRESULT wmCreate(HWND hWnd, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    LoadGlobalsFromIni();

    hGlobalRedDim = CreateSolidBrush(RGB(64, 0, 0));
    hGlobalYellowDim = CreateSolidBrush(RGB(64, 64, 0));
    hGlobalGreenDim = CreateSolidBrush(RGB(0, 64, 0));
    hGlobalRed = CreateSolidBrush(RGB(255, 0, 0));
    hGlobalYellow = CreateSolidBrush(RGB(255, 255, 0));
    hGlobalGreen = CreateSolidBrush(RGB(0, 255, 0));

    iGlobalInactivity = 0;
    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    bOverflowRun = FALSE;
    dwOverflowLost = 0;

    int16_t iPort = static_cast<int16_t>(GetPrivateProfileInt("options", PortSetting.szKey, PortSetting.iDefault, szFile));
    SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
    if (GlobalPort.OpenComPort(iPort, 4096, 4096))
        GlobalPort.SetComPortParameters(iGlobalBaud, iGlobalParity, iGlobalDataBits, iGlobalStopBits, bGlobalXonXoff,
                                        bGlobalCtsRts);
    if (HeadlessConsoleLine(nullptr, FALSE)) {
        char szSettings[512];
        SettingsFileName(szSettings, sizeof szSettings);
        SayHowItRuns(iPort, szSettings);
    }
    bLampPortUp = -1;
    bLampTimer = FALSE;
    WatchLamps(hWnd);
    PostMessage(hWnd, WM_INITDIALOG, 0, 0);
    return 0;
}

LRESULT wmCommand(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    for (int16_t i = 0; i < MAXMENU; ++i)
        if (menuitems[i].wCode == wParam) return menuitems[i].Fxn(hWnd, message, wParam, lParam);
    return DefWindowProc(hWnd, message, wParam, lParam);
}

LRESULT wmPaint(HWND hWnd, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (IsIconic(hWnd)) return 0;
    PAINTSTRUCT ps;
    BeginPaint(hWnd, &ps);
    WORD wState = ProgramState == InTheProgram ? 1 : ProgramState == PlayingKeyStrokes ? 0 : 2;
    TrafficLight(GetDlgItem(hWnd, IDC_LAMPS), wState);
    EndPaint(hWnd, &ps);
    return 0;
}

LRESULT wmActivateApp(HWND hWnd, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/) {
    if (wParam) {
        KillTimer(hWnd, TIMER_BURST);
        ProgramState = InTheProgram;
    } else {
        SetTimer(hWnd, TIMER_BURST, TIMER_PERIOD, nullptr);
        ProgramState = WaitingForInput;
    }
    WatchLamps(hWnd);
    SendMessage(hWnd, WM_PAINT, 0, 0);
    // Blocks held back while Tolvan was active go to the application now;
    // while it is active they are only held, and boxes need not wait.
    PlayNext(hWnd);
    return 0;
}

LRESULT wmInitDialog(HWND hWnd, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    AppendTitle(hWnd, szGlobalCurr);
    return 0;
}

// Both keep the default processing, after the bookkeeping of the blocks.
LRESULT wmPlaybackDone(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PlaybackEnded(hWnd, lParam);
    return DefWindowProc(hWnd, message, wParam, lParam);
}

LRESULT wmAfterPlayback(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    AfterPlayback(hWnd);
    return DefWindowProc(hWnd, message, wParam, lParam);
}

namespace {

// What the user must know of a close that came before everything was
// typed: which scans did not arrive whole, and what the port had received
// that never became keys.
void ReportUnfinished(HWND hWnd, const TYPINGSTOPPED& stopped, DWORD dwUnread) {
    if (stopped.wKeysLeft == 0 && stopped.iScansNotTyped == 0 && dwUnread == 0) return;
    char szText[400];
    int n = std::snprintf(szText, sizeof szText, "Tolvan was closed before everything it received was typed.");
    auto add = [&](const char* szFormat, auto... args) {
        if (n >= 0 && static_cast<size_t>(n) < sizeof szText)
            n += std::snprintf(szText + n, sizeof szText - static_cast<size_t>(n), szFormat, args...);
    };
    if (stopped.wKeysLeft > 0)
        add(" The scan being typed was stopped after %u of its %u keys.", static_cast<unsigned>(stopped.wKeysTyped),
            static_cast<unsigned>(stopped.wKeysTyped + stopped.wKeysLeft));
    if (stopped.iScansNotTyped > 0)
        add(" %d %s not typed at all.", static_cast<int>(stopped.iScansNotTyped),
            stopped.iScansNotTyped == 1 ? "scan was" : "scans were");
    if (dwUnread > 0)
        add(" %lu %s received from the serial port %s not typed.", static_cast<unsigned long>(dwUnread),
            dwUnread == 1 ? "character" : "characters", dwUnread == 1 ? "was" : "were");
    add(" Check what the application received and scan again.");
    ErrorBox(hWnd, szText);
}

}  // namespace

LRESULT wmDestroy(HWND hWnd, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    KillTimer(hWnd, TIMER_BURST);
    KillTimer(hWnd, TIMER_LAMP);
    bLampTimer = FALSE;
    // The typing stops before anything is shown: a box opened while a scan
    // is typed would take the rest of it as its input.
    TYPINGSTOPPED stopped;
    StopTyping(hWnd, &stopped);
    HBRUSH* brushes[] = {&hGlobalRedDim, &hGlobalYellowDim, &hGlobalGreenDim,
                         &hGlobalRed,    &hGlobalYellow,    &hGlobalGreen};
    for (HBRUSH* ph : brushes)
        if (*ph) {
            DeleteObject(*ph);
            *ph = 0;
        }
    // A burst still being collected and bytes waiting at the port were
    // received, and the program ends before they become keys.
    DWORD dwUnread = static_cast<DWORD>(std::strlen(szGlobalRX));
    if (GlobalPort.IsOpen()) {
        int16_t iWaiting = GlobalPort.CharsWaitingToBeRead();
        if (iWaiting > 0) dwUnread += static_cast<DWORD>(iWaiting);
    }
    GlobalPort.CloseComPort();
    ReportUnfinished(hWnd, stopped, dwUnread);
    // Nothing is dispatched to this window after its end: the dropped blocks
    // are freed now, through the same handler as every other block.
    SendMessage(hWnd, WM_AFTERPLAYBACK, 0, 0);
    PostQuitMessage(0);
    return 0;
}

// ---- end of application shell and main window ---------------------------------

#if defined(TOLVAN_TESTING)
BOOL RegisterMainClassForTests(HINSTANCE hInstance) {
    WNDCLASS wc{};
    wc.lpfnWndProc = MAINWNDPROC;
    wc.cbWndExtra = 30;
    wc.hInstance = hInstance;
    wc.lpszClassName = szApplication;  // the class template 103 names
    return RegisterClass(&wc) != 0;
}
#endif
