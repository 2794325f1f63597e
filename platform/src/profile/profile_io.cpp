#include "profile/profile_io.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "internal/program.h"
#include "profile/profile_text.h"

namespace w16::profile {

namespace {

ProfileFault g_fault = ProfileFault::None;

std::string DirName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Permission bits count as well as access(): root may write anywhere, but a
// directory or file its owner marked read-only is meant to stay as it is.
bool Writable(const std::string& path, const struct stat& st) {
    return access(path.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
}

bool MakeDirs(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    std::string parent = DirName(dir);
    if (parent != dir && !MakeDirs(parent)) return false;
    return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& content) {
    if (g_fault == ProfileFault::NoSpace) {
        errno = ENOSPC;
        return false;
    }
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The temporary file of a save: "." + the file's name + "." + what mkostemp
// puts in place of XXXXXX.
constexpr size_t kTempSuffix = 6;
std::string TempPrefix(const std::string& path) { return "." + BaseName(path) + "."; }

bool IsTempName(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    const char* rest = name + prefix.size();
    if (std::strlen(rest) != kTempSuffix) return false;
    for (const char* p = rest; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p))) return false;
    return true;
}

// A save killed between its temporary file and the rename leaves the
// temporary file behind, one per kill.  Every save holds a shared lock on
// the directory while its temporary file exists, and the lock dies with the
// process; so whoever gets the directory to itself knows that every
// temporary file there is a dead save's.  Only our own regular files go,
// never a link or another user's file.  Where the directory cannot be
// locked at all, only files older than any save still writes are taken.
void RemoveLeftovers(const std::string& path) {
    constexpr time_t kAgeSeconds = 60;
    std::string prefix = TempPrefix(path);
    DIR* d = opendir(DirName(path).c_str());
    if (!d) return;
    int dfd = dirfd(d);
    bool alone = flock(dfd, LOCK_EX | LOCK_NB) == 0;
    if (!alone && errno == EWOULDBLOCK) {
        closedir(d);
        return;
    }
    time_t now = time(nullptr);
    while (const struct dirent* e = readdir(d)) {
        if (!IsTempName(e->d_name, prefix)) continue;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (!alone && st.st_mtime > now - kAgeSeconds) continue;
        unlinkat(dfd, e->d_name, 0);
    }
    closedir(d);
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string UserConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + ProgramFileName();
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const struct passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    return std::string(home) + "/.config/" + ProgramFileName();
}

std::string ProgramDir() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    return DirName(exe);
}

std::string InstalledDataDir() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    std::string bin = DirName(exe);
    if (BaseName(bin) != "bin") return {};
    std::string data = DirName(bin) + "/share/" + BaseName(exe);
    struct stat st;
    return stat(data.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? data : std::string();
}

namespace {

bool SameDir(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return !a.empty() && !b.empty() && stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Where the files the program keeps beside itself really live, when not
// there: a directory named by $<PROGRAM>_SETTINGS_DIR (a build tree's settings
// outlive the build tree), or each user's own for an installed program,
// whoever runs it -- root could write into the program's directory, but
// a file there would be everybody's and would vanish with the package.
std::optional<Target> Relocated(const std::string& path) {
    std::string dir = DirName(path);
    if (!SameDir(dir, ProgramDir())) return std::nullopt;
    const char* chosen = ProgramEnv("SETTINGS_DIR");
    if (chosen && *chosen == '/') return Target{std::string(chosen) + "/" + BaseName(path), path, true};
    std::string data = InstalledDataDir();
    if (data.empty()) return std::nullopt;
    return Target{UserConfigDir() + "/" + BaseName(path), data + "/" + BaseName(path), true};
}

}  // namespace

std::optional<Target> Resolve(const char* lpFile) {
    if (!lpFile || !*lpFile) return std::nullopt;
    // The program still speaks of ".\tolvan.ini".
    std::string path(lpFile);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.back() == '/') return std::nullopt;
    // A settings file that is a link stays a link: edit what it points to.
    char real[PATH_MAX];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), real)) path = real;

    if (std::optional<Target> moved = Relocated(path)) return moved;
    Target target{path, {}, false};
    std::string dir = DirName(path);
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !Writable(dir, st)) {
        // An installed program's directory: each user keeps a copy of their
        // own, and the file beside the program serves as their defaults.
        std::string own = UserConfigDir() + "/" + BaseName(path);
        if (DirName(own) != dir) target = Target{own, path, false};
    }
    return target;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error) {
    auto fail = [&]() -> std::optional<std::string> {
        if (error && errno != ENOENT) *error = path + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    };
    if (g_fault == ProfileFault::ReadError && access(path.c_str(), F_OK) == 0) {
        errno = EIO;
        return fail();
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail();
    std::string content;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            errno = err;
            return fail();
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return content;
}

std::string ReadTarget(const Target& target, std::string* error) {
    if (std::optional<std::string> content = ReadWholeFile(target.path, error)) return *content;
    if (error && !error->empty()) return {};
    if (!target.defaults.empty()) {
        if (std::optional<std::string> content = ReadWholeFile(target.defaults, error)) return *content;
    }
    return {};
}

void ForgetDeadSaves(const std::string& path) { RemoveLeftovers(path); }

bool StartFromDefaults(const Target& target, std::string* why) {
    struct stat st;
    if (!target.copyDefaults || lstat(target.path.c_str(), &st) == 0 || errno != ENOENT) return true;
    std::optional<std::string> content = ReadWholeFile(target.defaults);
    return !content || ReplaceFile(target.path, *content, why);
}

bool ReplaceFile(const std::string& path, const std::string& content, std::string* why) {
    auto fail = [&](const char* what) {
        *why = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    std::string dir = DirName(path);
    struct stat st;
    mode_t mode = NewFileMode();
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return errno = EISDIR, fail("the name is a directory");
        if (!Writable(path, st)) return errno = EACCES, fail("the file is read-only");
        mode = st.st_mode & 07777;
    } else if (!MakeDirs(dir)) {
        return fail("its directory cannot be created");
    }

    // Held until the temporary file is gone, renamed or removed: it tells
    // RemoveLeftovers that this one is no dead save's.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) flock(dfd, LOCK_SH);
    auto release = [&] {
        if (dfd >= 0) close(dfd);
        dfd = -1;
    };
    std::string temp = dir + "/" + TempPrefix(path) + std::string(kTempSuffix, 'X');
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        release();
        errno = err;
        return fail("no file can be created in its directory");
    }
    temp = name.data();
    bool ok = WriteAll(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        release();
        errno = err;
        return fail("the file cannot be written");
    }
    if (g_fault == ProfileFault::BeforeRename) {
        // What a writer killed at this moment leaves behind: the temporary file.
        release();
        errno = EINTR;
        return fail("the writer stopped before replacing the file");
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        unlink(temp.c_str());
        release();
        errno = err;
        return fail("the file cannot be replaced");
    }
    // The rename itself must reach the disk, or a crash can bring back the old file.
    if (dfd >= 0) fsync(dfd);
    release();
    RemoveLeftovers(path);
    return true;
}

