#include "internal/private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/program.h"

namespace w16 {
namespace {

std::string Owner(uid_t uid) {
    const struct passwd* pw = getpwuid(uid);
    if (pw && pw->pw_name) return pw->pw_name;
    return "uid " + std::to_string(uid);
}

std::string Mode(mode_t mode) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "%04o", static_cast<unsigned>(mode & 07777));
    return sz;
}

// Why st, found at a path of ours, is not ours alone; empty when it is.
// others: the permission bits nobody else may have.
std::string NotOwnPrivate(const struct stat& st, mode_t others, const char* access) {
    if (st.st_uid != geteuid()) return "it belongs to another user (" + Owner(st.st_uid) + ")";
    if (st.st_mode & others)
        return std::string("other users can ") + access + " it (mode " + Mode(st.st_mode) + ")";
    return {};
}

std::string Refused(const std::string& reason) { return "is refused: " + reason; }

}  // namespace

int OpenPrivateAppend(const std::string& path, std::string* why) {
    // O_NONBLOCK: a FIFO planted at the path must not hang the program.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        struct stat st;
        if (err == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            *why = Refused("it is a symbolic link, and the keys would go wherever it points");
        else if (err == EISDIR)
            *why = Refused("it is a directory");
        else if (err == ENXIO)
            *why = Refused("it is not a regular file");
        else
            *why = std::string("cannot be written: ") + std::strerror(err);
        return -1;
    }
    struct stat st;
    std::string reason;
    if (fstat(fd, &st) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "it is not a regular file";
    else if (std::string r = NotOwnPrivate(st, S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH, "read or write"); !r.empty())
        reason = r + "; make it yours alone (chmod 600) or name another file";
    else if (st.st_nlink != 1)
        // Another name of some file of the user's (a hard link): the keys
        // would be appended to that file.
        reason = "it is a hard link to another file";
    if (!reason.empty()) {
        close(fd);
        *why = Refused(reason);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

namespace {

bool CheckPrivateDirectory(const std::string& dir, std::string* why) {
    struct stat st;
    std::string reason;
    if (lstat(dir.c_str(), &st) != 0)
        reason = std::strerror(errno);
    else if (S_ISLNK(st.st_mode))
        reason = "it is a symbolic link";
    else if (!S_ISDIR(st.st_mode))
        reason = "it is not a directory";
    else
        reason = NotOwnPrivate(st, S_IRWXG | S_IRWXO, "enter");
    if (reason.empty()) return true;
    *why = Refused(reason);
    return false;
}

}  // namespace

bool PrivateDirectory(const std::string& dir, std::string* why) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot be created: " + std::string(std::strerror(errno));
        return false;
    }
    return CheckPrivateDirectory(dir, why);
}

std::string PrivateRuntimeDirectory(std::string* why, bool create) {
    // The runtime directory is the user's own by definition; checked all the
    // same, since anyone can set the variable.
    std::string runtimeWhy;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        std::string dir = std::string(run) + "/" + ProgramFileName();
        if (CheckPrivateDirectory(run, &runtimeWhy) && (!create || PrivateDirectory(dir, &runtimeWhy))) return dir;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/" + ProgramFileName() + "-" + std::to_string(geteuid());
    if (!create || PrivateDirectory(dir, why)) return dir;
    *why = "the directory " + dir + " " + *why;
    return {};
}

}  // namespace w16
