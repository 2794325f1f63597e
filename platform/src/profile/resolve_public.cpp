// Which file a profile name stands for, for callers that read the file as
// plain text rather than through the profile functions.
#include <sys/stat.h>

#include "profile/profile_io.h"
#include "w16/profile.h"

int16_t GetProfileFilePath(LPCSTR lpFile, char* lpBuf, int16_t nSize) {
    using namespace w16::profile;
    if (!lpBuf || nSize <= 0) return 0;
    lpBuf[0] = '\0';
    std::optional<Target> target = Resolve(lpFile);
    if (!target) return 0;
    // Reads see the user's own copy once there is one, the original until then.
    struct stat st;
    const std::string& path =
        stat(target->path.c_str(), &st) != 0 && !target->defaults.empty() ? target->defaults : target->path;
    if (path.size() >= static_cast<size_t>(nSize)) return 0;
    return CopyOut(path, lpBuf, nSize);
}

int16_t GetProfileSavePath(LPCSTR lpFile, char* lpBuf, int16_t nSize) {
    using namespace w16::profile;
    if (!lpBuf || nSize <= 0) return 0;
    lpBuf[0] = '\0';
    std::optional<Target> target = Resolve(lpFile);
    if (!target || target->path.size() >= static_cast<size_t>(nSize)) return 0;
    return CopyOut(target->path, lpBuf, nSize);
}
