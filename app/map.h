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

// Reloads every global setting from the file through Ini; afterwards Ini's
// current section is the current mapping's.
void LoadGlobalsFromIni();

// ---- end of settings file and global settings --------------------------------
