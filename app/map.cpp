#include "map.h"

#include <cstdio>
#include <cstring>

#include "map_rules.h"
#include "resources_dialogs.h"
#include "utility.h"

// ---- settings file and global settings ---------------------------------------

const char szFile[13] = ".\\tolvan.ini";

int16_t iGlobalPort;
int16_t iGlobalBaud;
int16_t iGlobalParity;
int16_t iGlobalDataBits;
int16_t iGlobalStopBits;
BOOL bGlobalXonXoff;
BOOL bGlobalCtsRts;
char szGlobalCurr[80];
BOOL bGlobalNumericOnly;
char szGlobalCRRemap[80];
int16_t iGlobalEndCnt;
WORD iGlobalEnd[100];
char szGlobalSettingProblems[2048];

namespace {

// Ini.Get delivers up to 127 characters; the settings hold 79.
using GETBUFFER = char[128];
constexpr size_t MAX_SETTING = 79;

LPSTR GetSetting(LPCSTR szEntry, GETBUFFER& szBuff, LPCSTR szDefault) {
    Ini.Get(szEntry, szBuff, szDefault);
    szBuff[MAX_SETTING] = '\0';
    return szBuff;
}

// The code of a text key's value as the file holds it.
int16_t ReadCode(const SETTING& s) {
    GETBUFFER szText;
    GetSetting(s.szKey, szText, s.szDefault);
    for (int16_t i = 0; i < s.cValues; ++i)
        if (std::strcmp(szText, s.lpValues[i].szText) == 0) return s.lpValues[i].iCode;
    return s.iOther;
}

int16_t ReadSetting(const SETTING& s) { return s.bNumeric ? Ini.Get(s.szKey, s.iDefault) : ReadCode(s); }

const SETTINGVALUE BaudValues[] = {{"300", 300}, {"1200", 1200}, {"2400", 2400}, {"4800", 4800}, {"9600", 9600}};
const SETTINGVALUE ParityValues[] = {{"EVEN", 2}, {"MARK", 3}, {"ODD", 1}, {"NONE", 0}};
const SETTINGVALUE DataBitsValues[] = {{"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
const SETTINGVALUE StopBitsValues[] = {{"1", 0}, {"1.5", 1}, {"2", 2}};
const SETTINGVALUE OnOffValues[] = {{"ON", 1}, {"OFF", 0}};

template <size_t N>
constexpr int16_t Rows(const SETTINGVALUE (&)[N]) {
    return static_cast<int16_t>(N);
}

}  // namespace

const SETTING PortSetting = {"Port", TRUE, 1, nullptr, 0, nullptr, 0};
const SETTING BaudSetting = {"Baud", TRUE, 9600, nullptr, 0, BaudValues, Rows(BaudValues)};
const SETTING ParitySetting = {"Parity", FALSE, 0, "EVEN", 0, ParityValues, Rows(ParityValues)};
const SETTING DataBitsSetting = {"DataBits", TRUE, 8, nullptr, 0, DataBitsValues, Rows(DataBitsValues)};
const SETTING StopBitsSetting = {"StopBits", FALSE, 0, "1", 2, StopBitsValues, Rows(StopBitsValues)};
const SETTING XonXoffSetting = {"XonXoff", FALSE, 0, "OFF", 0, OnOffValues, Rows(OnOffValues)};
const SETTING CtsRtsSetting = {"CtsRts", FALSE, 0, "", 0, OnOffValues, Rows(OnOffValues)};
const SETTING CurrentConfigSetting = {"CurrentConfig", FALSE, 0, "generic", 0, nullptr, 0};
const SETTING NumericOnlySetting = {"NumericOnly", FALSE, 0, "OFF", 0, OnOffValues, Rows(OnOffValues)};
const SETTING CRSetting = {"CR", FALSE, 0, "CR", 0, nullptr, 0};

namespace {

// Adds one line to what the load found wrong, as much of it as fits; the
// format's last %s is the list of key names.
template <typename... Args>
void AddProblem(const char* szFormat, Args... args) {
    char szNames[128];
    ListKeyNames(szNames, sizeof szNames);
    size_t used = std::strlen(szGlobalSettingProblems);
    if (used + 1 < sizeof szGlobalSettingProblems)
        std::snprintf(szGlobalSettingProblems + used, sizeof szGlobalSettingProblems - used, szFormat, args...,
                      szNames);
}

}  // namespace

LPCSTR SettingText(const SETTING& s, int16_t iCode) {
    for (int16_t i = 0; i < s.cValues; ++i)
        if (s.lpValues[i].iCode == iCode) return s.lpValues[i].szText;
    return nullptr;
}

void LoadGlobalsFromIni() {
    GETBUFFER szName, szText, szEntry;

    Ini.FlushFromMemory();
    Ini.SetSection("options");
    iGlobalPort = ReadSetting(PortSetting);
    iGlobalBaud = ReadSetting(BaudSetting);
    iGlobalParity = ReadSetting(ParitySetting);
    iGlobalDataBits = ReadSetting(DataBitsSetting);
    iGlobalStopBits = ReadSetting(StopBitsSetting);
    bGlobalXonXoff = ReadSetting(XonXoffSetting);
    bGlobalCtsRts = ReadSetting(CtsRtsSetting);

    // The cut name is the mapping's name everywhere, its section included.
    GetSetting(CurrentConfigSetting.szKey, szName, CurrentConfigSetting.szDefault);
    std::strcpy(szGlobalCurr, szName);
    Ini.SetSection(szName);

    bGlobalNumericOnly = ReadSetting(NumericOnlySetting);
    std::strcpy(szGlobalCRRemap, GetSetting(CRSetting.szKey, szText, CRSetting.szDefault));

    // A name outside the key names still loads as key code 0, which types
    // nothing; the user hears which one it is (ReportSettingProblems).
    szGlobalSettingProblems[0] = '\0';
    if (IniToVK(szGlobalCRRemap) == 0)
        AddProblem("CR=%s in the mapping \"%s\" is not a key name (%s): a received carriage return types no key.\n",
                   szGlobalCRRemap, szName);
    iGlobalEndCnt = 0;
    for (int16_t i = 0; i < 100; ++i) {
        char szKey[8];
        std::snprintf(szKey, sizeof szKey, "END%d", i);
        GetSetting(szKey, szEntry, "");
        if (szEntry[0] == '\0') {
            iGlobalEnd[i] = 0;
            break;
        }
        iGlobalEnd[i] = IniToVK(szEntry);
        if (iGlobalEnd[i] == 0)
            AddProblem("%s=%s in the mapping \"%s\" is not a key name (%s): that key of the macro types nothing.\n",
                       szKey, szEntry, szName);
        ++iGlobalEndCnt;
    }
    size_t used = std::strlen(szGlobalSettingProblems);
    LoadControlRules(szName, szGlobalSettingProblems + used, sizeof szGlobalSettingProblems - used);
}

void ReportSettingProblems(HWND hWnd) {
    // Once for each new finding: every save and every choice reloads.
    static char szTold[sizeof szGlobalSettingProblems];
    if (std::strcmp(szTold, szGlobalSettingProblems) == 0) return;
    std::strcpy(szTold, szGlobalSettingProblems);
    if (szTold[0] == '\0') return;
    char szText[sizeof szTold + 768];
    char szPath[512];
    if (GetProfileFilePath(Ini.szFileName, szPath, sizeof szPath) == 0)
        std::snprintf(szPath, sizeof szPath, "%s", Ini.szFileName);
    std::snprintf(szText, sizeof szText, "The settings file %s holds values that name no key Tolvan knows:\n\n%s\n"
                  "Choose them again in the mapping editor (Edit).",
                  szPath, szTold);
    ErrorBox(hWnd, szText);
}

// ---- end of settings file and global settings --------------------------------

// ---- mapping editor and mapping lists ------------------------------------------

namespace {

constexpr int16_t SLOTS = 100;
constexpr size_t MAX_NAME = 79;  // texts of the dialogs: 79 characters and a terminator

// The key names of the CR drop-down, by their string ids, in the order shown.
const UINT wCRRemap[] = {IDC_KEY_CR,    IDC_KEY_TAB,  IDC_KEY_UP,   IDC_KEY_DOWN,
                         IDC_KEY_RIGHT, IDC_KEY_LEFT, IDC_KEY_HOME, IDC_KEY_END};

// Copies as much of sz as fits cbOut bytes with the terminator.
void CopyCut(char* szOut, size_t cbOut, LPCSTR sz) {
    size_t n = std::strlen(sz);
    if (n >= cbOut) n = cbOut - 1;
    std::memcpy(szOut, sz, n);
    szOut[n] = '\0';
}

// Ini.Get may deliver 127 characters; the editor's buffers hold 79.
LPSTR GetCut(LPCSTR szEntry, char (&szOut)[80], LPCSTR szDefault) {
    char szLong[128];
    Ini.Get(szEntry, szLong, szDefault);
    CopyCut(szOut, sizeof szOut, szLong);
    return szOut;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

bool IsBlankName(LPCSTR sz) {
    while (IsBlankChar(*sz)) ++sz;
    return *sz == '\0';
}

// A mapping named like the port settings' section would be written over
// them, or would remove them.
BOOL RefuseOptions(HWND hDlg, LPCSTR sz) {
    if (!ProfileNamesMatch(sz, "options")) return FALSE;
    char szMsg[200];
    std::snprintf(szMsg, sizeof szMsg,
                  "\"%s\" is the name of the section that holds the port settings "
                  "and the current mapping; a mapping cannot use it.",
                  sz);
    ErrorBox(hDlg, szMsg);
    return TRUE;
}

}  // namespace

LRESULT idmMappings(HWND hWnd, UINT, WPARAM, LPARAM) {
    Mappings(hWnd);
    return 0;
}

void Mappings(HWND hwnd) {
    DialogBox(static_cast<HINSTANCE>(GetWindowWord(hwnd, GWW_HINSTANCE)), IDD_MAPPINGS, hwnd, MAPPINGSPROC);
}

void SetupCRDropDown(HWND hDlg, LPCSTR szBuff) {
    HWND hCombo = GetDlgItem(hDlg, IDC_CRREMAP);
    HINSTANCE hInstance = static_cast<HINSTANCE>(GetWindowWord(hCombo, GWW_HINSTANCE));
    for (UINT wId : wCRRemap) {
        char sz[80];
        LoadString(hInstance, wId, sz, sizeof sz);
        SendMessage(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    LRESULT lIndex = SendMessage(hCombo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(szBuff));
    if (lIndex != CB_ERR) SendMessage(hCombo, CB_SETCURSEL, static_cast<WPARAM>(lIndex), 0);
}

BOOL SaveConfiguration(HWND hDlg, LPCSTR szIn) {
    char szCurr[80], sz[80], szTmp[80];

    // After the missing-CurrentConfig error the editor holds no slots and no
    // key names: there is nothing of the user's to write.
    HWND hList = GetDlgItem(hDlg, IDC_MACRO);
    if (SendMessage(hList, LB_GETCOUNT, 0, 0) != SLOTS) {
        ErrorBox(hDlg,
                 "Nothing was saved: the settings file names no current mapping "
                 "(its CurrentConfig setting is empty). Choose one with Select Mapping.");
        return 0;
    }
    if (szIn == nullptr) {
        Ini.SetSection("options");
        GetCut(CurrentConfigSetting.szKey, szCurr, CurrentConfigSetting.szDefault);
    } else {
        CopyCut(szCurr, sizeof szCurr, szIn);
    }
    if (IsBlankName(szCurr)) {
        ErrorBox(hDlg, "Nothing was saved: the mapping has no name.");
        return 0;
    }
    if (RefuseOptions(hDlg, szCurr)) return 0;

    // The section is written anew as a whole, so slots after the first empty
    // one and keys the editor does not know are gone afterwards.  A write
    // the file refused (the user has been told) means the edits were not
    // kept: the caller leaves its dialog open for another try.  The file
    // takes the whole section or nothing of it.
    Ini.BeginSave();
    BOOL bSaved = Ini.DeleteSection(szCurr);
    Ini.SetSection(szCurr);
    bSaved = Ini.Set(NumericOnlySetting.szKey,
                     SettingText(NumericOnlySetting, IsDlgButtonChecked(hDlg, IDC_NUMERICONLY) ? 1 : 0)) &&
             bSaved;
    GetDlgItemText(hDlg, IDC_CRREMAP, sz, sizeof sz);
    bSaved = Ini.Set(CRSetting.szKey, sz) && bSaved;
    for (int16_t i = 0; i < SLOTS; ++i) {
        sz[0] = '\0';
        if (SendMessage(hList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sz)) == LB_ERR) break;
        if (std::strlen(sz) <= 3) break;
        std::snprintf(szTmp, sizeof szTmp, "END%d", i);
        bSaved = Ini.Set(szTmp, sz + 3) && bSaved;
    }
    bSaved = SaveEditorRules() && bSaved;
    bSaved = Ini.FlushFromMemory() && bSaved;
    LoadGlobalsFromIni();
    return bSaved;
}

namespace {

BOOL MappingsInit(HWND hDlg) {
    char szCurr[80], szBuff[80], sz[80], szTmp[80];

    CenterWindow(hDlg);
    Ini.SetSection("options");
    GetCut(CurrentConfigSetting.szKey, szCurr, CurrentConfigSetting.szDefault);
    LoadEditorRules(TRUE);
    if (szCurr[0] == '\0') {
        ErrorBox(hDlg, "INI file is missing CurrentConfig setting");
        return 1;
    }
    AppendTitle(hDlg, szCurr);
    Ini.SetSection(szCurr);
    LoadEditorRules(FALSE);

    GetCut(NumericOnlySetting.szKey, szBuff, NumericOnlySetting.szDefault);
    CheckDlgButton(hDlg, IDC_NUMERICONLY, std::strcmp(szBuff, SettingText(NumericOnlySetting, 1)) == 0 ? 1 : 0);
    SetupCRDropDown(hDlg, GetCut(CRSetting.szKey, szBuff, CRSetting.szDefault));

    HWND hList = GetDlgItem(hDlg, IDC_MACRO);
    for (int16_t i = 0; i < SLOTS; ++i) {
        std::snprintf(szTmp, sizeof szTmp, "END%d", i);
        GetCut(szTmp, szBuff, "");
        // "%02d=%s"; an entry holds 79 characters, so a value beyond 76 is cut.
        std::snprintf(sz, sizeof sz, "%02d=", i);
        CopyCut(sz + 3, sizeof sz - 3, szBuff);
        SendMessage(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    SendMessage(hList, LB_SETCURSEL, 0, 0);
    return 1;
}

// A key button writes its key name (its own string id) into the selected
// slot and moves the selection on; Zap's name is empty and clears the slot.
BOOL MappingsKey(HWND hDlg, WPARAM wId) {
    char sz[80] = {}, szBuff[80];

    HWND hList = GetDlgItem(hDlg, IDC_MACRO);
    LRESULT lIndex = SendMessage(hList, LB_GETCURSEL, 0, 0);
    if (lIndex < 0) return 1;
    SendMessage(hList, LB_GETTEXT, static_cast<WPARAM>(lIndex), reinterpret_cast<LPARAM>(sz));
    SendMessage(hList, WM_SETREDRAW, FALSE, 0);

    char* lpValue = std::strchr(sz, '=');
    lpValue = lpValue ? lpValue + 1 : sz + std::strlen(sz);
    LoadString(static_cast<HINSTANCE>(GetWindowWord(hDlg, GWW_HINSTANCE)), wId, szBuff, sizeof szBuff);
    CopyCut(lpValue, sizeof sz - static_cast<size_t>(lpValue - sz), szBuff);

    // The list is sorted by slot number, so the entry goes back where it was.
    SendMessage(hList, LB_DELETESTRING, static_cast<WPARAM>(lIndex), 0);
    lIndex = SendMessage(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    SendMessage(hList, LB_SETCURSEL, static_cast<WPARAM>(lIndex < SLOTS - 1 ? lIndex + 1 : SLOTS - 1), 0);
    SendMessage(hList, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hList, nullptr, TRUE);
    return 1;
}

}  // namespace

BOOL MAPPINGSPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return MappingsInit(hDlg);
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case IDC_KEY_CR:
    case IDC_KEY_TAB:
    case IDC_KEY_UP:
    case IDC_KEY_DOWN:
    case IDC_KEY_RIGHT:
    case IDC_KEY_LEFT:
    case IDC_KEY_HOME:
    case IDC_KEY_END:
    case IDC_KEY_ZAP:
        return MappingsKey(hDlg, wParam);
    case IDOK:
        if (SaveConfiguration(hDlg, nullptr)) {
            SendMessage(GetParent(hDlg), WM_INITDIALOG, 0, 0);
            EndDialog(hDlg, 1);
        }
        return 1;
    case IDCANCEL:
        EndDialog(hDlg, 0);
        return 1;
    case IDC_CONTROLRULES:
        ControlRules(hDlg);
        return 1;
    case IDC_SAVEAS:
        // Without a loaded mapping there is nothing to save under a new name;
        // say so before the user types one.
        if (SendDlgItemMessage(hDlg, IDC_MACRO, LB_GETCOUNT, 0, 0) != SLOTS)
            ErrorBox(hDlg,
                     "Nothing can be saved: the settings file names no current mapping "
                     "(its CurrentConfig setting is empty). Choose one with Select Mapping.");
        else
            SaveAs(hDlg);
        return 1;
    default:
        return 0;
    }
}

// ---- the mapping list dialogs ----

void LoadExisting(HWND hList) {
    // The list is read from the file itself, the copy that the profile
    // functions read for szFile.
    char szPath[1024];
    FILE* lpFile = nullptr;
    if (GetProfileFilePath(szFile, szPath, sizeof szPath) > 0) lpFile = std::fopen(szPath, "rb");
    if (lpFile) {
        char sz[80];
        size_t n = 0;
        bool bMore = true;
        while (bMore) {
            int c = std::fgetc(lpFile);
            bMore = c != EOF && c != 0x1A;
            if (c == '\r') continue;
            if (bMore && c != '\n') {
                sz[n++] = static_cast<char>(c);
                if (n < MAX_NAME) continue;
            } else if (!bMore && n == 0) {
                break;
            }
            // A line ends at a line feed, after 79 characters or at the end.
            sz[n] = '\0';
            n = 0;
            if (sz[0] != '[' || std::strcmp(sz, "[options]") == 0) continue;
            // Everything after "[" but the line's last character, normally
            // "]"; of a lone "[" nothing is left.
            size_t len = std::strlen(sz);
            sz[len - 1] = '\0';
            SendMessage(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(len > 1 ? sz + 1 : sz));
        }
        std::fclose(lpFile);
    }
    SendMessage(hList, LB_SETCURSEL, 0, 0);
}

void SuggestCurrent(HWND hEdit, HWND hList) {
    char szCurr[80];
    Ini.SetSection("options");
    GetCut(CurrentConfigSetting.szKey, szCurr, CurrentConfigSetting.szDefault);
    SetWindowText(hEdit, szCurr);
    LRESULT lIndex = SendMessage(hList, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>(szCurr));
    if (lIndex != LB_ERR) SendMessage(hList, LB_SETCURSEL, static_cast<WPARAM>(lIndex), 0);
}

namespace {

BOOL MappingListInit(HWND hDlg, LPCSTR szCaption) {
    CenterWindow(hDlg);
    if (szCaption) {
        SetWindowText(hDlg, szCaption);
        EnableWindow(GetDlgItem(hDlg, IDC_NAME), FALSE);
    }
    LoadExisting(GetDlgItem(hDlg, IDC_EXISTING));
    SuggestCurrent(GetDlgItem(hDlg, IDC_NAME), GetDlgItem(hDlg, IDC_EXISTING));
    return 1;
}

// Clicking an entry puts its name into the name field, disabled or not.
BOOL MappingListChange(HWND hDlg, LPARAM lParam) {
    if (HIWORD(static_cast<DWORD>(lParam)) == LBN_SELCHANGE) {
        char sz[80] = {};
        HWND hList = GetDlgItem(hDlg, IDC_EXISTING);
        LRESULT lIndex = SendMessage(hList, LB_GETCURSEL, 0, 0);
        if (lIndex >= 0 && SendMessage(hList, LB_GETTEXTLEN, static_cast<WPARAM>(lIndex), 0) < 80) {
            SendMessage(hList, LB_GETTEXT, static_cast<WPARAM>(lIndex), reinterpret_cast<LPARAM>(sz));
            SetDlgItemText(hDlg, IDC_NAME, sz);
        }
    }
    return 1;
}

// OK of each list, with the name field's text; each ends its dialog once it
// has done its work, and leaves it open after a refusal.
void SaveAsOk(HWND hDlg, LPCSTR sz) {
    // Blanks alone are no name: the profile functions would store the
    // section without a name, which no mapping can be.
    if (IsBlankName(sz))
        ErrorBox(hDlg, "The name cannot be blank.");
    else if (!RefuseOptions(hDlg, sz) && SaveConfiguration(GetParent(hDlg), sz))
        EndDialog(hDlg, 1);
}

void SelectMappingOk(HWND hDlg, LPCSTR sz) {
    if (RefuseOptions(hDlg, sz)) return;
    Ini.SetSection("options");
    Ini.BeginSave();
    BOOL bSaved = Ini.Set(CurrentConfigSetting.szKey, sz);
    bSaved = Ini.FlushFromMemory() && bSaved;
    if (!bSaved) return;
    LoadGlobalsFromIni();
    PostMessage(GetParent(hDlg), WM_INITDIALOG, 0, 0);
    EndDialog(hDlg, 1);
}

void DeleteMappingOk(HWND hDlg, LPCSTR sz) {
    // Compared as the profile functions match section names: "GENERIC"
    // names the section of the mapping "generic" in use.
    if (ProfileNamesMatch(sz, szGlobalCurr)) {
        ErrorBox(hDlg, "You cannot delete the mapping that is in use.");
        return;
    }
    if (RefuseOptions(hDlg, sz)) return;
    Ini.BeginSave();
    BOOL bDeleted = Ini.DeleteSection(sz);
    // The list is read from the file; a later one must not show it.
    bDeleted = Ini.FlushFromMemory() && bDeleted;
    if (bDeleted) EndDialog(hDlg, 1);
}

// What the three lists share: opening, Cancel and the list's notification.
BOOL MappingListProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam, LPCSTR szCaption,
                     void (*OnOk)(HWND, LPCSTR)) {
    if (message == WM_INITDIALOG) return MappingListInit(hDlg, szCaption);
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case IDOK: {
        char sz[80];
        GetDlgItemText(hDlg, IDC_NAME, sz, sizeof sz);
        OnOk(hDlg, sz);
        return 1;
    }
    case IDCANCEL:
        EndDialog(hDlg, 0);
        return 1;
    case IDC_EXISTING:
        return MappingListChange(hDlg, lParam);
    default:
        return 0;
    }
}

}  // namespace

void SaveAs(HWND hwnd) {
    DialogBox(static_cast<HINSTANCE>(GetWindowWord(hwnd, GWW_HINSTANCE)), IDD_SAVEAS, hwnd, SAVEASPROC);
}

void SelectMapping(HWND hwnd) {
    DialogBox(static_cast<HINSTANCE>(GetWindowWord(hwnd, GWW_HINSTANCE)), IDD_SAVEAS, hwnd, SELECTMAPPINGPROC);
    PostMessage(hwnd, WM_INITDIALOG, 0, 0);
}

void DeleteMapping(HWND hwnd) {
    DialogBox(static_cast<HINSTANCE>(GetWindowWord(hwnd, GWW_HINSTANCE)), IDD_SAVEAS, hwnd, DELETEMAPPINGPROC);
}

LRESULT idmSelectMapping(HWND hWnd, UINT, WPARAM, LPARAM) {
    SelectMapping(hWnd);
    return 0;
}

LRESULT idmDeleteMapping(HWND hWnd, UINT, WPARAM, LPARAM) {
    DeleteMapping(hWnd);
    return 0;
}

BOOL SAVEASPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    return MappingListProc(hDlg, message, wParam, lParam, nullptr, SaveAsOk);
}

BOOL SELECTMAPPINGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    return MappingListProc(hDlg, message, wParam, lParam, "Select Mapping", SelectMappingOk);
}

BOOL DELETEMAPPINGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    return MappingListProc(hDlg, message, wParam, lParam, "Delete Mapping", DeleteMappingOk);
}

// ---- end of mapping editor and mapping lists -----------------------------------
