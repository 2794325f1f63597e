// The communications driver on POSIX terminals.  The old driver kept its own
// queues in memory; here the kernel's buffers of the terminal are the queues,
// so nothing is copied until the program reads.
#include <linux/serial.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/device.h"
#include "comm/discover.h"
#include "comm/holder.h"
#include "comm/line.h"
#include "comm/port.h"
#include "comm/remembered.h"
#include "internal/sysprofile.h"
#include "w16/comm.h"

namespace w16::comm {

std::chrono::milliseconds& RetryInterval() {
    static std::chrono::milliseconds retry = kDefaultRetry;
    return retry;
}

namespace {

// Four names, each open at most once.
constexpr int kPorts = 4;
Port g_ports[kPorts];

// A program that ends without closing its ports (asked to stop from
// outside, its main window never destroyed) lets go of them as a close
// would.
struct ReleaseAtExit {
    ~ReleaseAtExit() {
        for (Port& p : g_ports)
            if (p.used && p.fd >= 0) CloseDevice(p.fd);
    }
} g_releaseAtExit;

COMMOPENFAILURE g_lastFailure {};

Port* Find(int16_t nCid) { return FindPort(nCid); }

// COM1 to COM4, any case, with or without the colon of the profile key.
int PortNumber(LPCSTR name) {
    if (!name || strncasecmp(name, "COM", 3) != 0) return 0;
    if (name[3] < '1' || name[3] > '4') return 0;
    if (name[4] != '\0' && !(name[4] == ':' && name[5] == '\0')) return 0;
    return name[3] - '0';
}

termios DefaultLine(ModemLines* pLines) {
    DCB dcb {};
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.fBinary = 1;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    termios t {};
    LineFromDCB(dcb, &t, pLines);
    return t;
}

void StartCounting(Port& p) {
    p.counters = ioctl(p.fd, TIOCGICOUNT, &p.counted) == 0;
}

// Line errors the device counted since the last look.
UINT CountedErrors(Port& p) {
    if (!p.counters) return 0;
    serial_icounter_struct now {};
    if (ioctl(p.fd, TIOCGICOUNT, &now) != 0) return 0;
    UINT w = 0;
    if (now.overrun != p.counted.overrun) w |= CE_OVERRUN;
    if (now.frame != p.counted.frame) w |= CE_FRAME;
    if (now.parity != p.counted.parity) w |= CE_RXPARITY;
    if (now.brk != p.counted.brk) w |= CE_BREAK;
    if (now.buf_overrun != p.counted.buf_overrun) w |= CE_RXOVER;
    p.counted = now;
    return w;
}

void MarkAway(Port& p) {
    if (p.fd < 0) return;
    CloseDevice(p.fd);
    p.fd = -1;
    p.counters = false;
    p.wPending |= CE_DISCONNECT;
    p.nextTry = Clock::now() + RetryInterval();
}

bool HungUp(const Port& p) {
    pollfd pfd {p.fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) < 0) return false;
    return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Port::Entry EntryOf(const std::string& path) {
    struct stat st {};
    Port::Entry e;
    if (lstat(path.c_str(), &st) == 0) {
        e.ino = st.st_ino;
        e.changed = st.st_ctim;
    }
    return e;
}

// A pseudo-terminal never comes back: its number is handed to the next one
// made, perhaps someone's terminal window.  Only a new one linked in its
// place (the link replaced) counts as the device returning; a pseudo-
// terminal named directly is not looked for again.
bool SameNumberReused(const Port& p) {
    if (!IsPty(DeviceNumber(p.path))) return false;
    struct stat st {};
    if (lstat(p.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    return EntryOf(p.path) == p.entry;
}

// What a failed open's message needs to know of the path: where it came
// from and what is there.
void DescribeNode(const std::string& path, const char* key, const std::string& source, COMMOPENFAILURE* f) {
    std::snprintf(f->szPort, sizeof f->szPort, "%s", key);
    f->bConfigured = source.empty() ? FALSE : TRUE;
    std::snprintf(f->szProfile, sizeof f->szProfile, "%s",
                  source.empty() ? w16::SystemProfilePath().c_str() : source.c_str());
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        f->nNode = COMM_NODE_NONE;
        return;
    }
    f->nNode = S_ISCHR(st.st_mode) ? COMM_NODE_CHAR : S_ISDIR(st.st_mode) ? COMM_NODE_DIRECTORY : COMM_NODE_OTHER;
    f->wMode = static_cast<UINT>(st.st_mode & 07777);
    char buf[4096];
    passwd pw {};
    passwd* pwFound = nullptr;
    if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &pwFound) == 0 && pwFound)
        std::snprintf(f->szOwner, sizeof f->szOwner, "%s", pwFound->pw_name);
    else
        std::snprintf(f->szOwner, sizeof f->szOwner, "%u", static_cast<unsigned>(st.st_uid));
    if (!f->szGroup[0]) {
        group gr {};
        group* grFound = nullptr;
        if (getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &grFound) == 0 && grFound)
            std::snprintf(f->szGroup, sizeof f->szGroup, "%s", grFound->gr_name);
        else
            std::snprintf(f->szGroup, sizeof f->szGroup, "%u", static_cast<unsigned>(st.st_gid));
    }
    char real[4096];
    std::string name = realpath(path.c_str(), real) ? real : path;
    size_t slash = name.rfind('/');
    std::snprintf(f->szKernelName, sizeof f->szKernelName, "%s",
                  (slash == std::string::npos ? name : name.substr(slash + 1)).c_str());
}

