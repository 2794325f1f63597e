#include "map.h"

#include <cstdio>
#include <cstring>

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

namespace {

// Ini.Get delivers up to 127 characters; the settings hold 79.
using GETBUFFER = char[128];
constexpr size_t MAX_SETTING = 79;

LPSTR GetSetting(LPCSTR szEntry, GETBUFFER& szBuff, LPCSTR szDefault) {
    Ini.Get(szEntry, szBuff, szDefault);
    szBuff[MAX_SETTING] = '\0';
    return szBuff;
}

BOOL IsOn(LPCSTR sz) { return std::strcmp(sz, "ON") == 0 ? 1 : 0; }

}  // namespace

void LoadGlobalsFromIni() {
    GETBUFFER szName, szText, szEntry;

    Ini.FlushFromMemory();
    Ini.SetSection("options");
    iGlobalPort = Ini.Get("Port", 1);
    iGlobalBaud = Ini.Get("Baud", 9600);

    GetSetting("Parity", szText, "EVEN");
    if (std::strcmp(szText, "EVEN") == 0)
        iGlobalParity = 2;
    else if (std::strcmp(szText, "MARK") == 0)
        iGlobalParity = 3;
    else if (std::strcmp(szText, "ODD") == 0)
        iGlobalParity = 1;
    else
        iGlobalParity = 0;

    iGlobalDataBits = Ini.Get("DataBits", 8);

    GetSetting("StopBits", szText, "1");
    if (std::strcmp(szText, "1") == 0)
        iGlobalStopBits = 0;
    else if (std::strcmp(szText, "1.5") == 0)
        iGlobalStopBits = 1;
    else
        iGlobalStopBits = 2;

    bGlobalXonXoff = IsOn(GetSetting("XonXoff", szText, "OFF"));
    bGlobalCtsRts = IsOn(GetSetting("CtsRts", szText, ""));

    // The cut name is the mapping's name everywhere, its section included.
    GetSetting("CurrentConfig", szName, "generic");
    std::strcpy(szGlobalCurr, szName);
    Ini.SetSection(szName);

    bGlobalNumericOnly = IsOn(GetSetting("NumericOnly", szText, "OFF"));
    std::strcpy(szGlobalCRRemap, GetSetting("CR", szText, "CR"));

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
        ++iGlobalEndCnt;
    }
}

// ---- end of settings file and global settings --------------------------------
