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
// The line is 97 dialog units wide: about 24 characters of the system font.
constexpr size_t ABOUT_LINE_CHARS = 24;
}

void AboutSettingsLine(LPCSTR szPath, char* szOut, size_t cbOut) {
    if (!szOut || cbOut == 0) return;
    const char szLead[] = "Settings: ";
    size_t cbPath = szPath ? std::strlen(szPath) : 0;
    size_t cbRoom = ABOUT_LINE_CHARS - (sizeof szLead - 1);
    // The file's name is at the path's end; that is the part worth keeping.
    if (cbPath <= cbRoom)
        std::snprintf(szOut, cbOut, "%s%s", szLead, szPath ? szPath : "");
    else
        std::snprintf(szOut, cbOut, "%s...%s", szLead, szPath + cbPath - (cbRoom - 3));
}

BOOL ABOUTPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG: {
        CenterWindow(hDlg);
        char szLine[80];
        AboutSettingsLine(Ini.szFileName, szLine, sizeof szLine);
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
