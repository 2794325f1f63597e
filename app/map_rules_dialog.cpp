// The mapping editor's rules of the control characters: read with the
// mapping, set in a dialog of their own, written with the mapping.
#include <cstdio>
#include <cstring>

#include "map.h"
#include "map_rules.h"
#include "resources_dialogs.h"
#include "utility.h"

RULEVALUE EditorRules[MAXCONTROLRULES];

void LoadEditorRules(BOOL bClear) {
    for (int16_t i = 0; i < MAXCONTROLRULES; ++i) {
        RULEVALUE& v = EditorRules[i];
        v = RULEVALUE{};
        if (!bClear) v.bSet = GetRuleValue(i, v.szValue);
    }
}

BOOL SaveEditorRules() {
    BOOL bSaved = TRUE;
    for (int16_t i = 0; i < MAXCONTROLRULES; ++i)
        if (EditorRules[i].bSet) bSaved = Ini.Set(ControlChars[i].szName, EditorRules[i].szValue) && bSaved;
    return bSaved;
}

void RuleEntryText(int16_t iRow, const RULEVALUE& v, char* lpBuf, int16_t nSize) {
    LPCSTR szName = ControlChars[iRow].szName;
    if (!v.bSet)
        std::snprintf(lpBuf, static_cast<size_t>(nSize), "%s (no rule)", szName);
    else if (v.szValue[0] == '\0')
        std::snprintf(lpBuf, static_cast<size_t>(nSize), "%s= (nothing)", szName);
    else
        std::snprintf(lpBuf, static_cast<size_t>(nSize), "%s=%s", szName, v.szValue);
}

