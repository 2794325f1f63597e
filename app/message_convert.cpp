// A burst becomes keys: per character the letter filter, the mapping's rule
// of a control character or the key from the layout, the modifiers around
// it; after the last character the macro.  What typed nothing is told.
#include <cstdio>
#include <cstring>

#include "handoff.h"
#include "map.h"
#include "map_rules.h"
#include "message.h"
#include "message_blocks.h"
#include "utility.h"

namespace {

BOOL IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What a conversion found that the user must hear of: printable
// characters the layout has no key for, each once, and control characters
// the mapping has no rule for that type nothing (a bit per row of
// ControlChars).  Both go out as the pair for 0xFF, which types nothing.
struct SCANNOTES {
    char szUntypable[224];
    int16_t iUntypable;
    DWORD dwNoRule;
};
static_assert(MAXCONTROLRULES <= 32, "a bit per rule");

// One key with the modifiers of a VkKeyScan shift state around it.
BOOL AppendKey(BUILD& b, WORD vk, BYTE bHi) {
    // AltGr (6, reported as Ctrl+Alt) and Shift with AltGr (7) select
    // another character on the same key, which the plain key would not type.
    BOOL bShift = ShiftStateHasShift(bHi);
    BOOL bAltGr = ShiftStateHasAltGr(bHi);
    WORD iAlloc = static_cast<WORD>(2 + (bShift ? 2 : 0) + (bAltGr ? 2 : 0));
    if (!Reserve(b, iAlloc, 1)) return FALSE;
    APPENDER a(b);
    if (bShift) a.Down(VK_SHIFT);
    if (bAltGr) a.Down(VK_RMENU);
    a.Down(vk);
    a.Up(vk);
    if (bAltGr) a.Up(VK_RMENU);
    if (bShift) a.Up(VK_SHIFT);
    return TRUE;
}

// A character as the layout types it; the carriage return as its CR
// setting names it.
BOOL AppendTyped(BUILD& b, char c, SCANNOTES& notes) {
    // Bytes from 0x80 on reach the layout as they did on the old platform,
    // sign-extended.
    WORD w = static_cast<WORD>(VkKeyScan(static_cast<UINT>(static_cast<int16_t>(static_cast<signed char>(c)))));
    BYTE ch = static_cast<BYTE>(c);
    if (ch == '\r') {
        w = IniToVK(szGlobalCRRemap);
    } else if (w == 0xFFFF) {
        int16_t iRule = ControlCharIndex(ch);
        if (iRule >= 0)
            notes.dwNoRule |= DWORD{1} << iRule;
        else if (notes.iUntypable < static_cast<int16_t>(sizeof notes.szUntypable - 1) &&
                 !std::strchr(notes.szUntypable, c))
            notes.szUntypable[notes.iUntypable++] = c;
    }
    return AppendKey(b, LOBYTE(w), HIBYTE(w));
}

BOOL AppendRule(BUILD& b, const CONTROLRULE& r, SCANNOTES& notes) {
    switch (r.bKind) {
    case RULE_KEY: {
        if (!r.bCtrl) return AppendKey(b, r.wVK, 0);
        if (!Reserve(b, 4, 1)) return FALSE;
        APPENDER a(b);
        a.Down(VK_CONTROL);
        a.Down(r.wVK);
        a.Up(r.wVK);
        a.Up(VK_CONTROL);
        return TRUE;
    }
    case RULE_TEXT:
        // The user's own text: typed as it stands, letters too.
        for (const char* p = r.szText; *p; ++p)
            if (!AppendTyped(b, *p, notes)) return FALSE;
        return TRUE;
    default:
        return TRUE;
    }
}

BOOL AppendCharacter(BUILD& b, char c, SCANNOTES& notes) {
    if (const CONTROLRULE* r = ControlRuleFor(static_cast<BYTE>(c))) return AppendRule(b, *r, notes);
    return AppendTyped(b, c, notes);
}

BOOL AppendMacro(BUILD& b) {
    int16_t iCount = iGlobalEndCnt < 0 ? 0 : (iGlobalEndCnt > 100 ? 100 : iGlobalEndCnt);
    int16_t i = 0;
    while (i < iCount) {
        WORD wRoom = static_cast<WORD>((MAX_EVENTS - b.wNumEvents) / 2);
        if (wRoom == 0) {
            if (!NewBlock(b)) return FALSE;
            continue;
        }
        WORD wPairs = static_cast<WORD>(iCount - i) < wRoom ? static_cast<WORD>(iCount - i) : wRoom;
        if (!Reserve(b, static_cast<WORD>(2 * wPairs), 0)) return FALSE;
        APPENDER a(b);
        for (WORD k = 0; k < wPairs; ++k, ++i) {
            a.Down(iGlobalEnd[i]);
            a.Up(iGlobalEnd[i]);
        }
    }
    return TRUE;
}

// Control characters that typed nothing, because the mapping has no rule
// for them and the layout has no key: the user is told once how to have
// them typed or dropped silently.
void ReportNoRule(HWND hWnd, DWORD dwNoRule) {
    dwNoRule &= ~dwGlobalNoRuleTold;
    if (dwNoRule == 0) return;
    dwGlobalNoRuleTold |= dwNoRule;
    char szList[MAXCONTROLRULES * 16] = "";  // "NAK (0x15), " at most 12 each
    LPCSTR szFirst = nullptr;
    size_t n = 0;
    for (int16_t i = 0; i < MAXCONTROLRULES; ++i) {
        if (!(dwNoRule & (DWORD{1} << i))) continue;
        if (!szFirst) szFirst = ControlChars[i].szName;
        n += static_cast<size_t>(std::snprintf(szList + n, sizeof szList - n, "%s%s (0x%02X)", n ? ", " : "",
                                               ControlChars[i].szName, ControlChars[i].bChar));
    }
    char szText[1024];
    std::snprintf(szText, sizeof szText,
                  "The last scan held control characters that the mapping \"%s\" has no rule for: %s. "
                  "The keyboard layout has no key for them, so they were left out.\n\n"
                  "Give each a rule in the mapping (Edit, then Control Chars...): %s=TAB types the Tab key, "
                  "%s=\"<%s>\" types that text, %s= leaves it out without a word.",
                  szGlobalCurr, szList, szFirst, szFirst, szFirst, szFirst);
    ErrorBox(hWnd, szText);
}

void ShowLostBurst(HWND hWnd, LPCSTR szFormat) {
    char szText[256];
    std::snprintf(szText, sizeof szText, szFormat, static_cast<unsigned>(std::strlen(szGlobalRX)));
    ErrorBox(hWnd, szText);
}

}  // namespace

