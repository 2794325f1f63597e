// The settings file, the global settings loaded from it, and the mapping dialogs.
#pragma once

#include "ini.h"
#include "win16.h"

// ---- settings file and global settings ---------------------------------------

// The settings file, reached through Ini (beside the executable) and as
// szFile (in the current directory); the program starts in the executable's
// directory, so both are one file.
extern IniFile Ini;
extern const char szFile[13];

// Zero and empty until the first load; each load replaces them all.
extern int16_t iGlobalPort;
extern int16_t iGlobalBaud;
extern int16_t iGlobalParity;    // 0 none, 1 odd, 2 even, 3 mark
extern int16_t iGlobalDataBits;
extern int16_t iGlobalStopBits;  // 0 one, 1 one and a half, 2 two
extern BOOL bGlobalXonXoff;
extern BOOL bGlobalCtsRts;
extern char szGlobalCurr[80];    // name (and section) of the current mapping
extern BOOL bGlobalNumericOnly;
extern char szGlobalCRRemap[80]; // key name a received carriage return becomes
extern int16_t iGlobalEndCnt;    // 0..100
extern WORD iGlobalEnd[100];     // after-transmit macro; entries 0..iGlobalEndCnt-1

// One value text of a settings key and the code a global holds for it.
struct SETTINGVALUE {
    LPCSTR szText;
    int16_t iCode;
};

// One key of the settings file: its name, what a read gives when the key is
// missing, and the value texts with their codes, in the order the
// Communications dialog lists them.  A numeric key is read as a decimal
// number, and its texts are only what the dialog offers; any other key is
// read as text, matched exactly, and a text no row holds gives iOther.  Keys
// without rows (CurrentConfig, CR) are kept as the text itself.
struct SETTING {
    LPCSTR szKey;
    BOOL bNumeric;
    int16_t iDefault;   // numeric keys: the number read when the key is missing
    LPCSTR szDefault;   // text keys: the text read when the key is missing
    int16_t iOther;
    const SETTINGVALUE* lpValues;
    int16_t cValues;
};

// Section options.
extern const SETTING PortSetting;
extern const SETTING BaudSetting;
extern const SETTING ParitySetting;
extern const SETTING DataBitsSetting;
extern const SETTING StopBitsSetting;
extern const SETTING XonXoffSetting;
extern const SETTING CtsRtsSetting;
extern const SETTING CurrentConfigSetting;
// A mapping's section.
extern const SETTING NumericOnlySetting;
extern const SETTING CRSetting;

// The text of code iCode among the key's values (the first row that has it);
// nullptr when no row has it.
LPCSTR SettingText(const SETTING& s, int16_t iCode);

// Reloads every global setting from the file through Ini; afterwards Ini's
// current section is the current mapping's.
void LoadGlobalsFromIni();

// What the last load found that types no key although it names one (CR=tab,
// END0=F1, GS=BOGUS): a line each, naming the mapping and the key.  The
// values keep their meaning; this is only for the user.
extern char szGlobalSettingProblems[2048];
// Tells szGlobalSettingProblems in a box over hWnd, unless it is empty or
// was told last time.
void ReportSettingProblems(HWND hWnd);

// ---- end of settings file and global settings --------------------------------

// ---- mapping editor and mapping lists ------------------------------------------

// Command handlers of the main window's rows 112 (Edit), 114 (Select) and
// 110 (Delete); each opens its dialog over hWnd and returns 0.
LRESULT idmMappings(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT idmSelectMapping(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT idmDeleteMapping(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The mapping editor (template 104) over the main window hwnd.
void Mappings(HWND hwnd);
BOOL MAPPINGSPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// Fills the editor's CR drop-down with the eight key names and selects the
// first one that szBuff begins (letter case ignored).
void SetupCRDropDown(HWND hDlg, LPCSTR szBuff);
// Writes what the editor hDlg shows as the mapping szIn (the current mapping
// when szIn is null), replacing its section, then reloads the settings.
// 0, with the user told why, when the edits were not kept: the editor holds
// no mapping, the name is empty or the port settings' section, or the file
// refused a write (read-only, or a name it cannot hold).
BOOL SaveConfiguration(HWND hDlg, LPCSTR szIn);

// The mapping list dialogs (template 106): Save As over the editor, Select
// Mapping and Delete Mapping over the main window.
void SaveAs(HWND hwnd);
void SelectMapping(HWND hwnd);
void DeleteMapping(HWND hwnd);
BOOL SAVEASPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SELECTMAPPINGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DELETEMAPPINGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// Lists the section names found in the file szFile and selects the first.
void LoadExisting(HWND hList);
// Shows the current mapping's name in hEdit and selects its entry in hList.
void SuggestCurrent(HWND hEdit, HWND hList);

// ---- end of mapping editor and mapping lists -----------------------------------
