/*
 * Turns the control characters of a scan into the rules of the current mapping. LoadControlRules
 * reads each row's value from Ini's current section, parses it and stores the result in
 * GlobalControlRules, collecting a message for each value that is no rule. ControlRuleFor then
 * answers from that array without touching the file. Both rest on ControlChars, whose row numbers
 * also index the rules, so Ini must stand at the mapping's section before a load.
 */
#include "map_rules.h"

#include <cstdio>
#include <cstring>

#include "map.h"
#include "utility.h"

// The row order is fixed by the arithmetic in ControlCharIndex; moving a row would attach rules to
// the wrong character.
const CONTROLCHAR ControlChars[MAXCONTROLRULES] = {
    {0x01, "SOH"}, {0x02, "STX"}, {0x03, "ETX"}, {0x04, "EOT"}, {0x05, "ENQ"}, {0x06, "ACK"}, {0x07, "BEL"},
    {0x08, "BS"},  {0x09, "HT"},  {0x0A, "LF"},  {0x0B, "VT"},  {0x0C, "FF"},  {0x0E, "SO"},  {0x0F, "SI"},
    {0x10, "DLE"}, {0x11, "DC1"}, {0x12, "DC2"}, {0x13, "DC3"}, {0x14, "DC4"}, {0x15, "NAK"}, {0x16, "SYN"},
    {0x17, "ETB"}, {0x18, "CAN"}, {0x19, "EM"},  {0x1A, "SUB"}, {0x1B, "ESC"}, {0x1C, "FS"},  {0x1D, "GS"},
    {0x1E, "RS"},  {0x1F, "US"},  {0x7F, "DEL"},
};

CONTROLRULE GlobalControlRules[MAXCONTROLRULES];
DWORD dwGlobalNoRuleTold = 0;

// Looked up for every character of every scan: by arithmetic on the
// table's byte order, not by a search.
int16_t ControlCharIndex(BYTE c) {
    if (c == 0x00 || c == '\r') return -1;
    if (c < '\r') return static_cast<int16_t>(c - 1);
    // Bytes above CR lose one more, since CR has no row: GS is 0x1D, 29 - 2 = row 27.
    if (c < 0x20) return static_cast<int16_t>(c - 2);
    return c == 0x7F ? MAXCONTROLRULES - 1 : -1;
}

LPCSTR ControlCharName(BYTE c) {
    if (c == 0x00) return "NUL";
    if (c == '\r') return "CR";
    int16_t i = ControlCharIndex(c);
    return i < 0 ? nullptr : ControlChars[i].szName;
}

int16_t SpellChar(BYTE c, char* lpBuf, int16_t nSize) {
    if (nSize <= 0) return 0;
    LPCSTR szName = ControlCharName(c);
    int n = szName ? std::snprintf(lpBuf, static_cast<size_t>(nSize), "<%s>", szName)
                   : std::snprintf(lpBuf, static_cast<size_t>(nSize), "%c", static_cast<char>(c));
    if (n < 0) return 0;
    // snprintf returns the full length even when it cuts: "<GS>" into 4 bytes gives 4, but only 3
    // characters were written.
    return static_cast<int16_t>(n < nSize ? n : nSize - 1);
}

const CONTROLRULE* ControlRuleFor(BYTE c) {
    int16_t i = ControlCharIndex(c);
    // Callers see one nullptr both for a byte without a row, such as CR, and for a row left
    // without a rule.
    if (i < 0 || GlobalControlRules[i].bKind == RULE_NONE) return nullptr;
    return &GlobalControlRules[i];
}

BOOL ParseControlRule(LPCSTR szValue, CONTROLRULE* lpRule) {
    *lpRule = CONTROLRULE{};
    size_t n = std::strlen(szValue);
    if (n == 0) {
        lpRule->bKind = RULE_NOTHING;
        return TRUE;
    }
    // The length test keeps a single quote from counting as both ends, which would make n - 2
    // wrap. "<GS>" in its quotes has n = 6, so 4 characters are copied.
    if (n >= 2 && szValue[0] == '"' && szValue[n - 1] == '"') {
        // "" is a text of no characters: nothing, as an empty value is.
        size_t cb = n - 2 < sizeof lpRule->szText - 1 ? n - 2 : sizeof lpRule->szText - 1;
        std::memcpy(lpRule->szText, szValue + 1, cb);
        lpRule->szText[cb] = '\0';
        lpRule->bKind = cb ? RULE_TEXT : RULE_NOTHING;
        return TRUE;
    }
    if (RuleKeyVK(szValue, &lpRule->wVK, &lpRule->bCtrl)) {
        lpRule->bKind = RULE_KEY;
        return TRUE;
    }
    *lpRule = CONTROLRULE{};
    return FALSE;
}

BOOL GetRuleValue(int16_t iRow, char (&szValue)[80]) {
    // No value can hold a line feed, so this default says the key is missing.
    char szLong[128];
    Ini.Get(ControlChars[iRow].szName, szLong, "\n");
    if (std::strcmp(szLong, "\n") == 0) return FALSE;
    std::snprintf(szValue, sizeof szValue, "%.79s", szLong);
    return TRUE;
}

void LoadControlRules(LPCSTR szMapping, char* szProblems, size_t cbProblems) {
    dwGlobalNoRuleTold = 0;
    for (int16_t i = 0; i < MAXCONTROLRULES; ++i) {
        char szValue[80];
        CONTROLRULE& r = GlobalControlRules[i];
        if (!GetRuleValue(i, szValue)) {
            r = CONTROLRULE{};
            continue;
        }
        if (ParseControlRule(szValue, &r)) continue;
        // Messages are appended, so szProblems must already be a terminated string. Once it is
        // full, further messages are dropped, but the remaining rules still load.
        size_t used = std::strlen(szProblems);
        if (used + 1 < cbProblems)
            std::snprintf(szProblems + used, cbProblems - used,
                          "%s=%s in the mapping \"%s\" is not a key name or a text in double quotes: %s is "
                          "converted as if the mapping had no rule for it.\n",
                          ControlChars[i].szName, szValue, szMapping, ControlChars[i].szName);
    }
}
