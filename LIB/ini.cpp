#include "ini.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

LPCSTR FileNamePart(LPCSTR szPath) {
    LPCSTR szName = szPath;
    for (LPCSTR p = szPath; *p; ++p)
        if (*p == '/' || *p == '\\') szName = p + 1;
    return szName;
}

}  // namespace

void IniAssertFailed(LPCSTR szExpr, LPCSTR szFile, int iLine) {
    char szText[512];
    std::snprintf(szText, sizeof szText, "Assertion failed: %s, file %s, line %d", szExpr, FileNamePart(szFile),
                  iLine);
    char szModule[128];
    GetModuleFileName(1, szModule, sizeof szModule);
    MessageBox(0, szText, FileNamePart(szModule), MB_SYSTEMMODAL | MB_ICONHAND);
    // No clean-up: a broken precondition means the program's state is not to be trusted.
    _exit(3);
}

void IniNameFromModulePath(LPCSTR szPath, char* szOut, size_t cbOut) {
    static constexpr char szExt[] = ".ini";
    if (!szOut || cbOut == 0) return;
    if (!szPath) szPath = "";
    LPCSTR szName = FileNamePart(szPath);
    // A leading dot marks a hidden file, not an extension.
    LPCSTR szStem = szName;
    while (*szStem == '.') ++szStem;
    LPCSTR szDot = std::strchr(szStem, '.');
    size_t cbDir = static_cast<size_t>(szName - szPath);
    size_t cbName = szDot ? static_cast<size_t>(szDot - szName) : std::strlen(szName);

    // A path too long for the field falls back to the name alone: the
    // program runs in its executable's directory.
    LPCSTR szPrefix = szPath;
    size_t cbPrefix = cbDir;
    if (cbDir + cbName + sizeof szExt > cbOut) {
        szPrefix = "./";
        cbPrefix = 2;
    }
    if (cbPrefix + sizeof szExt > cbOut) {
        szOut[0] = '\0';
        return;
    }
    if (cbPrefix + cbName + sizeof szExt > cbOut) cbName = cbOut - cbPrefix - sizeof szExt;
    std::memcpy(szOut, szPrefix, cbPrefix);
    std::memcpy(szOut + cbPrefix, szName, cbName);
    std::memcpy(szOut + cbPrefix + cbName, szExt, sizeof szExt);
}

void IniFile::SetFileNameFromModule(HINSTANCE hinst) {
    // Read in full, so a path too long for the field is known as such.
    char szPath[4096];
    GetModuleFileName(hinst, szPath, sizeof szPath);
    IniNameFromModulePath(szPath, szFileName, sizeof szFileName);
}
