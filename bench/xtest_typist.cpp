// A plain XTEST client, the yardstick for Tolvan's typing speed: types the
// text of a file with the server's keymap as it stands (Shift for the even
// levels, the third-level key for levels three and four), every event
// queued and one flush at the end.  Only for characters the keymap has on
// its first four levels of the group in use.
//
//   tolvan-xtest-typist FILE
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvan-xtest-typist FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tolvan-xtest-typist: no X server\n");
        return 1;
    }
    KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    KeyCode level3 = XKeysymToKeycode(dpy, XK_ISO_Level3_Shift);
    XkbStateRec st{};
    XkbGetState(dpy, XkbUseCoreKbd, &st);
    int found[256][2];  // keycode and level of each character, once looked up
    for (auto& f : found) f[0] = -1;
    for (unsigned char c : text) {
        KeySym sym = c == '\r' ? XK_Return : c == '\t' ? XK_Tab : static_cast<KeySym>(c);
        KeyCode kc = found[c][0] >= 0 ? static_cast<KeyCode>(found[c][0]) : 0;
        int level = found[c][1];
        if (!kc) level = 0;
        for (int k = 8; k < 256 && !kc; ++k)
            for (int l = 0; l < 4 && !kc; ++l)
                if (XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(k), st.group, l) == sym) {
                    kc = static_cast<KeyCode>(k);
                    level = l;
                }
        if (!kc || (level >= 2 && !level3)) {
            std::fprintf(stderr, "tolvan-xtest-typist: no key for 0x%02x\n", c);
            return 1;
        }
        found[c][0] = kc;
        found[c][1] = level;
        if (level >= 2) XTestFakeKeyEvent(dpy, level3, True, CurrentTime);
        if (level % 2) XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(dpy, kc, True, CurrentTime);
        XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
        if (level % 2) XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
        if (level >= 2) XTestFakeKeyEvent(dpy, level3, False, CurrentTime);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
