// The system profile: the platform's own settings ([ports], [keyboard],
// [display]) and the profile functions the program calls on it.
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/discover.h"
#include "internal/program.h"
#include "internal/sysprofile.h"
#include "profile/profile_check.h"
#include "profile/profile_io.h"
#include "profile/profile_text.h"
#include "w16/profile.h"

namespace w16 {

namespace {

// The settings in this file carry notes after their values
// ("Output=xtest  ; xtest | uinput | log"); a ';' that begins the value or
// follows a blank starts such a note.
std::string WithoutNote(std::string value) {
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
            value.resize(i);
            break;
        }
    }
    return std::string(profile::Trim(value));
}

std::optional<std::string> ValueIn(const std::string& path, std::string_view section, std::string_view key) {
    std::string error;
    std::optional<std::string> content = profile::ReadWholeFile(path, &error);
    profile::CheckOnce(path, content, error, profile::FileRole::System);
    if (!content) return std::nullopt;
    std::optional<std::string> value = profile::ProfileText(*content).Value(section, key);
    if (!value) return std::nullopt;
    return WithoutNote(std::move(*value));
}

std::optional<std::string> SystemValue(std::string_view section, std::string_view key) {
    std::string overlay = SystemOverlayPath();
    if (!overlay.empty()) {
        if (std::optional<std::string> value = ValueIn(overlay, section, key)) return value;
    }
    return ValueIn(SystemProfilePath(), section, key);
}

// "COMn:" (any case) gives n, anything else 0.
int PortNumber(std::string_view key) {
    key = profile::Trim(key);
    if (key.size() < 5 || !profile::NamesEqual(key.substr(0, 3), "COM") || key.back() != ':') return 0;
    int n = 0;
    for (char c : key.substr(3, key.size() - 4)) {
        if (c < '0' || c > '9' || n > 999) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A port exists when its device node does (a USB adapter that is not
// plugged in is no port to offer).  COM1: to COM4: without a line stand
// for the serial devices present, and give the node found.
std::optional<std::string> PortDevice(std::string_view key) {
    int n = PortNumber(key);
    if (n == 0) return std::nullopt;
    std::optional<std::string> device = SystemValue("ports", key);
    if (!device && n >= comm::kFirstPort && n <= comm::kLastPort) device = comm::ChoosePort(n).node;
    if (!device) return std::nullopt;
    struct stat st;
    if (device->empty() || stat(device->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
    return device;
}

}  // namespace

std::string SystemProfilePath() {
    const char* explicitPath = ProgramEnv("SYSTEM_INI");
    if (explicitPath && *explicitPath) return explicitPath;
    return profile::UserConfigDir() + "/system.ini";
}

std::string SystemOverlayPath() {
    const char* overlay = ProgramEnv("SYSTEM_OVERLAY");
    return overlay && *overlay ? overlay : "";
}

std::string SystemSetting(const char* section, const char* key, const char* def) {
    if (section && key) {
        if (std::optional<std::string> value = SystemValue(section, key)) return *value;
    }
    return def ? def : "";
}

std::string SystemSettingSource(const char* section, const char* key) {
    if (!section || !key) return {};
    std::string overlay = SystemOverlayPath();
    if (!overlay.empty() && ValueIn(overlay, section, key)) return overlay;
    std::string path = SystemProfilePath();
    return ValueIn(path, section, key) ? path : std::string();
}

}  // namespace w16

int16_t GetProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, char* lpReturned, int16_t nSize) {
    using namespace w16;
    if (lpSection && lpKey) {
        std::optional<std::string> value;
        if (profile::NamesEqual(profile::Trim(lpSection), "ports")) value = PortDevice(lpKey);
        if (!value) value = SystemValue(lpSection, lpKey);
        if (value) return profile::CopyOut(*value, lpReturned, nSize);
        return profile::CopyOut(lpDefault ? lpDefault : "", lpReturned, nSize);
    }
    std::optional<std::string> content = profile::ReadWholeFile(SystemProfilePath());
    return profile::CopyNames(content ? *content : std::string(), lpSection, lpReturned, nSize);
}

UINT GetProfileInt(LPCSTR lpSection, LPCSTR lpKey, int16_t nDefault) {
    if (!lpSection || !lpKey) return static_cast<UINT>(nDefault);
    std::optional<std::string> value = w16::SystemValue(lpSection, lpKey);
    return w16::profile::ParseInt(value, nDefault);
}