void ConvertAndHandOff(HWND hWnd) {
    BUILD b{};
    BOOL bOk = NewBlock(b);
    SCANNOTES notes{};
    for (const char* p = szGlobalRX; bOk && *p; ++p) {
        if (bGlobalNumericOnly && IsLetter(*p)) continue;
        bOk = AppendCharacter(b, *p, notes);
    }
    // The macro ends every scan, even one whose last character the letter
    // filter dropped: the application waits for it before taking the scan.
    if (bOk) bOk = AppendMacro(b);
    if (!bOk) {
        // Half a scan typed could pass for a whole one; none of it is typed.
        FreeBuild(b);
        if (b.bTooLong)
            ShowLostBurst(hWnd,
                          "The last scan would be too many keys for one scan once the mapping's rules of its "
                          "control characters are applied: none of its %u characters was typed. Shorten the "
                          "texts of those rules.");
        else
            ShowLostBurst(hWnd,
                          "Not enough memory to type the last scan: none of its %u characters was typed. "
                          "Scan it again.");
        return;
    }
    if (!HandOffRoom(b.cBlocks)) {
        FreeBuild(b);
        ShowLostBurst(hWnd,
                      "Too many scans are waiting to be typed: the last one (%u characters) was not typed. "
                      "Scan it again once typing has caught up.");
        return;
    }
    HandOffBlocks(hWnd, b.hMem, b.cBlocks);
    // After the hand-off, so that the reports wait for this scan too.
    ReportUntypable(hWnd, notes.szUntypable);
    ReportNoRule(hWnd, notes.dwNoRule);
}

