// What a mapping makes of the control characters a reader sends: GS1 bar
// codes separate their fields with GS, other readers send RS, EOT, LF or ESC.
//
// A mapping's section may hold one rule per control character, its key the
// character's ASCII name (GS=TAB):
//
//   GS=TAB       a key name: the key is typed (RuleKeyVK, utility.h)
//   GS="<GS>"    a text in double quotes: its characters are typed
//   GS=          nothing is typed, on purpose
//
// Without a rule a character is converted as any other: the layout's key
// (BS, HT and ESC have one), else nothing, and the scan's report names it.
// The carriage return keeps its own CR setting; NUL ends a read's text.
#pragma once

#include <cstddef>

#include "win16.h"

// One control character a rule can be set for: its byte and its name,
// which is its key in the mapping's section.
struct CONTROLCHAR {
    BYTE bChar;
    LPCSTR szName;
};

// 0x01 to 0x1F but CR, then DEL, in byte order.
constexpr int16_t MAXCONTROLRULES = 31;
extern const CONTROLCHAR ControlChars[MAXCONTROLRULES];

// The row of c in ControlChars, or -1 for a byte no rule is set for.
int16_t ControlCharIndex(BYTE c);
// The ASCII name of any byte below 0x20 or of DEL ("NUL", "CR", "GS",
// "DEL"), nullptr for any other byte.
LPCSTR ControlCharName(BYTE c);
// c as a reader of a report would want it: "<GS>" for a control character,
// the character itself otherwise.  Returns the length written.
int16_t SpellChar(BYTE c, char* lpBuf, int16_t nSize);

enum RULEKIND : BYTE {
    RULE_NONE = 0,  // the mapping sets no rule
    RULE_KEY,       // a key, perhaps with Ctrl
    RULE_TEXT,      // the characters of a text
    RULE_NOTHING,   // nothing at all
};

struct CONTROLRULE {
    RULEKIND bKind;
    WORD wVK;         // RULE_KEY
    BOOL bCtrl;       // RULE_KEY: Ctrl held around the key
    char szText[80];  // RULE_TEXT, without its quotes
};

// The current mapping's rules, by the rows of ControlChars; loaded by
// LoadGlobalsFromIni.
extern CONTROLRULE GlobalControlRules[MAXCONTROLRULES];

// The control characters without a rule that a scan has already named, by
// the bits of ControlChars' rows.  A reader that ends every scan with one
// (CR LF) would otherwise raise the same box at every scan; loading the
// settings again forgets them, so a changed mapping is told afresh.
extern DWORD dwGlobalNoRuleTold;

// The current mapping's rule for c, nullptr when it sets none.
const CONTROLRULE* ControlRuleFor(BYTE c);

// The key names a rule may hold are those of RuleKeyVK (utility.h).

// A rule's value as the file holds it; FALSE (and *lpRule no rule) for a
// value that is neither a key name, nor a quoted text, nor empty.
BOOL ParseControlRule(LPCSTR szValue, CONTROLRULE* lpRule);

// The value of row iRow's key in Ini's current section, cut to 79
// characters; FALSE when the section has no such key (no rule).
BOOL GetRuleValue(int16_t iRow, char (&szValue)[80]);

// Loads the rules of Ini's current section, which is the mapping's.  Each
// value that is no rule is added to szProblems (a line each, naming the
// mapping szMapping and the key) and left without a rule.
void LoadControlRules(LPCSTR szMapping, char* szProblems, size_t cbProblems);

// ---- the rules in the mapping editor -------------------------------------------
//
// The editor's template is fixed; its Control Chars button opens a dialog of
// its own (template 108) in which each rule is set.  The editor holds the
// rules as the file holds their values, so that Save/Exit and Save As write
// them back as they were read, and a value that is no rule stays the user's
// to mend.

struct RULEVALUE {
    BOOL bSet;         // FALSE: no rule
    char szValue[80];  // the value text, "" for nothing
};

// The rules of the mapping the editor shows, by the rows of ControlChars.
extern RULEVALUE EditorRules[MAXCONTROLRULES];

// Reads the rules of Ini's current section into EditorRules; bClear empties
// them instead (the editor holds no mapping).
void LoadEditorRules(BOOL bClear);
// Writes the rules set in EditorRules into Ini's current section, in the
// order of ControlChars; FALSE when the file refused one.
BOOL SaveEditorRules();

// The rules dialog over the editor hwnd; OK puts its rules into EditorRules.
void ControlRules(HWND hwnd);
BOOL CONTROLRULESPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// The text of a row of the rules dialog's list: "GS=TAB", "GS= (nothing)",
// "GS (no rule)".
void RuleEntryText(int16_t iRow, const RULEVALUE& v, char* lpBuf, int16_t nSize);
