/*
 * Builds the lines a headless run prints and hands them to HeadlessConsoleLine. SayHowItRuns and
 * EchoBurst first call it with a null line and go on only if the answer is nonzero, then pass the
 * finished text with the same flag. SettingsFileName fills the caller's buffer from the platform's
 * setup text, or failing that from the profile functions.
 */
#include "console.h"

#include <cstdio>
#include <cstring>

#include "com.h"
#include "map.h"
#include "tolvan.h"

namespace {

// One value of the platform's setup text ("name=value" a line), as
// --print-setup shows it; FALSE where the platform names none.
BOOL SetupValue(LPCSTR szName, char* lpBuf, int16_t nSize) {
    static char szSetup[4096];
    lpBuf[0] = '\0';
    if (GetPlatformSetup(szFile, szSetup, sizeof szSetup) <= 0) return FALSE;
    size_t cbName = std::strlen(szName);
    for (const char* p = szSetup; *p;) {
        size_t n = std::strcspn(p, "\n");
        // The length test comes first so that p[cbName] lies inside the line. An empty value
        // counts as found: for "settings=" n is 9 and cbName 8, so cb is 0 and lpBuf stays empty.
        if (n > cbName && std::strncmp(p, szName, cbName) == 0 && p[cbName] == '=') {
            size_t cb = n - cbName - 1;
            if (cb > static_cast<size_t>(nSize - 1)) cb = static_cast<size_t>(nSize - 1);
            std::memcpy(lpBuf, p + cbName + 1, cb);
            lpBuf[cb] = '\0';
            return TRUE;
        }
        p += n;
        // The last line may end at the terminator, which must not be stepped over.
        if (*p) ++p;
    }
    return FALSE;
}

}  // namespace

void SettingsFileName(char* lpBuf, int16_t nSize) {
    if (!lpBuf || nSize <= 0) return;
    if (SetupValue("settings", lpBuf, nSize)) return;
    if (GetProfileFilePath(Ini.szFileName, lpBuf, nSize) == 0) std::snprintf(lpBuf, static_cast<size_t>(nSize), "%s", Ini.szFileName);
}

void SayHowItRuns(int16_t iPort, LPCSTR szSettings) {
    if (!HeadlessConsoleLine(nullptr, FALSE)) return;
    char szKey[12], szDevice[256], szOutput[1024], szLine[2048];
    std::snprintf(szKey, sizeof szKey, "COM%d:", iPort);
    if (GetProfileString("ports", szKey, "", szDevice, sizeof szDevice) == 0)
        std::snprintf(szDevice, sizeof szDevice, "%s", "no device");
    GetKeyOutputText(szOutput, sizeof szOutput);
    std::snprintf(szLine, sizeof szLine, "Tolvan runs headless: port %s %s%s, settings %s, key output %s.", szKey,
                  szDevice, GlobalPort.IsOpen() ? "" : " (not open)", szSettings ? szSettings : "", szOutput);
    HeadlessConsoleLine(szLine, FALSE);
}

void EchoBurst(int16_t iPort, LPCSTR szText) {
    if (!szText || !HeadlessConsoleLine(nullptr, TRUE)) return;
    // Room for every character spelt out as \xNN.
    char szLine[4096 * 4 + 64];
    size_t n = static_cast<size_t>(std::snprintf(szLine, sizeof szLine, "Scan on COM%d: \"", iPort));
    size_t cChars = 0;
    // A pass writes at most 4 characters and a terminator, so 8 spare bytes are enough. A scan of
    // 4096 characters all spelt \xNN takes 16384, which leaves 64 for the opening and closing
    // text.
    for (const char* p = szText; *p && n + 8 < sizeof szLine; ++p, ++cChars) {
        // Where char is signed, byte 0xE9 would otherwise be negative and print as \xFFFFFFE9.
        auto c = static_cast<unsigned char>(*p);
        if (c == '\r')
            n += static_cast<size_t>(std::snprintf(szLine + n, sizeof szLine - n, "\\r"));
        else if (c == '\n')
            n += static_cast<size_t>(std::snprintf(szLine + n, sizeof szLine - n, "\\n"));
        else if (c == '\t')
            n += static_cast<size_t>(std::snprintf(szLine + n, sizeof szLine - n, "\\t"));
        else if (c == '\\' || c == '"')
            n += static_cast<size_t>(std::snprintf(szLine + n, sizeof szLine - n, "\\%c", c));
        else if (c < 0x20 || c >= 0x7F)
            n += static_cast<size_t>(std::snprintf(szLine + n, sizeof szLine - n, "\\x%02X", c));
        else
            szLine[n++] = static_cast<char>(c);
    }
    std::snprintf(szLine + n, sizeof szLine - n, "\" (%u %s)", static_cast<unsigned>(cChars),
                  cChars == 1 ? "character" : "characters");
    HeadlessConsoleLine(szLine, TRUE);
}
