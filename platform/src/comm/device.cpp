#include "comm/device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace w16::comm {

namespace {

std::string GroupOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    group gr {};
    group* found = nullptr;
    char buf[4096];
    if (getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &found) != 0 || !found) return {};
    return found->gr_name;
}

OpenResult Failure(int16_t nCode, int16_t nReason) {
    OpenResult r;
    r.nCode = nCode;
    r.nReason = nReason;
    return r;
}

}  // namespace

dev_t DeviceNumber(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    return st.st_rdev;
}

dev_t DeviceNumber(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    return st.st_rdev;
}

OpenResult OpenDevice(const std::string& path, const termios& raw) {
    if (path.empty()) return Failure(IE_HARDWARE, COMM_FAIL_MISSING);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case EACCES:
            case EPERM: {
                OpenResult r = Failure(IE_HARDWARE, COMM_FAIL_DENIED);
                r.group = GroupOf(path);
                return r;
            }
            // Exclusive use; whether anyone still holds it is for the caller
            // to find out.
            case EBUSY: return Failure(IE_OPEN, COMM_FAIL_EXCLUSIVE);
            case ENOENT:
            case ENXIO:
            case ENODEV:
            case ENOTDIR: return Failure(IE_HARDWARE, COMM_FAIL_MISSING);
            case EISDIR: return Failure(IE_HARDWARE, COMM_FAIL_NOTSERIAL);
            default: return Failure(IE_HARDWARE, COMM_FAIL_OTHER);
        }
    }
    termios now {};
    if (!isatty(fd) || tcgetattr(fd, &now) != 0) {
        close(fd);
        return Failure(IE_HARDWARE, COMM_FAIL_NOTSERIAL);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Failure(IE_OPEN, COMM_FAIL_BUSY);
    }
    // Exclusive mode keeps off the programs that do not lock, but only a
    // real line drops it with its last close.  A pseudo-terminal keeps it
    // while its far end is open, and after a kill -9 nobody but root could
    // open the reader again until it restarted; there the lock, which ends
    // with its holder however it ends, is the guard alone.  A few drivers
    // refuse TIOCEXCL; the lock still keeps every program that locks off.
    if (!IsPty(DeviceNumber(fd))) (void)ioctl(fd, TIOCEXCL);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        CloseDevice(fd);
        return Failure(IE_HARDWARE, COMM_FAIL_OTHER);
    }
    (void)tcflush(fd, TCIOFLUSH);
    OpenResult r;
    r.fd = fd;
    return r;
}

void CloseDevice(int fd) {
    // A line another program of root's still holds keeps the mode past this
    // close; a pseudo-terminal was never put in it.
    if (!IsPty(DeviceNumber(fd))) (void)ioctl(fd, TIOCNXCL);
    close(fd);
}

bool IsPty(dev_t device) { return major(device) >= 136 && major(device) <= 143; }

bool ApplyLine(int fd, const termios& t, int raise, int drop) {
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // A pseudo-terminal has no line, so data bits and parity mean
        // nothing to it, and some kernels refuse them outright; what it can
        // keep is still applied.
        struct stat st {};
        if (errno != EINVAL || fstat(fd, &st) != 0 || !IsPty(st.st_rdev)) return false;
        termios plain = t;
        plain.c_cflag = (plain.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR)) | CS8;
        if (tcsetattr(fd, TCSANOW, &plain) != 0) return false;
    }
    // Pseudo-terminals have no modem lines; that is no failure of the line.
    if (raise) (void)ioctl(fd, TIOCMBIS, &raise);
    if (drop) (void)ioctl(fd, TIOCMBIC, &drop);
    return true;
}

}  // namespace w16::comm
