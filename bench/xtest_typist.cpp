// A plain XTEST client, the yardstick for Tolvan's typing speed: types the
// text of a file with the server's keymap as it stands (Shift where the
// character is on the second level), every event queued and one flush at
// the end.  Only for characters the keymap has on its first two levels.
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
    for (unsigned char c : text) {
        KeySym sym = c == '\r' ? XK_Return : c == '\t' ? XK_Tab : static_cast<KeySym>(c);
        KeyCode kc = XKeysymToKeycode(dpy, sym);
        if (!kc) {
            std::fprintf(stderr, "tolvan-xtest-typist: no key for 0x%02x\n", c);
            return 1;
        }
        bool shifted = XkbKeycodeToKeysym(dpy, kc, 0, 0) != sym;
        if (shifted) XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(dpy, kc, True, CurrentTime);
        XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
