// What Tolvan tells the terminal it was started from when it runs headless,
// without a window to show anything in.
#pragma once

#include "win16.h"

// The file the settings are kept in, as the platform names it (its defaults
// may come from another file until the first save).
void SettingsFileName(char* lpBuf, int16_t nSize);

// One line at the start: the port and its device, the settings file and
// where the keys go.
void SayHowItRuns(int16_t iPort, LPCSTR szSettings);

// A scan as it came from the port, beside the keys it becomes, control
// characters by name (<GS>; CR, LF and HT as \r, \n, \t); only to a
// terminal, never into a service's log.
void EchoBurst(int16_t iPort, LPCSTR szText);
