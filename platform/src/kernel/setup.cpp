// What the platform would use if the program started now, told without
// starting anything: for the program's --help and for scripts that must
// not guess the platform's rules.
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "internal/display.h"
#include "internal/keyout.h"
#include "internal/sysprofile.h"
#include "profile/profile_io.h"
#include "profile/profile_text.h"
#include "w16/kernel.h"

namespace {

using namespace w16;

// Gives no lines at all when lpFile cannot be resolved, so the report then starts with
// system-profile=; the defaults line appears only when the target names a defaults file.
std::string SettingsLines(LPCSTR lpFile) {
    std::optional<profile::Target> target = profile::Resolve(lpFile);
    if (!target) return {};
    std::string lines = "settings=" + target->path + "\n";
    if (!target->defaults.empty()) lines += "settings-defaults=" + target->defaults + "\n";
    return lines;
}

// Every COMn: entry of [ports], as written, and whether its device is there.
std::string PortLines() {
    std::vector<std::string> keys;
    // The overlay is read first, so a port named in both files is listed once, in the overlay's
    // spelling and place. An unset overlay has an empty path and is skipped, as is a file that
    // cannot be read.
    for (const std::string& path : {SystemOverlayPath(), SystemProfilePath()}) {
        std::optional<std::string> content = path.empty() ? std::nullopt : profile::ReadWholeFile(path);
        if (!content) continue;
        for (const std::string& key : profile::ProfileText(*content).Keys("ports")) {
            bool seen = false;
            for (const std::string& k : keys) seen = seen || profile::NamesEqual(profile::Trim(k), profile::Trim(key));
            if (!seen) keys.push_back(key);
        }
    }
    std::string lines;
    for (const std::string& key : keys) {
        // Looked up afresh rather than taken from the file that listed the key, so the overlay's
        // device wins here as it does at run time.
        std::string device = SystemSetting("ports", key.c_str(), "");
        struct stat st;
        // stat follows symbolic links, so a link counts by what it leads to. COM1:=/dev/ttyS0
        // gives "port=COM1: present /dev/ttyS0" if that node exists; an entry without a device is
        // missing.
        bool there = !device.empty() && stat(device.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        lines += "port=" + std::string(profile::Trim(key)) + (there ? " present " : " missing ") + device + "\n";
    }
    return lines;
}

}  // namespace

int16_t GetPlatformSetup(LPCSTR lpProfileFile, char* lpBuf, int16_t nSize) {
    std::string text = SettingsLines(lpProfileFile);
    text += "system-profile=" + SystemProfilePath() + "\n";
    text += PortLines();
    std::string platform;
    if (Headless()) {
        text += "display=headless\ndisplay-why=";
        text += strcasecmp(SystemSetting("display", "Mode", "").c_str(), "headless") == 0
                    ? "Mode=headless in the system profile"
                    : "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        text += "\n";
    } else {
        display::DisplayChoice choice = display::ChooseDisplay();
        platform = choice.platform;
        text += "display=" + (platform.empty() ? std::string("headless") : platform) + "\n";
        if (platform.empty()) text += "display-why=" + choice.why + "\n";
    }
    KeyOutputChoice output = ChooseKeyOutput(platform);
    text += "key-output=" + output.kind + "\n";
    text += std::string("key-output-from=") + (output.named ? "profile" : "default") + "\n";
    text += "key-output-why=" + output.why + "\n";
    if (const KeyOutputKind* kind = FindKeyOutputKind(output.kind)) text += KeyOutputLayoutLines(*kind);
    std::string log = KeyLogPath();
    if (!log.empty()) text += "key-log=" + log + "\n";
    text += "fallback-key-log=" + FallbackKeyLogPath() + "\n";
    return profile::CopyOut(text, lpBuf, nSize);
}