int16_t CopyOut(const std::string& value, char* lpReturned, int16_t nSize) {
    if (!lpReturned || nSize <= 0) return 0;
    size_t n = std::min(value.size(), static_cast<size_t>(nSize - 1));
    std::memcpy(lpReturned, value.data(), n);
    lpReturned[n] = '\0';
    return static_cast<int16_t>(n);
}

int16_t CopyNames(const std::string& content, const char* section, char* lpReturned, int16_t nSize) {
    if (!lpReturned || nSize <= 0) return 0;
    ProfileText text(content);
    std::vector<std::string> names = section ? text.Keys(section) : text.Sections();
    if (nSize == 1) {
        lpReturned[0] = '\0';
        return 0;
    }
    // Room for the list's closing zero is kept back.
    size_t room = static_cast<size_t>(nSize) - 1, used = 0;
    for (const std::string& name : names) {
        if (room - used < 2) break;
        size_t n = std::min(name.size(), room - used - 1);
        std::memcpy(lpReturned + used, name.data(), n);
        used += n;
        lpReturned[used++] = '\0';
    }
    lpReturned[used] = '\0';
    return static_cast<int16_t>(used);
}

UINT ParseInt(const std::optional<std::string>& value, int16_t nDefault) {
    if (!value) return static_cast<UINT>(nDefault);
    std::string_view v = Trim(*value);
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || v.front() < '0' || v.front() > '9') return static_cast<UINT>(nDefault);
    // 16 bits, wrapping as the old platform's did.
    UINT n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = static_cast<UINT>(n * 10u + static_cast<UINT>(c - '0'));
    }
    return negative ? static_cast<UINT>(0u - n) : n;
}

}  // namespace w16::profile

void w16::profile::SetProfileFault(ProfileFault fault) { g_fault = fault; }
