#include "utility.h"

#include <cstring>

// ---- keystroke event block and key names -------------------------------------

namespace {

// Bytes are stored one by one so the block reads the same on any host.
void PutWord(BYTE* p, WORD w) {
    p[0] = LOBYTE(w);
    p[1] = HIBYTE(w);
}

void PutDword(BYTE* p, DWORD d) {
    PutWord(p, LOWORD(d));
    PutWord(p + 2, HIWORD(d));
}

void PutEvent(LPEVENTMSG lp, WORD wCount, UINT wMessage, WORD wKey) {
    if (!lp || wCount >= MAX_EVENTS) return;
    BYTE* p = reinterpret_cast<BYTE*>(lp) + 10u * wCount;
    PutWord(p, wMessage);
    PutWord(p + 2, wKey);
    PutWord(p + 4, 1);
    PutDword(p + 6, 0);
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

WORD IniToVK(LPCSTR sz) {
    if (!sz) return 0;
    for (const KeyName& k : keynames)
        if (std::strcmp(sz, k.szName) == 0) return k.wVK;
    return 0;
}

// ---- end of keystroke event block and key names ----------------------------------
