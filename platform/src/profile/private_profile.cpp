// The private profile functions.  A write outside a save goes straight
// through to the file; the writes of a save (BeginProfileSave up to the
// flush) change a copy in memory, and the flush replaces the file once, so
// a save killed half way leaves the file as it was.  The user hears about
// every save that failed, and once about saves that went elsewhere.
#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "profile/profile_check.h"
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

// A file beside the program that cannot be written is stood in for by the
// user's own copy; the user is told which file holds the settings the first
// time a save goes there, not left to find the old file unchanged.
void ReportRedirect(const Target& target) {
    static std::set<std::string> told;
    if (target.defaults.empty() || target.copyDefaults || !told.insert(target.path).second) return;
    std::string text = "The settings were saved to " + target.path + ", because " + target.defaults +
                       " cannot be written (its directory is read-only). They are read from " + target.path +
                       " from now on; " + target.defaults + " is left as it was.";
    MessageBox(0, text.c_str(), "Settings saved elsewhere", MB_OK | MB_ICONASTERISK);
}

BOOL Store(const Target& target, const std::string& content) {
    std::string why;
    if (!ReplaceFile(target.path, content, &why)) {
        ReportFailure(target.path, why);
        return FALSE;
    }
    g_told.erase(target.path);
    ReportRedirect(target);
    return TRUE;
}

// One save in progress on a file: the text its writes have made so far.
struct Save {
    std::string content;
    bool changed = false;
    bool failed = false;  // the file could not be read, or a write was refused
};
std::map<std::string, Save> g_saves;  // by the path the target writes

Save* OpenSave(const Target& target) {
    auto it = g_saves.find(target.path);
    return it == g_saves.end() ? nullptr : &it->second;
}

// What reads of the target see: a save's pending text, else the file.
// A file read afresh is checked for lines that hold no setting.
std::string Current(const Target& target) {
    if (const Save* save = OpenSave(target)) return save->content;
    std::string error;
    std::string content = ReadTarget(target, &error);
    std::string read = target.path;
    if (error.empty() && !target.defaults.empty() && !ReadWholeFile(target.path)) read = target.defaults;
    CheckOnce(read, error.empty() ? std::optional<std::string>(content) : std::nullopt, error, FileRole::Settings);
    return content;
}

// The flush: ends the save on the file, writing it once when it changed.
BOOL Flush(const Target& target) {
    ForgetDeadSaves(target.path);
    BOOL ok = TRUE;
    auto it = g_saves.find(target.path);
    if (it != g_saves.end()) {
        Save save = std::move(it->second);
        g_saves.erase(it);
        if (save.failed)
            ok = FALSE;
        else if (save.changed)
            ok = Store(target, save.content);
    } else {
        // When the copy cannot be made, reads go on seeing the defaults and
        // the first save says why.
        std::string why;
        StartFromDefaults(target, &why);
    }
    g_told.erase(target.path);
    return ok;
}

}  // namespace

BOOL BeginProfileSave(LPCSTR lpFile) {
    std::optional<Target> target = Resolve(lpFile);
    if (!target) return FALSE;
    if (OpenSave(*target)) return TRUE;
    ForgetDeadSaves(target->path);
    std::string error;
    Save save;
    save.content = ReadTarget(*target, &error);
    if (!error.empty()) {
        // Its writes are refused: a save must not replace what it never saw.
        ReportFailure(target->path, error);
        save.failed = true;
    }
    BOOL ok = save.failed ? FALSE : TRUE;
    g_saves[target->path] = std::move(save);
    return ok;
}

int16_t GetPrivateProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, char* lpReturned,
                                int16_t nSize, LPCSTR lpFile) {
    std::optional<Target> target = Resolve(lpFile);
    std::string content = target ? Current(*target) : std::string();
    if (!lpSection || !lpKey) return CopyNames(content, lpSection, lpReturned, nSize);
    std::optional<std::string> value = ProfileText(content).Value(lpSection, lpKey);
    return CopyOut(value ? *value : std::string(lpDefault ? lpDefault : ""), lpReturned, nSize);
}

UINT GetPrivateProfileInt(LPCSTR lpSection, LPCSTR lpKey, int16_t nDefault, LPCSTR lpFile) {
    std::optional<Target> target = Resolve(lpFile);
    if (!target || !lpSection || !lpKey) return static_cast<UINT>(nDefault);
    return ParseInt(ProfileText(Current(*target)).Value(lpSection, lpKey), nDefault);
}

BOOL WritePrivateProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue, LPCSTR lpFile) {
    std::optional<Target> target = Resolve(lpFile);
    if (!lpSection && !lpKey && !lpValue) return target ? Flush(*target) : TRUE;
    if (!target || !lpSection) return FALSE;
    Save* save = OpenSave(*target);
    if (const char* problem = StructureProblem(lpSection, lpKey, lpValue)) {
        // Written anyway, the line would turn into other keys or sections.
        // Within a save the whole save goes: half of it would pass for all.
        ReportFailure(target->path, problem);
        if (save) save->failed = true;
        return FALSE;
    }
    if (save && save->failed) return FALSE;
    std::string error;
    ProfileText text(save ? save->content : ReadTarget(*target, &error));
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
    if (save) {
        save->content = text.Serialize();
        save->changed = true;
        return TRUE;
    }
    return Store(*target, text.Serialize());
}

BOOL ProfileNamesMatch(LPCSTR lpName1, LPCSTR lpName2) {
    if (!lpName1 || !lpName2) return FALSE;
    return w16::profile::NamesEqual(w16::profile::Trim(lpName1), w16::profile::Trim(lpName2)) ? TRUE : FALSE;
}