std::string NodeOf(const std::string& path) {
    char real[4096];
    return realpath(path.c_str(), real) ? real : path;
}

bool GoneError(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }

// A device that went away is looked for again at most every retry interval,
// from the program's polls; it gets the settings it had, and no message: the
// one that said it went away also said the program would go on.
void TryReturn(Port& p) {
    if (p.fd >= 0 || Clock::now() < p.nextTry) return;
    p.nextTry = Clock::now() + RetryInterval();
    // A port that had a device waits for that one (its by-id link is the
    // same after a replug), not for whichever reader moved up in the table
    // meanwhile; one that never had a device takes the first it stands for.
    std::string path = p.path;
    std::string byId;
    if (p.chosen && path.empty()) {
        PortChoice c = ChoosePort(p.key[3] - '0');
        if (c.kind == PortChoice::None || c.kind == PortChoice::Profile) return;
        dev_t device = DeviceNumber(c.path);
        for (const Port& other : g_ports)
            if (other.used && &other != &p && other.device == device) return;
        path = c.path;
        if (c.kind == PortChoice::Usb) byId = c.byId;
    } else if (path.empty() || SameNumberReused(p)) {
        return;
    }
    OpenResult r = OpenDevice(path, p.line);
    if (r.fd < 0) return;
    if (!ApplyLine(r.fd, p.line, p.lines.raise, p.lines.drop)) {
        CloseDevice(r.fd);
        return;
    }
    p.path = path;
    p.fd = r.fd;
    p.device = DeviceNumber(p.path);
    p.entry = EntryOf(p.path);
    p.node = NodeOf(p.path);
    StartCounting(p);
    RememberReader(p.key[3] - '0', byId);
}

// Keeps the state of the line current: notices a device that went away or
// came back, and collects the line errors counted meanwhile.
void Refresh(Port& p) {
    if (p.fd < 0) {
        TryReturn(p);
        if (p.fd < 0) return;
    }
    if (HungUp(p)) {
        MarkAway(p);
        return;
    }
    p.wPending |= CountedErrors(p);
}

}  // namespace

Port* FindPort(int16_t nCid) {
    if (nCid < 0 || nCid >= kPorts || !g_ports[nCid].used) return nullptr;
    return &g_ports[nCid];
}

COMMOPENFAILURE& LastOpenFailure() { return g_lastFailure; }

