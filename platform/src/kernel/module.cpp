// The running program's own path and name.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <string>

#include "internal/program.h"
#include "w16/kernel.h"

int16_t GetModuleFileName(HINSTANCE, char* lpFilename, int16_t nSize) {
    if (!lpFilename || nSize <= 0) return 0;
    // One process, one module: every instance handle names the executable.
    std::vector<char> path(4096);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0 || static_cast<size_t>(n) >= path.size()) n = 0;
    // An executable replaced while it runs (an upgrade) reads as "... (deleted)";
    // its name is still the program's name.
    static constexpr char kDeleted[] = " (deleted)";
    constexpr ssize_t kDeletedLen = sizeof kDeleted - 1;
    if (n > kDeletedLen && std::memcmp(path.data() + n - kDeletedLen, kDeleted, kDeletedLen) == 0) {
        path[n] = '\0';
        if (access(path.data(), F_OK) != 0) n -= kDeletedLen;
    }
    size_t len = std::min(static_cast<size_t>(n), static_cast<size_t>(nSize - 1));
    std::memcpy(lpFilename, path.data(), len);
    lpFilename[len] = '\0';
    return static_cast<int16_t>(len);
}

namespace {
// Made on first use: a name may be given before this file's statics exist.
std::string& Name() {
    static std::string name;
    return name;
}
}  // namespace

void SetProgramName(LPCSTR lpName) { Name() = lpName ? lpName : ""; }

const std::string& w16::ProgramName() {
    std::string& name = Name();
    if (name.empty()) {
        char path[4096];
        GetModuleFileName(0, path, sizeof path);
        const char* slash = std::strrchr(path, '/');
        name = slash ? slash + 1 : path;
    }
    return name;
}

std::string w16::ProgramFileName() {
    std::string name;
    for (unsigned char c : ProgramName()) name += static_cast<char>(std::tolower(c));
    return name;
}

std::string w16::ProgramStateDir() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/" + ProgramFileName();
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.local/state/" + ProgramFileName() : std::string();
}

const char* w16::ProgramEnv(const char* setting) {
    std::string var;
    for (unsigned char c : ProgramName()) var += static_cast<char>(std::toupper(c));
    var += '_';
    var += setting;
    return std::getenv(var.c_str());
}
