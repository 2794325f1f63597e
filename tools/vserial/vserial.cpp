// tolvan-vserial: a pseudo-terminal that plays a bar-code reader.  Point a
// COM port at the device it prints and it sends bursts of text, each ended
// by a carriage return as a reader set up for Tolvan would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef TOLVAN_VERSION
#define TOLVAN_VERSION "unknown"
#endif

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Sample codes as readers send them: EAN-13 and UPC-A numbers with their
// check digits, and Code 39 texts (upper case, digits, - . $ / + % space).
const char* const kDemo[] = {
    "4006381333931", "5901234123457", "9780201379624", "036000291452",
    "TOLVAN-39",     "8712345678906", "PART 42/7",     "5012345678900",
};

struct Options {
    std::string link;
    std::string file;
    bool demo = false;
    std::optional<double> interval;
    long count = 0;  // 0: no limit
    bool cr = true;
    double linger = 2.0;
};

void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: tolvan-vserial [--link PATH] [--file FILE | --demo] [--interval SECONDS]\n"
                 "                      [--count N] [--no-cr] [--linger SECONDS]\n"
                 "       tolvan-vserial --help | --version\n"
                 "\n"
                 "Creates a pseudo-terminal that acts as a serial bar-code reader and prints the\n"
                 "device to put in the [ports] section of Tolvan's system profile\n"
                 "(COM1:=DEVICE), then a line \"READY DEVICE\" for scripts.\n"
                 "\n"
                 "  --link PATH        also make PATH a symbolic link to the device (an existing\n"
                 "                     link there is replaced; anything else is left alone)\n"
                 "  --file FILE        send each line of FILE as one burst\n"
                 "  --demo             send sample bar codes over and over; a scan not read yet\n"
                 "                     holds back the next one\n"
                 "                     (without --file or --demo: each line of standard input)\n"
                 "  --interval SECONDS pause between bursts (demo 3, file 1, standard input 0)\n"
                 "  --count N          stop after N bursts\n"
                 "  --no-cr            do not end each burst with a carriage return\n"
                 "  --linger SECONDS   keep the device after the last burst, so the reader can\n"
                 "                     take it (default 2)\n"
                 "  --help             this text\n"
                 "  --version          the version\n"
                 "\n"
                 "Bursts wait while no program has the device open.  Ends when the input ends or\n"
                 "on SIGINT/SIGTERM.\n");
}

bool ParseNumber(const char* s, double* out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    if (errno || end == s || *end || v < 0) return false;
    *out = v;
    return true;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tolvan-vserial: %s needs a value\n", a.c_str());
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        double d = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("tolvan-vserial %s\n", TOLVAN_VERSION);
            std::exit(0);
        } else if (a == "--demo") {
            o->demo = true;
        } else if (a == "--no-cr") {
            o->cr = false;
        } else if (a == "--link") {
            if (!value(&v)) return false;
            o->link = v;
        } else if (a == "--file") {
            if (!value(&v)) return false;
            o->file = v;
        } else if (a == "--interval" || a == "--linger") {
            if (!value(&v)) return false;
            if (!ParseNumber(v, &d)) {
                std::fprintf(stderr, "tolvan-vserial: %s wants seconds, not \"%s\"\n", a.c_str(), v);
                return false;
            }
            if (a == "--interval") o->interval = d;
            else o->linger = d;
        } else if (a == "--count") {
            if (!value(&v)) return false;
            if (!ParseNumber(v, &d) || d != static_cast<long>(d)) {
                std::fprintf(stderr, "tolvan-vserial: --count wants a whole number, not \"%s\"\n", v);
                return false;
            }
            o->count = static_cast<long>(d);
        } else {
            std::fprintf(stderr, "tolvan-vserial: unknown argument \"%s\"\n", a.c_str());
            return false;
        }
    }
    if (o->demo && !o->file.empty()) {
        std::fprintf(stderr, "tolvan-vserial: --file and --demo exclude each other\n");
        return false;
    }
    return true;
}

// The demo keeps a descriptor of the device itself, to see how much of
// what it sent is still unread: a scan nobody reads (Tolvan's own window
// active, say) holds back the next, instead of piling up to be typed all
// at once later.  Holding the device hides the hang-up the master shows
// when no program has it open, so the opens and closes of the others are
// counted through inotify instead.
struct Held {
    int peer = -1;
    int notify = -1;
    int openers = 0;
};
Held g_held;

bool HoldDevice(const char* name) {
    g_held.peer = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (g_held.peer < 0) return false;
    // Raw until the reader sets the line up: no echo, and every byte counts
    // as unread at once rather than only whole lines.
    termios t {};
    if (tcgetattr(g_held.peer, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(g_held.peer, TCSANOW, &t);
    }
    g_held.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return g_held.notify >= 0 && inotify_add_watch(g_held.notify, name, IN_OPEN | IN_CLOSE) >= 0;
}

int OtherOpeners() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(g_held.notify, buf, sizeof buf)) > 0) {
        for (char* at = buf; at < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(at);
            if (e->mask & IN_OPEN) ++g_held.openers;
            if (e->mask & IN_CLOSE) --g_held.openers;
            at += sizeof(inotify_event) + e->len;
        }
    }
    return g_held.openers;
}

int Unread() {
    int n = 0;
    return ioctl(g_held.peer, FIONREAD, &n) == 0 ? n : 0;
}

// Whatever the port sends back is of no interest, but left unread it would
// fill the pseudo-terminal until the port could not write.
void DiscardInput(int master) {
    char buf[512];
    while (read(master, buf, sizeof buf) > 0) {
    }
}