int16_t Open(LPCSTR lpComName) {
    g_lastFailure = {};
    std::string source;
    char key[16] = "";
    auto fail = [&](int16_t nCode, int16_t nReason, const std::string& path, const std::string& group) {
        g_lastFailure.nReason = nReason;
        std::snprintf(g_lastFailure.szDevice, sizeof g_lastFailure.szDevice, "%s", path.c_str());
        std::snprintf(g_lastFailure.szGroup, sizeof g_lastFailure.szGroup, "%s", group.c_str());
        if (!path.empty()) DescribeNode(path, key, source, &g_lastFailure);
        return nCode;
    };
    int n = PortNumber(lpComName);
    if (n == 0) return fail(IE_BADID, COMM_FAIL_NAME, "", "");
    std::snprintf(key, sizeof key, "COM%d:", n);
    PortChoice choice = ChoosePort(n);
    std::string path = choice.path;
    source = choice.profile;

    // A second open of a line this program holds is refused before the
    // device is touched, so the holder's modem lines stay as they are.
    dev_t device = DeviceNumber(path);
    int16_t slot = -1;
    for (int16_t i = 0; i < kPorts; ++i) {
        if (!g_ports[i].used) {
            if (slot < 0) slot = i;
        } else if (device != 0 && g_ports[i].device == device) {
            std::snprintf(g_lastFailure.szHolderPort, sizeof g_lastFailure.szHolderPort, "%s", g_ports[i].key.c_str());
            g_lastFailure.lHolderPid = getpid();
            return fail(IE_OPEN, COMM_FAIL_OURS, path, "");
        }
    }
    if (slot < 0) return fail(IE_OPEN, COMM_FAIL_OTHER, path, "");

    ModemLines lines;
    termios line = DefaultLine(&lines);
    if (choice.kind == PortChoice::None) {
        // Nothing to open yet: the port waits for a reader as for one that
        // was unplugged, and its first poll tells the user so.
        Port& p = g_ports[slot];
        p = Port {};
        p.used = true;
        p.key = key;
        p.chosen = true;
        p.line = line;
        p.lines = lines;
        p.wPending = CE_DISCONNECT;
        // A reader it had before: the port waits for that one, and says so.
        p.node = choice.awaited;
        return slot;
    }

    OpenResult r = OpenDevice(path, line);
    if (r.nReason == COMM_FAIL_BUSY || r.nReason == COMM_FAIL_EXCLUSIVE) {
        DescribeNode(path, key, source, &g_lastFailure);
        DeviceHolder h = FindHolder(NodeOf(path), g_lastFailure.szKernelName);
        g_lastFailure.lHolderPid = h.pid;
        std::snprintf(g_lastFailure.szHolder, sizeof g_lastFailure.szHolder, "%s", h.name.c_str());
        // A lock is only ever held by a live process; exclusive mode is
        // not, so it counts as held only when the holder shows itself.
        if (h.pid != 0) r.nReason = COMM_FAIL_BUSY;
    }
    if (r.fd < 0) return fail(r.nCode, r.nReason, path, r.group);
    if (!ApplyLine(r.fd, line, lines.raise, lines.drop)) {
        CloseDevice(r.fd);
        return fail(IE_HARDWARE, COMM_FAIL_OTHER, path, "");
    }

    Port& p = g_ports[slot];
    p = Port {};
    p.used = true;
    p.key = key;
    p.chosen = choice.kind != PortChoice::Profile;
    p.fd = r.fd;
    p.path = path;
    p.node = NodeOf(path);
    p.device = device;
    p.entry = EntryOf(path);
    p.line = line;
    p.lines = lines;
    StartCounting(p);
    if (choice.kind == PortChoice::Usb) RememberReader(n, choice.byId);
    return slot;
}

}  // namespace w16::comm

using namespace w16::comm;

int16_t SetCommState(const DCB* lpDCB) {
    if (!lpDCB) return IE_BADID;
    Port* p = Find(lpDCB->Id);
    if (!p) return IE_BADID;
    termios line {};
    ModemLines lines;
    int16_t nCode = LineFromDCB(*lpDCB, &line, &lines);
    if (nCode != 0) {
        p->wPending |= CE_MODE;
        return nCode;
    }
    if (p->fd >= 0) {
        if (!ApplyLine(p->fd, line, lines.raise, lines.drop)) {
            if (!GoneError(errno)) {
                p->wPending |= CE_MODE;
                (void)ApplyLine(p->fd, p->line, p->lines.raise, p->lines.drop);
                return IE_DEFAULT;
            }
            // The device is away; it gets these settings when it is back.
            MarkAway(*p);
        } else {
            // Pseudo-terminals keep no data bits or parity; every real line
            // must end up as asked, or the program reads garbage unawares.
            termios got {};
            if (!IsPty(p->device) && tcgetattr(p->fd, &got) == 0 && !SameLine(line, got)) {
                p->wPending |= CE_MODE;
                (void)ApplyLine(p->fd, p->line, p->lines.raise, p->lines.drop);
                return IE_DEFAULT;
            }
        }
    }
    p->line = line;
    p->lines = lines;
    return 0;
}

