#include "message.h"

#include <cstdio>
#include <cstring>

#include "com.h"
#include "console.h"
#include "handoff.h"
#include "map.h"
#include "menu.h"
#include "tolvan.h"
#include "utility.h"
#if defined(TOLVAN_TESTING)
#include "testview.h"
#endif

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

    ResetCapture();

    int16_t iPort = static_cast<int16_t>(GetPrivateProfileInt("options", PortSetting.szKey, PortSetting.iDefault, szFile));
    ResumeCapture(hWnd);
    if (GlobalPort.OpenComPort(iPort, 4096, 4096))
        GlobalPort.SetComPortParameters(iGlobalBaud, iGlobalParity, iGlobalDataBits, iGlobalStopBits, bGlobalXonXoff,
                                        bGlobalCtsRts);
    if (HeadlessConsoleLine(nullptr, FALSE)) {
        char szSettings[512];
        SettingsFileName(szSettings, sizeof szSettings);
        SayHowItRuns(iPort, szSettings);
    }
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
        PauseCapture(hWnd);
        ProgramState = InTheProgram;
    } else {
        ResumeCapture(hWnd);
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
    // Every load of the settings is followed by this refresh.
    ReportSettingProblems(hWnd);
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
    StopCapture(hWnd);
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
