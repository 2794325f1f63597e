// Templates 101, 104 and 106 and the key-name strings, as the dialog manager
// reads them.  Sizes are dialog units; the order of the controls is the tab
// order.
#include "resources_dialogs.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// A label starts a group, so its mnemonic leads to the control after it.
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kDropDown = kChild | CBS_DROPDOWNLIST | WS_TABSTOP;
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kRule = kChild | SS_BLACKRECT;
constexpr DWORD kFrame = kChild | SS_BLACKFRAME;

const DLGITEMTEMPLATE kCommunicationsItems[] = {
    {-1, "static", "P&ort", 4, 8, 26, 8, kLabel},
    {IDC_PORT, "combobox", "", 34, 5, 42, 68, kDropDown},
    {-1, "static", "&Baud", 4, 25, 26, 8, kLabel},
    {IDC_BAUD, "combobox", "", 34, 23, 42, 68, kDropDown},
    {-1, "static", "&Parity", 4, 44, 26, 8, kLabel},
    {IDC_PARITY, "combobox", "", 34, 41, 42, 68, kDropDown},
    {-1, "static", "&Data Bits", 84, 8, 36, 8, kLabel},
    {IDC_DATABITS, "combobox", "", 124, 5, 30, 67, kDropDown},
    {-1, "static", "&Stop Bits", 85, 25, 36, 8, kLabel},
    {IDC_STOPBITS, "combobox", "", 124, 23, 30, 67, kDropDown},
    {IDC_XONXOFF, "button", "&XonXoff", 4, 60, 40, 12, kCheck},
    {IDC_CTSRTS, "button", "Use &CTS/RTS", 49, 60, 57, 12, kCheck},
    {IDOK, "button", "Ok", 46, 89, 32, 18, kButton},
    {IDCANCEL, "button", "Cancel", 82, 89, 32, 18, kButton},
    {-1, "static", "", -1, 82, 166, 1, kRule},
};

// The macro list is sorted: every entry starts with its two-digit slot
// number, so sorted order is slot order and an index is a slot.
constexpr DWORD kMacroList =
    kChild | LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | LBS_DISABLENOSCROLL;

const DLGITEMTEMPLATE kMappingsItems[] = {
    {-1, "static", "After &Xmit Macro", 16, 46, 62, 8, kLabel},
    {IDC_MACRO, "listbox", "", 11, 60, 64, 100, kMacroList},
    {-1, "static", "Re&map CR to", 108, 46, 46, 8, kLabel},
    {IDC_CRREMAP, "combobox", "", 108, 60, 54, 94, kDropDown},
    {IDC_NUMERICONLY, "button", "&Numeric Only", 108, 81, 56, 12, kCheck},
    // Beside the fixed controls, in the free room under the check box.
    {IDC_CONTROLRULES, "button", "C&ontrol Chars...", 108, 100, 66, 14, kButton},
    {IDOK, "button", "&Save/Exit", 4, 171, 47, 18, kButton},
    {IDC_SAVEAS, "button", "Save &As...", 56, 171, 47, 18, kButton},
    {IDCANCEL, "button", "Cancel", 131, 171, 47, 18, kButton},
    {IDC_KEY_CR, "button", "&CR", 7, 5, 31, 14, kButton},
    {IDC_KEY_TAB, "button", "&Tab", 41, 5, 31, 14, kButton},
    {IDC_KEY_UP, "button", "&Up", 75, 5, 31, 14, kButton},
    {IDC_KEY_DOWN, "button", "&Down", 109, 5, 31, 14, kButton},
    {IDC_KEY_RIGHT, "button", "&Right", 7, 22, 31, 14, kButton},
    {IDC_KEY_LEFT, "button", "&Left", 41, 22, 31, 14, kButton},
    {IDC_KEY_HOME, "button", "&Home", 75, 22, 31, 14, kButton},
    {IDC_KEY_END, "button", "&End", 109, 22, 31, 14, kButton},
    {IDC_KEY_ZAP, "button", "&Zap", 145, 6, 28, 28, kButton},
    {-1, "static", "", -1, 164, 184, 1, kRule},
    {-1, "static", "", 4, 2, 174, 38, kFrame},
};