int16_t ReadComm(int16_t nCid, void* lpBuf, int16_t nSize) {
    Port* p = Find(nCid);
    if (!p || nSize < 0 || (!lpBuf && nSize > 0)) return IE_BADID;
    if (p->fd < 0) {
        TryReturn(*p);
        if (p->fd < 0) return -1;
    }
    auto* dst = static_cast<unsigned char*>(lpBuf);
    int16_t nGot = 0;
    while (nGot < nSize) {
        ssize_t n = read(p->fd, dst + nGot, static_cast<size_t>(nSize - nGot));
        if (n > 0) {
            nGot = static_cast<int16_t>(nGot + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if ((n == 0 && HungUp(*p)) || (n < 0 && GoneError(errno))) {
            MarkAway(*p);
            return static_cast<int16_t>(nGot ? -nGot : -1);
        }
        break;  // nothing more waiting
    }
    return nGot;
}

int16_t WriteComm(int16_t nCid, const void* lpBuf, int16_t nSize) {
    Port* p = Find(nCid);
    if (!p || nSize < 0 || (!lpBuf && nSize > 0)) return IE_BADID;
    if (p->fd < 0) return -1;
    const auto* src = static_cast<const unsigned char*>(lpBuf);
    int16_t nPut = 0;
    while (nPut < nSize) {
        ssize_t n = write(p->fd, src + nPut, static_cast<size_t>(nSize - nPut));
        if (n > 0) {
            nPut = static_cast<int16_t>(nPut + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && GoneError(errno)) {
            MarkAway(*p);
        } else {
            p->wPending |= CE_TXFULL;
        }
        return static_cast<int16_t>(nPut ? -nPut : -1);
    }
    return nPut;
}

int16_t FlushComm(int16_t nCid, int16_t nQueue) {
    Port* p = Find(nCid);
    if (!p || (nQueue != 0 && nQueue != 1)) return IE_BADID;
    // A device that is away has nothing queued.
    if (p->fd < 0) return 0;
    if (tcflush(p->fd, nQueue == 0 ? TCOFLUSH : TCIFLUSH) == 0) return 0;
    if (GoneError(errno)) MarkAway(*p);
    return -1;
}

int16_t GetCommError(int16_t nCid, COMSTAT* lpStat) {
    if (lpStat) *lpStat = COMSTAT {};
    Port* p = Find(nCid);
    if (!p) return 0;
    Refresh(*p);
    if (lpStat && p->fd >= 0) {
        int n = 0;
        if (ioctl(p->fd, FIONREAD, &n) == 0) {
            lpStat->cbInQue = static_cast<UINT>(n > 0xFFFF ? 0xFFFF : n);
        } else if (GoneError(errno)) {
            MarkAway(*p);
        }
        n = 0;
        if (p->fd >= 0 && ioctl(p->fd, TIOCOUTQ, &n) == 0)
            lpStat->cbOutQue = static_cast<UINT>(n > 0xFFFF ? 0xFFFF : n);
    }
    UINT w = p->wPending;
    p->wPending = 0;
    return static_cast<int16_t>(w);
}

int16_t CloseComm(int16_t nCid) {
    Port* p = Find(nCid);
    if (!p) return IE_BADID;
    if (p->fd >= 0) CloseDevice(p->fd);
    *p = Port {};
    return 0;
}

BOOL IsCommDevicePresent(int16_t nCid) {
    Port* p = Find(nCid);
    if (!p) return FALSE;
    Refresh(*p);
    return p->fd >= 0 ? TRUE : FALSE;
}

LPCSTR GetCommDevicePath(int16_t nCid) {
    Port* p = Find(nCid);
    return p ? p->path.c_str() : "";
}

LPCSTR GetCommDeviceNode(int16_t nCid) {
    Port* p = Find(nCid);
    return p ? p->node.c_str() : "";
}

LPCSTR GetCommPortName(int16_t nCid) {
    Port* p = Find(nCid);
    return p ? p->key.c_str() : "";
}

void GetCommOpenFailure(COMMOPENFAILURE* lpInfo) {
    if (lpInfo) *lpInfo = g_lastFailure;
}
