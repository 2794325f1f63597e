// What the close test asks of the X server besides xdotool:
//   x11_probe close WINDOW   sends WM_DELETE_WINDOW, as a window manager's
//                            close button does
//   x11_probe pressed        prints the keycodes the server holds down
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x11_probe: cannot open the display\n");
        return 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        Window w = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &ev);
        XSync(dpy, False);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "pressed") == 0) {
        char keys[32];
        XQueryKeymap(dpy, keys);
        for (int i = 0; i < 256; ++i)
            if (keys[i / 8] & (1 << (i % 8))) std::printf("%d\n", i);
        return 0;
    }
    std::fprintf(stderr, "usage: x11_probe close WINDOW | x11_probe pressed\n");
    return 2;
}
