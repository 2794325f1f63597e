// Profile (INI) files: the private profile functions on a named file and the
// system profile that holds the platform's own settings.
#pragma once

#include "w16/types.h"

// Copies the value (or lpDefault) into lpReturned, at most nSize - 1
// characters and a terminator; returns the number of characters copied.
W16API int16_t GetPrivateProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault,
                                       char* lpReturned, int16_t nSize, LPCSTR lpFile);
// The value's leading decimal digits (optional sign), else nDefault.
W16API UINT GetPrivateProfileInt(LPCSTR lpSection, LPCSTR lpKey, int16_t nDefault, LPCSTR lpFile);
// key+value: set; value NULL: remove the key; key NULL: remove the section;
// all NULL: flush, which ends a save begun with BeginProfileSave (outside a
// save, writes go through at once).  Nonzero on success.  A write that would
// change the file's structure beyond that one key or section is refused.  A
// failed or refused write is shown to the user once per save ("Settings not
// saved") and changes nothing.  Where the file's directory cannot be written,
// the file lives under ~/.config/tolvan/ with the one named serving as its
// defaults, and the first save there says so.  A file beside the program
// lives there too when the program is installed (<prefix>/bin/<name> with
// <prefix>/share/<name>/, which holds the defaults), and in
// $<PROGRAM>_SETTINGS_DIR when that is set; the user's copy is made from the
// defaults by the first flush (the program's start), never by a read.
W16API BOOL WritePrivateProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue, LPCSTR lpFile);
// Begins a save on lpFile: its writes change the file's text in memory,
// reads of the file see them, and the flush (WritePrivateProfileString with
// section, key and value NULL) replaces the file once with all of them, or
// changes nothing and returns 0.  Inside a save a refused write refuses the
// whole save.  A save already begun goes on.  0 when the file exists but
// cannot be read (the user has been told; the save's writes are refused).
W16API BOOL BeginProfileSave(LPCSTR lpFile);

// The same reads on the system profile (~/.config/tolvan/system.ini, or the
// file named by $<PROGRAM>_SYSTEM_INI).  Section "ports" answers "COMn:" with the
// device path when that device exists and the empty text otherwise.
W16API int16_t GetProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, char* lpReturned,
                                int16_t nSize);
W16API UINT GetProfileInt(LPCSTR lpSection, LPCSTR lpKey, int16_t nDefault);

// The file that reads of the profile file lpFile see now (the user's own
// copy once there is one, else the file it stands in for), for callers that
// read it as plain text.  At most nSize - 1 characters and a terminator;
// 0 when the name designates no file or the path does not fit.
W16API int16_t GetProfileFilePath(LPCSTR lpFile, char* lpBuf, int16_t nSize);

// The file that saves to lpFile write, which reads see too once it exists:
// the one file to name to the user as where the settings are kept.  The
// same length rules as GetProfileFilePath.
W16API int16_t GetProfileSavePath(LPCSTR lpFile, char* lpBuf, int16_t nSize);

// Nonzero when the two names designate the same section (or key) under the
// profile functions' rules: blanks around them and letter case (Windows-1252)
// do not count.
W16API BOOL ProfileNamesMatch(LPCSTR lpName1, LPCSTR lpName2);
