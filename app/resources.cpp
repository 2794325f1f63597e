// Templates 100 and 103 and the program's icon, as the dialog manager reads
// them; sizes in dialog units.
#include "resources.h"

#include <array>

#include "menu.h"
#include "message.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const DLGITEMTEMPLATE kAboutItems[] = {
    {-1, "static", "Tolvan", 70, 9, 74, 8, kChild | SS_CENTER},
    {-1, "static", "09/03/94 v1.00", 70, 18, 74, 8, kChild | SS_CENTER},
    // Two lines high, so the settings file's path can be read whole.
    {IDC_ABOUT_LINE3, "static", "", 56, 29, 103, 18, kChild | SS_CENTER},
    {IDOK, "button", "OK", 10, 30, 32, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {-1, "static", "#107", 18, 6, 16, 16, kChild | SS_ICON},
    {-1, "static", "", 54, 5, 107, 45, kChild | SS_BLACKFRAME},
};

const DLGITEMTEMPLATE kMainItems[] = {
    {IDM_COMMUNICATIONS, "button", "Comm", 4, 4, 28, 18, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {IDM_SELECTMAPPING, "button", "Select", 36, 4, 28, 18, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {IDM_MAPPINGS, "button", "Edit", 68, 4, 28, 18, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_LAMPS, "static", "", 104, 2, 14, 23, kChild | SS_BLACKFRAME},
};

template <typename T, size_t N>
constexpr int16_t Count(const T (&)[N]) {
    return static_cast<int16_t>(N);
}

// The icon: the three lamps lit, in a dark case on a transparent background.
constexpr int16_t kIconSize = 32;

constexpr DWORD IconPixel(int x, int y) {
    constexpr DWORD kCase = 0xFF303030, kEdge = 0xFF000000, kClear = 0x00000000;
    constexpr DWORD kLamps[3] = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00};
    // The case: a rectangle 8..23 wide, 1..30 high, with a black outline.
    if (x < 8 || x > 23 || y < 1 || y > 30) return kClear;
    for (int i = 0; i < 3; ++i) {
        int cy = 6 + 10 * i, cx = 16;
        int dx2 = (2 * x + 1 - 2 * cx) * (2 * x + 1 - 2 * cx);
        int dy2 = (2 * y + 1 - 2 * cy) * (2 * y + 1 - 2 * cy);
        if (dx2 + dy2 <= 4 * 16) return kLamps[i];
        if (dx2 + dy2 <= 4 * 22) return kEdge;
    }
    if (x == 8 || x == 23 || y == 1 || y == 30) return kEdge;
    return kCase;
}

constexpr std::array<DWORD, kIconSize * kIconSize> MakeIcon() {
    std::array<DWORD, kIconSize * kIconSize> a{};
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) a[y * kIconSize + x] = IconPixel(x, y);
    return a;
}

constexpr std::array<DWORD, kIconSize * kIconSize> kIconPixels = MakeIcon();

}  // namespace

const DLGTEMPLATE g_shellDialogs[] = {
    {IDD_ABOUT, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 166, 55, nullptr, "About", 0, nullptr,
     kAboutItems, Count(kAboutItems)},
    {IDD_MAIN, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT, 0, 0, 123, 27, "tolvan",
     "Tolvan", 8, "Helv", kMainItems, Count(kMainItems)},
};
const int16_t g_cShellDialogs = Count(g_shellDialogs);

const ICONRESOURCE g_tolvanIcon = {IDI_TOLVAN, kIconSize, kIconPixels.data()};

void RegisterTolvanResources(HINSTANCE hInst) {
    // One table per module: the shell's templates and the settings
    // dialogs' are put side by side once.
    static DLGTEMPLATE dialogs[16];
    static int16_t cDialogs = 0;
    if (cDialogs == 0) {
        for (int16_t i = 0; i < g_cShellDialogs && cDialogs < Count(dialogs); ++i) dialogs[cDialogs++] = g_shellDialogs[i];
        for (int16_t i = 0; i < g_cSettingsDialogs && cDialogs < Count(dialogs); ++i)
            dialogs[cDialogs++] = g_settingsDialogs[i];
    }
    static RESOURCETABLE table;
    table = RESOURCETABLE{dialogs, cDialogs, g_settingsStrings, g_cSettingsStrings, &g_tolvanIcon, 1};
    RegisterResources(hInst, &table);
}
