// The X server's key state, for the end-to-end scripts.
//
//   key_state held [WAIT_MS]      waits up to WAIT_MS (default 0) for no key
//                                 to be down and no modifier held or latched;
//                                 prints what is still down and exits 1 if
//                                 anything is
//   key_state repeat DELAY_MS INTERVAL_MS
//                                 sets the autorepeat timing, so that a key
//                                 left down repeats within a test's patience
//   key_state answers             prints how many milliseconds the server
//                                 took to connect us and answer a round trip
//                                 (a server held by another client does not)
//
// Keys are read as every client sees them: the core keyboard's key vector
// (XQueryKeymap) and its XKB modifier state.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string Held(Display* dpy) {
    std::string out;
    char keys[32];
    XQueryKeymap(dpy, keys);
    for (int kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8)))) continue;
        KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(kc), 0, 0);
        const char* name = sym ? XKeysymToString(sym) : nullptr;
        out += " key " + std::to_string(kc) + "(" + (name ? name : "no symbol") + ")";
    }
    XkbStateRec st{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &st) == Success) {
        char mods[64];
        if (st.base_mods) out += (std::snprintf(mods, sizeof mods, " held modifiers 0x%02x", st.base_mods), mods);
        if (st.latched_mods) out += (std::snprintf(mods, sizeof mods, " latched modifiers 0x%02x", st.latched_mods), mods);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: key_state held [WAIT_MS] | repeat DELAY_MS INTERVAL_MS | answers\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    Display* dpy = XkbOpenDisplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!dpy) {
        std::fprintf(stderr, "key_state: no X server with XKB\n");
        return 2;
    }
    if (std::strcmp(argv[1], "repeat") == 0 && argc == 4) {
        unsigned delay = static_cast<unsigned>(std::atoi(argv[2])), interval = static_cast<unsigned>(std::atoi(argv[3]));
        // Every keyboard repeats on its own timing, the one XTEST types
        // through included; the core keyboard passes it on to them.
        bool ok = XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, delay, interval);
        XSync(dpy, False);
        unsigned d = 0, i = 0;
        ok = ok && XkbGetAutoRepeatRate(dpy, XkbUseCoreKbd, &d, &i) && d == delay && i == interval;
        XCloseDisplay(dpy);
        return ok ? 0 : 1;
    }
    if (std::strcmp(argv[1], "answers") == 0) {
        XSync(dpy, False);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%lld\n", static_cast<long long>(ms.count()));
        XCloseDisplay(dpy);
        return 0;
    }
    if (std::strcmp(argv[1], "held") == 0) {
        int waitMs = argc > 2 ? std::atoi(argv[2]) : 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::string held = Held(dpy);
        while (!held.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            held = Held(dpy);
        }
        XCloseDisplay(dpy);
        if (held.empty()) return 0;
        std::printf("%s\n", held.c_str() + 1);
        return 1;
    }
    std::fprintf(stderr, "key_state: unknown command %s\n", argv[1]);
    return 2;
}