const DLGITEMTEMPLATE kSaveAsItems[] = {
    {-1, "static", "&Name", 14, 9, 25, 8, kLabel},
    // No horizontal scrolling: the field holds what fits, as it always did.
    {IDC_NAME, "edit", "", 43, 7, 84, 12, kChild | ES_LEFT | WS_BORDER | WS_TABSTOP},
    {-1, "static", "E&xisting Configurations", 31, 29, 79, 8, kLabel},
    {IDC_EXISTING, "listbox", "", 14, 44, 113, 81, kChild | LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL},
    {IDOK, "button", "Ok", 32, 144, 35, 18, kButton},
    {IDCANCEL, "button", "Cancel", 74, 144, 35, 18, kButton},
    {-1, "static", "", -2, 136, 146, 1, kRule},
};

// Unsorted: the rows stand in byte order, as ControlChars has them.
const DLGITEMTEMPLATE kControlRulesItems[] = {
    {-1, "static", "&Control characters", 6, 5, 76, 8, kLabel},
    {IDC_RULELIST, "listbox", "", 6, 15, 76, 136, kChild | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
    {-1, "static", "&Becomes", 90, 15, 40, 8, kLabel},
    {IDC_RULEVALUE, "edit", "", 90, 25, 86, 12, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {IDC_RULESET, "button", "&Set", 90, 41, 40, 14, kButton},
    {IDC_RULECLEAR, "button", "&No Rule", 136, 41, 40, 14, kButton},
    // The key names are filled in from their tables when the dialog opens.
    {IDC_RULEHINT, "static", "", 90, 61, 86, 94, kChild | SS_LEFT},
    {IDOK, "button", "OK", 50, 166, 38, 16, kButton},
    {IDCANCEL, "button", "Cancel", 94, 166, 38, 16, kButton},
    {-1, "static", "", -1, 160, 184, 1, kRule},
};

template <typename T, int16_t N>
constexpr int16_t Count(const T (&)[N]) {
    return N;
}

}  // namespace

const DLGTEMPLATE g_settingsDialogs[] = {
    {IDD_COMMUNICATIONS, kDialog, 59, 73, 161, 111, nullptr, "Communications", 8, "Helv",
     kCommunicationsItems, Count(kCommunicationsItems)},
    {IDD_MAPPINGS, kDialog, 23, 29, 182, 193, nullptr, "Mappings", 8, "Helv", kMappingsItems,
     Count(kMappingsItems)},
    {IDD_SAVEAS, kDialog, 18, 18, 142, 167, nullptr, "Save As", 8, "Helv", kSaveAsItems,
     Count(kSaveAsItems)},
    {IDD_CONTROLRULES, kDialog, 30, 30, 182, 186, nullptr, "Control Characters", 8, "Helv", kControlRulesItems,
     Count(kControlRulesItems)},
};
const int16_t g_cSettingsDialogs = Count(g_settingsDialogs);

// The key names live under the ids of their buttons.  Ids 144 to 159 form one
// block of the table whose texts are all empty; Zap (145) loads its empty
// text from it, and no other key button's id lies in it.
const STRINGRESOURCE g_settingsStrings[] = {
    {IDC_KEY_CR, "CR"},       {IDC_KEY_DOWN, "DOWN"}, {IDC_KEY_END, "END"}, {IDC_KEY_HOME, "HOME"},
    {IDC_KEY_LEFT, "LEFT"},   {IDC_KEY_RIGHT, "RIGHT"}, {IDC_KEY_TAB, "TAB"}, {IDC_KEY_UP, "UP"},
    {144, ""},     {145, ""},     {146, ""},    {147, ""},     {148, ""},
    {149, ""},     {150, ""},     {151, ""},    {152, ""},     {153, ""},
    {154, ""},     {155, ""},     {156, ""},    {157, ""},     {158, ""},
    {159, ""},
};
const int16_t g_cSettingsStrings = Count(g_settingsStrings);
