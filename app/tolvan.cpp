#include "tolvan.h"

#include "com.h"
#include "map.h"
#include "menu.h"
#include "message.h"
#include "resources.h"
#include "utility.h"

// The static objects, in the order they must be built: the settings file
// first, then the port.
IniFile Ini;
CommPort GlobalPort;

HINSTANCE hInst;
const char szApplication[7] = "Tolvan";

namespace {

struct SYSMENUROW {
    UINT uFlags;
    UINT uID;
    LPCSTR szText;
};

const SYSMENUROW SysMenuRows[] = {
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, IDM_COMMUNICATIONS, "Communications..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, IDM_SELECTMAPPING, "Select Mapping..."},
    {MF_STRING, IDM_MAPPINGS, "Edit Mapping..."},
    {MF_STRING, IDM_DELETEMAPPING, "Delete Mapping..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, IDM_ABOUT, "About..."},
};

}  // namespace

int16_t WINMAIN(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR /*lpCmdLine*/, int16_t nCmdShow) {
    RegisterTolvanResources(hInstance);
    if (!hPrevInstance && !InitApplication(hInstance)) return 0;
    if (!InitInstance(hInstance, nCmdShow)) return 0;

    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int16_t>(msg.wParam);
}

BOOL InitApplication(HINSTANCE hInstance) {
    WNDCLASS wc{};
    wc.style = 0;
    wc.lpfnWndProc = MAINWNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 30;  // what the dialog manager keeps in a window made from a template
    wc.hInstance = hInstance;
    wc.hIcon = LoadIcon(hInstance, IDI_TOLVAN);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = szApplication;
    return RegisterClass(&wc) != 0;
}

BOOL InitInstance(HINSTANCE hInstance, int16_t /*nCmdShow*/) {
    hInst = hInstance;
    Ini.ConfigureFromInstance(hInst);

    HWND hWnd = CreateDialog(hInstance, IDD_MAIN, 0, nullptr);
    if (!hWnd) return 0;

    HMENU hMenu = GetSystemMenu(hWnd, FALSE);
    for (const SYSMENUROW& row : SysMenuRows) AppendMenu(hMenu, row.uFlags, row.uID, row.szText);

    LowerRightWindow(hWnd);
    // The show command the program was started with is not used: the
    // window always comes up normal, in its corner.
    ShowWindow(hWnd, SW_SHOWNORMAL);
    UpdateWindow(hWnd);
    return 1;
}
