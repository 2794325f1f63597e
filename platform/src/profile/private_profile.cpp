// The private profile functions: reads straight from the file, writes
// straight through to it, and a user who hears about every save that failed.
#include <cerrno>
#include <map>
#include <string>

#include "profile/profile_io.h"
#include "profile/profile_text.h"
#include "w16/profile.h"
#include "w16/user.h"

namespace {

using namespace w16::profile;

// Files whose last failed save the user has been told about.  One save is
// several writes (a whole mapping, the seven port keys); one box is enough,
// until a write succeeds again or the program flushes, which ends a save.
std::map<std::string, bool> g_told;

void ReportFailure(const std::string& path, const std::string& why) {
    bool& told = g_told[path];
    if (told) return;
    told = true;
    std::string text = "The settings could not be saved to " + path + " (" + why + "). The change was not kept.";
    MessageBox(0, text.c_str(), "Settings not saved", MB_OK | MB_ICONEXCLAMATION);
}

BOOL Store(const Target& target, const ProfileText& text) {
    std::string why;
    if (!ReplaceFile(target.path, text.Serialize(), &why)) {
        ReportFailure(target.path, why);
        return FALSE;
    }
    g_told.erase(target.path);
    return TRUE;
}

}  // namespace

int16_t GetPrivateProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, char* lpReturned,
                                int16_t nSize, LPCSTR lpFile) {
    std::optional<Target> target = Resolve(lpFile);
    std::string content = target ? ReadTarget(*target) : std::string();
    if (!lpSection || !lpKey) return CopyNames(content, lpSection, lpReturned, nSize);
    std::optional<std::string> value = ProfileText(content).Value(lpSection, lpKey);
    return CopyOut(value ? *value : std::string(lpDefault ? lpDefault : ""), lpReturned, nSize);
}

UINT GetPrivateProfileInt(LPCSTR lpSection, LPCSTR lpKey, int16_t nDefault, LPCSTR lpFile) {
    std::optional<Target> target = Resolve(lpFile);
    if (!target || !lpSection || !lpKey) return static_cast<UINT>(nDefault);
    return ParseInt(ProfileText(ReadTarget(*target)).Value(lpSection, lpKey), nDefault);
}

BOOL WritePrivateProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue, LPCSTR lpFile) {
    std::optional<Target> target = Resolve(lpFile);
    if (!lpSection && !lpKey && !lpValue) {
        // Every write has gone to the file already; the flush closes a save.
        if (target) g_told.erase(target->path);
        return TRUE;
    }
    if (!target || !lpSection) return FALSE;
    if (const char* problem = StructureProblem(lpSection, lpKey, lpValue)) {
        // Written anyway, the line would turn into other keys or sections.
        ReportFailure(target->path, problem);
        return FALSE;
    }
    std::string error;
    ProfileText text(ReadTarget(*target, &error));
    if (!error.empty()) {
        ReportFailure(target->path, error);
        return FALSE;
    }
    bool changed;
    if (!lpKey)
        changed = text.RemoveSection(lpSection);
    else if (!lpValue)
        changed = text.RemoveKey(lpSection, lpKey);
    else
        changed = text.Set(lpSection, lpKey, lpValue);
    if (!changed) return TRUE;
    return Store(*target, text);
}

BOOL ProfileNamesMatch(LPCSTR lpName1, LPCSTR lpName2) {
    if (!lpName1 || !lpName2) return FALSE;
    return w16::profile::NamesEqual(w16::profile::Trim(lpName1), w16::profile::Trim(lpName2)) ? TRUE : FALSE;
}
