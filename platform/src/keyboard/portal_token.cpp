#include "keyboard/portal_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal/private_file.h"
#include "internal/program.h"

namespace w16 {
namespace {

// A token is a short printable text; anything else in the file is not one.
constexpr size_t kMaxToken = 512;

bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7E) return false;
    return !s.empty();
}

}  // namespace

std::string PortalTokenPath() {
    std::string dir = ProgramStateDir();
    return dir.empty() ? dir : dir + "/portal-restore-token";
}

std::string LoadPortalToken() {
    std::string path = PortalTokenPath();
    if (path.empty()) return {};
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st;
    std::string token;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        st.st_size > 0 && static_cast<size_t>(st.st_size) <= kMaxToken) {
        token.resize(static_cast<size_t>(st.st_size));
        ssize_t n = read(fd, token.data(), token.size());
        token.resize(n > 0 ? static_cast<size_t>(n) : 0);
        while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
        if (!Printable(token)) token.clear();
    }
    close(fd);
    return token;
}

bool SavePortalToken(const std::string& token, std::string* why) {
    std::string dir = ProgramStateDir();
    if (dir.empty()) {
        *why = "there is no home directory to keep it in";
        return false;
    }
    // The parent (~/.local/state) is the user's like any other folder of
    // the home; ours in it must be ours alone.
    std::string parent = dir.substr(0, dir.rfind('/'));
    for (size_t i = 1; i <= parent.size(); ++i)
        if (i == parent.size() || parent[i] == '/') mkdir(parent.substr(0, i).c_str(), 0700);
    if (!PrivateDirectory(dir, why)) {
        *why = dir + " " + *why;
        return false;
    }
    std::string path = dir + "/portal-restore-token";
    std::string tmp = path + ".new";
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = tmp + " cannot be written: " + std::strerror(errno);
        return false;
    }
    std::string text = token + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        *why = path + " cannot be written: " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace w16