namespace {

// The dialog's own copy: Cancel leaves the editor's as it was.
RULEVALUE DialogRules[MAXCONTROLRULES];

void ShowRule(HWND hDlg, int16_t iRow) {
    HWND hList = GetDlgItem(hDlg, IDC_RULELIST);
    char sz[128];
    RuleEntryText(iRow, DialogRules[iRow], sz, sizeof sz);
    SendMessage(hList, LB_DELETESTRING, static_cast<WPARAM>(iRow), 0);
    SendMessage(hList, LB_INSERTSTRING, static_cast<WPARAM>(iRow), reinterpret_cast<LPARAM>(sz));
    SendMessage(hList, LB_SETCURSEL, static_cast<WPARAM>(iRow), 0);
}

// The selected row's value goes into the field, to be changed there.
void TakeSelected(HWND hDlg) {
    LRESULT lRow = SendDlgItemMessage(hDlg, IDC_RULELIST, LB_GETCURSEL, 0, 0);
    if (lRow < 0 || lRow >= MAXCONTROLRULES) return;
    SetDlgItemText(hDlg, IDC_RULEVALUE, DialogRules[lRow].szValue);
}

BOOL RulesInit(HWND hDlg) {
    CenterWindow(hDlg);
    std::memcpy(DialogRules, EditorRules, sizeof DialogRules);
    HWND hList = GetDlgItem(hDlg, IDC_RULELIST);
    for (int16_t i = 0; i < MAXCONTROLRULES; ++i) {
        char sz[128];
        RuleEntryText(i, DialogRules[i], sz, sizeof sz);
        SendMessage(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    char szNames[256], szHint[400];
    ListRuleKeyNames(szNames, sizeof szNames);
    std::snprintf(szHint, sizeof szHint,
                  "A key name: %s.\nA text in double quotes (\"<GS>\") is typed as it stands.\n"
                  "Empty: nothing is typed.",
                  szNames);
    SetDlgItemText(hDlg, IDC_RULEHINT, szHint);
    // GS first: the separator of GS1 bar codes is why most users come here.
    SendMessage(hList, LB_SETCURSEL, static_cast<WPARAM>(ControlCharIndex(0x1D)), 0);
    TakeSelected(hDlg);
    return 1;
}

// The field's text, without the blanks around it, which the file would not
// keep either.
char* FieldValue(HWND hDlg, char (&sz)[80]) {
    GetDlgItemText(hDlg, IDC_RULEVALUE, sz, sizeof sz);
    char* lpStart = sz;
    while (*lpStart == ' ' || *lpStart == '\t') ++lpStart;
    size_t n = std::strlen(lpStart);
    while (n > 0 && (lpStart[n - 1] == ' ' || lpStart[n - 1] == '\t')) lpStart[--n] = '\0';
    return lpStart;
}

// Set: the field's text becomes the selected row's rule, if it is one;
// FALSE, with the user told why, when it is not.
BOOL SetFromField(HWND hDlg) {
    LRESULT lRow = SendDlgItemMessage(hDlg, IDC_RULELIST, LB_GETCURSEL, 0, 0);
    if (lRow < 0 || lRow >= MAXCONTROLRULES) return TRUE;
    char sz[80];
    char* lpStart = FieldValue(hDlg, sz);
    CONTROLRULE r;
    if (!ParseControlRule(lpStart, &r)) {
        char szNames[256], szMsg[512];
        ListRuleKeyNames(szNames, sizeof szNames);
        std::snprintf(szMsg, sizeof szMsg,
                      "%s is not a rule. Type a key name (%s), a text in double quotes (\"<%s>\"), "
                      "or nothing at all to leave the character out.",
                      lpStart, szNames, ControlChars[lRow].szName);
        ErrorBox(hDlg, szMsg);
        return FALSE;
    }
    DialogRules[lRow].bSet = TRUE;
    std::snprintf(DialogRules[lRow].szValue, sizeof DialogRules[lRow].szValue, "%s", lpStart);
    ShowRule(hDlg, static_cast<int16_t>(lRow));
    return TRUE;
}

BOOL RulesSet(HWND hDlg) {
    SetFromField(hDlg);
    return 1;
}

// Whether the field still holds what the selected row has; an empty field
// on a row without a rule holds nothing new.  FALSE only for a value that
// is no rule.
BOOL RulesSetPending(HWND hDlg) {
    LRESULT lRow = SendDlgItemMessage(hDlg, IDC_RULELIST, LB_GETCURSEL, 0, 0);
    if (lRow < 0 || lRow >= MAXCONTROLRULES) return TRUE;
    char sz[80];
    LPCSTR szField = FieldValue(hDlg, sz);
    const RULEVALUE& v = DialogRules[lRow];
    if (v.bSet ? std::strcmp(szField, v.szValue) == 0 : szField[0] == '\0') return TRUE;
    return SetFromField(hDlg);
}

BOOL RulesClear(HWND hDlg) {
    LRESULT lRow = SendDlgItemMessage(hDlg, IDC_RULELIST, LB_GETCURSEL, 0, 0);
    if (lRow < 0 || lRow >= MAXCONTROLRULES) return 1;
    DialogRules[lRow] = RULEVALUE{};
    ShowRule(hDlg, static_cast<int16_t>(lRow));
    SetDlgItemText(hDlg, IDC_RULEVALUE, "");
    return 1;
}

}  // namespace

void ControlRules(HWND hwnd) {
    DialogBox(static_cast<HINSTANCE>(GetWindowWord(hwnd, GWW_HINSTANCE)), IDD_CONTROLRULES, hwnd, CONTROLRULESPROC);
}

BOOL CONTROLRULESPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return RulesInit(hDlg);
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case IDC_RULELIST:
        if (HIWORD(static_cast<DWORD>(lParam)) == LBN_SELCHANGE) TakeSelected(hDlg);
        return 1;
    case IDC_RULESET:
        return RulesSet(hDlg);
    case IDC_RULECLEAR:
        return RulesClear(hDlg);
    case IDOK:
        // A value typed but not set is what the user meant.
        if (!RulesSetPending(hDlg)) return 1;
        std::memcpy(EditorRules, DialogRules, sizeof EditorRules);
        EndDialog(hDlg, 1);
        return 1;
    case IDCANCEL:
        EndDialog(hDlg, 0);
        return 1;
    default:
        return 0;
    }
}
