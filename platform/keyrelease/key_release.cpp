// tolvan-key-release: started by Tolvan beside its key output, it releases
// the keys Tolvan had down through XTEST when Tolvan dies without doing so
// itself (SIGKILL, a crash).  The X server does not release a client's fake
// keys when the client goes; a key left down would go on repeating into
// the focused application, a Shift left down would change every key the
// user types after.
//
//   tolvan-key-release WINDOW      (the socket to Tolvan on descriptor 3)
//
// Tolvan tells it which keys may be down: 'D' and a keycode before a key's
// press can reach the server, 'U' and a keycode once the server has carried
// out its release, and 'Q' when it ended normally with nothing down.  When
// the socket closes without 'Q', the watcher waits until the server has
// dropped Tolvan's connection (WINDOW, one of Tolvan's windows on it, is then
// destroyed), after which nothing Tolvan wrote is still to be carried out
// (what the server had not read by then it never will), and then
// releases those of the keys it was told of that the XTEST keyboard still
// has down.  It never presses a key, and never releases one Tolvan did not
// press (another program's, another Tolvan's).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "keyboard/xtest_device.h"

namespace {

constexpr int kParentFd = 3;
// How long the server may take to drop a dead client's connection before
// we go ahead anyway.
constexpr auto kConnectionGone = std::chrono::seconds(2);

bool g_windowGone = false;

int NoteBadWindow(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow) g_windowGone = true;
    return 0;
}

// Waits for the server to destroy window, which it does once it has read
// and carried out everything its owner wrote.  While the parent lives (it
// only stopped telling us), that is its own connection closing; once it has
// died, a server that keeps the connection longer is not waited for.
void WaitUntilDestroyed(Display* dpy, Window window, pid_t parent) {
    auto previous = XSetErrorHandler(NoteBadWindow);
    XSelectInput(dpy, window, StructureNotifyMask);
    XSync(dpy, False);
    auto until = std::chrono::steady_clock::now() + kConnectionGone;
    while (!g_windowGone) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == DestroyNotify && ev.xdestroywindow.window == window) g_windowGone = true;
        }
        if (g_windowGone) break;
        if (getppid() == parent) {
            until = std::chrono::steady_clock::now() + kConnectionGone;
        } else if (std::chrono::steady_clock::now() >= until) {
            break;
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 100);
    }
    XSetErrorHandler(previous);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvan-key-release WINDOW (started by tolvan)\n");
        return 2;
    }
    // It ends by itself as soon as Tolvan does; a signal meant for Tolvan
    // (pkill tolvan, the terminal's Ctrl+C) must not take it first.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_IGN);
    pid_t parent = getppid();
    Window window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tolvan-key-release: cannot open the X display\n");
        return 1;
    }
    std::bitset<256> pressed;
    unsigned char buf[512];
    size_t have = 0;
    for (;;) {
        // What the server sends every client meanwhile (keymap changes) is
        // read and dropped, so that it does not pile up over a long run.
        pollfd fds[2] = {{kParentFd, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            while (XPending(dpy) > 0) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
        }
        if (!fds[0].revents) continue;
        ssize_t n = read(kParentFd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t i = 0;
        for (; i < have; ++i) {
            if (buf[i] == 'Q') {
                XCloseDisplay(dpy);
                return 0;
            }
            if (i + 1 >= have) break;
            if (buf[i] == 'D') pressed.set(buf[i + 1]);
            else if (buf[i] == 'U') pressed.reset(buf[i + 1]);
            ++i;
        }
        have -= i;
        for (size_t k = 0; k < have; ++k) buf[k] = buf[i + k];
    }
    if (pressed.none()) {
        XCloseDisplay(dpy);
        return 0;
    }
    WaitUntilDestroyed(dpy, window, parent);
    auto released = w16::x11::ReleaseXTestKeys(dpy, [&pressed](unsigned kc) { return kc < 256 && pressed.test(kc); });
    XCloseDisplay(dpy);
    for (unsigned kc : released) std::fprintf(stderr, "tolvan-key-release: released key %u left down\n", kc);
    return 0;
}
