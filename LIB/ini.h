// IniFile: one profile file and a current section; every read or write of a
// key is one call of the platform's profile functions on that file.
#pragma once

#include <cstddef>

#include "win16.h"

// Shows the failed precondition in a system-modal box captioned with the
// program's file name, then ends the program at once with exit code 3.
[[noreturn]] void IniAssertFailed(LPCSTR szExpr, LPCSTR szFile, int iLine);
#define INI_CHECK(e, text) ((e) ? (void)0 : IniAssertFailed(text, __FILE__, __LINE__))
#define INI_ASSERT(e) INI_CHECK(e, #e)

// The settings file of the executable at szPath: its path with the file
// name's extension replaced by ".ini" (".ini" appended when the name has
// none), cut to fit cbOut bytes.  A directory's dots ("C:\MY.DIR\") do not
// count: the file belongs beside the executable.
void IniNameFromModulePath(LPCSTR szPath, char* szOut, size_t cbOut);

class IniFile {
public:
    uint16_t uMaxBuffSize;
    char szSection[128];
    char szFileName[128];

    IniFile() : uMaxBuffSize(128), szSection{}, szFileName{} {}

    void ConfigureFromInstance(HINSTANCE hinst) {
        // A handle is a number, but the message names it as the pointer it once was.
        INI_CHECK(hinst != 0, "hinst != NULL");
        uMaxBuffSize = 128;
        SetFileNameFromModule(hinst);
    }

    void SetSection(LPCSTR sz) {
        INI_ASSERT(sz != NULL);
        CopyName(szSection, sz);
    }

    LPSTR Get(LPCSTR szEntry, LPSTR szRetBuff, LPCSTR szDefault) {
        INI_ASSERT(szEntry != NULL);
        INI_ASSERT(szRetBuff != NULL);
        INI_ASSERT(szDefault != NULL);
        GetPrivateProfileString(szSection, szEntry, szDefault, szRetBuff, static_cast<int16_t>(uMaxBuffSize),
                                szFileName);
        return szRetBuff;
    }

    int16_t Get(LPCSTR szEntry, int16_t iDefault) {
        INI_ASSERT(szEntry != NULL);
        return static_cast<int16_t>(GetPrivateProfileInt(szSection, szEntry, iDefault, szFileName));
    }

    // Set and DeleteSection pass on whether the file took the change, for
    // callers that must not report a save that did not happen.
    BOOL Set(LPCSTR szEntry, LPCSTR szString) {
        INI_ASSERT(szEntry != NULL);
        INI_ASSERT(szString != NULL);
        return WritePrivateProfileString(szSection, szEntry, szString, szFileName);
    }

    BOOL DeleteSection(LPCSTR sz) {
        INI_ASSERT(sz != NULL);
        return WritePrivateProfileString(sz, NULL, NULL, szFileName);
    }

    // The writes between BeginSave and FlushFromMemory reach the file
    // together or not at all; the flush says which.
    BOOL BeginSave() { return BeginProfileSave(szFileName); }
    BOOL FlushFromMemory() { return WritePrivateProfileString(NULL, NULL, NULL, szFileName); }

private:
    void SetFileNameFromModule(HINSTANCE hinst);
    // A longer name is cut rather than written past the field.
    static void CopyName(char (&szField)[128], LPCSTR sz) {
        size_t i = 0;
        for (; i + 1 < sizeof szField && sz[i]; ++i) szField[i] = sz[i];
        szField[i] = '\0';
    }
};
