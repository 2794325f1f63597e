#include "menu.h"

#include <cstdio>
#include <cstring>

#include "map.h"
#include "utility.h"

// ---- commands ---------------------------------------------------------------

const decodeWord menuitems[MAXMENU] = {
    {IDM_EXIT, idmExit},
    {IDM_MAPPINGS, idmMappings},
    {IDM_SELECTMAPPING, idmSelectMapping},
    {IDM_DELETEMAPPING, idmDeleteMapping},
    {IDM_COMMUNICATIONS, idmCommunications},
    {IDM_ABOUT, idmAbout},
};

LRESULT idmExit(HWND hWnd, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    return 0;
}

LRESULT idmAbout(HWND hWnd, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    DialogBox(GetWindowWord(hWnd, GWW_HINSTANCE), IDD_ABOUT, hWnd, ABOUTPROC);
    return 0;
}

namespace {
// The text is 103 dialog units wide: about 26 characters of the system font
// on each of its two lines.
constexpr size_t ABOUT_LINE_CHARS = 26;
}

void AboutSettingsLine(LPCSTR szPath, char* szOut, size_t cbOut) {
    if (!szOut || cbOut == 0) return;
    const char szLead[] = "Settings: ";
    const size_t cbLead = sizeof szLead - 1;
    if (!szPath) szPath = "";
    size_t cbPath = std::strlen(szPath);
    if (cbLead + cbPath <= ABOUT_LINE_CHARS) {
        std::snprintf(szOut, cbOut, "%s%s", szLead, szPath);
        return;
    }
    // The first line takes whole directories, up to a '/', that fit after
    // the lead; the second line the rest.
    size_t cbFirst = 0;
    for (size_t i = 0; i < cbPath && cbLead + i + 1 <= ABOUT_LINE_CHARS; ++i)
        if (szPath[i] == '/') cbFirst = i + 1;
    LPCSTR szRest = szPath + cbFirst;
    size_t cbRest = cbPath - cbFirst;
    if (cbRest <= ABOUT_LINE_CHARS) {
        std::snprintf(szOut, cbOut, "%s%.*s\n%s", szLead, static_cast<int>(cbFirst), szPath, szRest);
        return;
    }
    // Too long for both: the end that fits after "...", from a '/' where
    // one is near enough, so the file's name stays whole.
    size_t cbTail = ABOUT_LINE_CHARS - 3;
    LPCSTR szTail = szRest + cbRest - cbTail;
    for (LPCSTR p = szTail; *p; ++p)
        if (*p == '/' && p[1]) {
            szTail = p;
            break;
        }
    std::snprintf(szOut, cbOut, "%s%.*s\n...%s", szLead, static_cast<int>(cbFirst), szPath, szTail);
}

BOOL ABOUTPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG: {
        CenterWindow(hDlg);
        // The file the settings are really kept in, which need not be the
        // one beside the program.
        char szLine[80], szPath[1024];
        if (GetProfileSavePath(Ini.szFileName, szPath, sizeof szPath) == 0)
            std::snprintf(szPath, sizeof szPath, "%s", Ini.szFileName);
        AboutSettingsLine(szPath, szLine, sizeof szLine);
        SetDlgItemText(hDlg, IDC_ABOUT_LINE3, szLine);
        return 1;
    }
    case WM_COMMAND:
        if (wParam == IDOK || wParam == IDCANCEL) {
            EndDialog(hDlg, 1);
            return 1;
        }
        return 0;
    }
    return 0;
}

// ---- end of commands ---------------------------------------------------------
