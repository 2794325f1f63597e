// The records of the keystroke event block that the program writes, and the
// key names of the settings: the eight of the macro and the carriage return
// (IniToVK), and the further keys a control character's rule may name.
#include <cstdio>
#include <cstring>

#include "utility.h"

namespace {

void PutEvent(LPEVENTMSG lp, WORD wCount, UINT wMessage, WORD wKey) {
    if (!lp || wCount >= MAX_EVENTS) return;
    EVENTMSG ev{};
    ev.message = wMessage;
    ev.paramL = wKey;
    ev.paramH = 1;
    ev.time = 0;
    PutEventMsg(reinterpret_cast<BYTE*>(lp) + EVENTMSG_SIZE * wCount, ev);
}

struct KeyName {
    LPCSTR szName;
    WORD wVK;
};

// Searched from the top; the mapping editor offers the same names.
const KeyName keynames[] = {
    {"CR", VK_RETURN},  {"TAB", VK_TAB},   {"UP", VK_UP},     {"DOWN", VK_DOWN},
    {"RIGHT", VK_RIGHT}, {"LEFT", VK_LEFT}, {"HOME", VK_HOME}, {"END", VK_END},
};

}  // namespace

void KeyDown(LPEVENTMSG lp, WORD wCount, WORD wKey) { PutEvent(lp, wCount, WM_KEYDOWN, wKey); }

void KeyUp(LPEVENTMSG lp, WORD wCount, WORD wKey) { PutEvent(lp, wCount, WM_KEYUP, wKey); }

void ListKeyNames(char* lpBuf, size_t cbBuf) {
    if (!lpBuf || cbBuf == 0) return;
    lpBuf[0] = '\0';
    size_t n = 0;
    for (const KeyName& k : keynames) {
        int i = std::snprintf(lpBuf + n, cbBuf - n, "%s%s", n ? ", " : "", k.szName);
        if (i < 0 || static_cast<size_t>(i) >= cbBuf - n) return;
        n += static_cast<size_t>(i);
    }
}

WORD IniToVK(LPCSTR sz) {
    if (!sz) return 0;
    for (const KeyName& k : keynames)
        if (std::strcmp(sz, k.szName) == 0) return k.wVK;
    return 0;
}

namespace {

struct RULEKEY {
    LPCSTR szName;
    WORD wVK;
};

// Keys a reader's control character may stand for beyond the eight of the
// macro: what terminals and forms expect of them.
const RULEKEY RuleKeys[] = {
    {"ESC", VK_ESCAPE}, {"BACKSPACE", VK_BACK}, {"DELETE", 0x2E}, {"INSERT", 0x2D},
    {"PAGEUP", 0x21},   {"PAGEDOWN", 0x22},
};

}  // namespace

void ListRuleKeyNames(char* lpBuf, size_t cbBuf) {
    ListKeyNames(lpBuf, cbBuf);
    for (const RULEKEY& k : RuleKeys) {
        size_t n = std::strlen(lpBuf);
        std::snprintf(lpBuf + n, cbBuf - n, ", %s", k.szName);
    }
    size_t n = std::strlen(lpBuf);
    std::snprintf(lpBuf + n, cbBuf - n, "%s", ", F1 to F12, CTRL+A to CTRL+Z");
}

BOOL RuleKeyVK(LPCSTR sz, WORD* lpwVK, BOOL* lpbCtrl) {
    if (!sz || !*sz) return FALSE;
    *lpbCtrl = FALSE;
    if (WORD vk = IniToVK(sz)) {
        *lpwVK = vk;
        return TRUE;
    }
    for (const RULEKEY& k : RuleKeys)
        if (std::strcmp(sz, k.szName) == 0) {
            *lpwVK = k.wVK;
            return TRUE;
        }
    // F1 to F12, without leading zeros.
    if (sz[0] == 'F' && sz[1] >= '1' && sz[1] <= '9') {
        int n = sz[1] - '0';
        if (sz[2] != '\0') n = sz[3] == '\0' && sz[2] >= '0' && sz[2] <= '9' ? 10 * n + (sz[2] - '0') : 0;
        if (n < 1 || n > 12) return FALSE;
        *lpwVK = static_cast<WORD>(VK_F1 + n - 1);
        return TRUE;
    }
    if (std::strncmp(sz, "CTRL+", 5) == 0 && sz[5] >= 'A' && sz[5] <= 'Z' && sz[6] == '\0') {
        *lpwVK = static_cast<WORD>(sz[5]);
        *lpbCtrl = TRUE;
        return TRUE;
    }
    return FALSE;
}