// Sleeps up to seconds, unless a signal comes.
void Pause(int master, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < until) {
        DiscardInput(master);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Sleeps while the last scan sent is still unread.
void HoldBack(int master) {
    if (g_held.peer < 0 || Unread() == 0) return;
    std::fprintf(stderr, "tolvan-vserial: the last scan is not read yet; the next one waits for it\n");
    while (!g_stop && Unread() > 0) Pause(master, 0.1);
}

// The master reports a hang-up while no program holds the device (once it
// has been open at all, which main arranges).
bool ReaderPresent(int master) {
    if (g_held.peer >= 0) return OtherOpeners() > 0;
    pollfd pfd {master, 0, 0};
    poll(&pfd, 1, 0);
    return !(pfd.revents & POLLHUP);
}

bool WaitForReader(int master, const std::string& device) {
    bool said = false;
    while (!g_stop && !ReaderPresent(master)) {
        if (!said) {
            std::fprintf(stderr, "tolvan-vserial: waiting for a program to open %s\n", device.c_str());
            said = true;
        }
        Pause(master, 0.1);
    }
    if (said && !g_stop) {
        std::fprintf(stderr, "tolvan-vserial: %s is open\n", device.c_str());
        // A program that has just opened the device still sets the line up
        // and empties it; what came before that would be lost.
        Pause(master, 0.2);
    }
    return !g_stop && ReaderPresent(master);
}

// Sends one burst whole; a reader that goes away midway gets it again
// from the start when it is back, so no burst arrives cut short and unsaid.
bool SendBurst(int master, const std::string& device, const std::string& burst) {
    for (;;) {
        if (!WaitForReader(master, device)) {
            if (g_stop) return false;
            continue;
        }
        size_t done = 0;
        bool lost = false;
        while (done < burst.size() && !g_stop) {
            ssize_t n = write(master, burst.data() + done, burst.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EIO) {
                lost = true;
                break;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "tolvan-vserial: write: %s\n", std::strerror(errno));
                return false;
            } else {
                pollfd pfd {master, POLLOUT, 0};
                poll(&pfd, 1, 50);
                DiscardInput(master);
            }
        }
        if (g_stop) return false;
        if (!lost && ReaderPresent(master)) return true;
    }
}

std::string Shown(const std::string& burst) {
    std::string out;
    for (unsigned char c : burst) {
        if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out;
}

// The link is replaced in one step, so a program looking at it never finds
// it missing; only a link is replaced, never a file someone keeps there.
bool MakeLink(const std::string& link, const std::string& device) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "tolvan-vserial: %s exists and is not a symbolic link; not replacing it\n", link.c_str());
        return false;
    }
    std::string tmp = link + ".tolvan-vserial." + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(device.c_str(), tmp.c_str()) != 0) {
        std::fprintf(stderr, "tolvan-vserial: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    if (rename(tmp.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "tolvan-vserial: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& device) {
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = '\0';
    // Another instance may have taken the link over meanwhile.
    if (device == target) unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        Usage(stderr);
        return 2;
    }
    std::ifstream file;
    if (!o.file.empty()) {
        file.open(o.file, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "tolvan-vserial: cannot read %s: %s\n", o.file.c_str(), std::strerror(errno));
            return 1;
        }
    }
    double interval = o.interval.value_or(o.demo ? 3.0 : (o.file.empty() ? 0.0 : 1.0));

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "tolvan-vserial: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        std::fprintf(stderr, "tolvan-vserial: ptsname: %s\n", std::strerror(errno));
        return 1;
    }
    std::string device = name;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (o.demo) {
        if (!HoldDevice(name)) {
            std::fprintf(stderr, "tolvan-vserial: cannot watch %s: %s\n", name, std::strerror(errno));
            return 1;
        }
    } else {
        // Until the device has been open once, the master shows no hang-up
        // and a missing reader would go unnoticed.
        int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave >= 0) close(slave);
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    std::string port = device;
    if (!o.link.empty()) {
        if (!MakeLink(o.link, device)) return 1;
        port = o.link;
    }
    std::printf("tolvan-vserial: device %s\n", device.c_str());
    std::printf("tolvan-vserial: put this in the [ports] section of the system profile: COM1:=%s\n", port.c_str());
    std::printf("READY %s\n", port.c_str());
    std::fflush(stdout);

    long sent = 0;
    size_t demoNext = 0;
    int rc = 0;
    while (!g_stop && (o.count == 0 || sent < o.count)) {
        std::string burst;
        if (o.demo) {
            burst = kDemo[demoNext];
            demoNext = (demoNext + 1) % (sizeof kDemo / sizeof kDemo[0]);
        } else {
            std::istream& in = o.file.empty() ? std::cin : static_cast<std::istream&>(file);
            if (!std::getline(in, burst)) break;
            if (!burst.empty() && burst.back() == '\r') burst.pop_back();
        }
        if (o.cr) burst += '\r';
        if (burst.empty()) continue;
        if (sent > 0) {
            // Looked at again after the pause: what was just written may not
            // have reached the device's queue at the first look.
            HoldBack(master);
            if (interval > 0) Pause(master, interval);
            HoldBack(master);
        }
        if (g_stop) break;
        if (!SendBurst(master, device, burst)) {
            if (!g_stop) rc = 1;
            break;
        }
        ++sent;
        std::fprintf(stderr, "tolvan-vserial: sent %s\n", Shown(burst).c_str());
    }
    if (!g_stop && rc == 0) Pause(master, o.linger);
    if (!o.link.empty()) RemoveLink(o.link, device);
    close(master);
    return rc;
}
