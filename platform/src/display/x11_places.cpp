// Where other programs' windows of the same class stand on an X display,
// read with a connection of its own so that no X11 name meets the
// toolkit's.
#include "display/x11_places.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <string>

namespace w16::display {

namespace {

bool Cardinals(Display* dpy, Window w, const char* name, Atom type, unsigned long* out, unsigned long want) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, static_cast<long>(want), False, type, &actual,
                           &format, &count, &after, &data) != Success ||
        !data || format != 32 || count < want) {
        if (data) XFree(data);
        return false;
    }
    for (unsigned long i = 0; i < want; ++i) out[i] = reinterpret_cast<unsigned long*>(data)[i];
    XFree(data);
    return true;
}

std::string ClassOf(Display* dpy, Window w) {
    XClassHint hint {};
    if (!XGetClassHint(dpy, w, &hint)) return {};
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

}  // namespace

std::vector<Place> OtherWindowsOfClass(unsigned long ownWindow) {
    std::vector<Place> frames;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return frames;
    Window root = DefaultRootWindow(dpy);
    std::string own = ClassOf(dpy, ownWindow);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (!own.empty() &&
        XGetWindowProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        for (unsigned long i = 0; i < count; ++i) {
            Window w = reinterpret_cast<unsigned long*>(data)[i];
            unsigned long pid = 0;
            if (w == ownWindow || ClassOf(dpy, w) != own) continue;
            if (Cardinals(dpy, w, "_NET_WM_PID", XA_CARDINAL, &pid, 1) && pid == static_cast<unsigned long>(getpid()))
                continue;
            int x = 0, y = 0, gx = 0, gy = 0;
            unsigned width = 0, height = 0, border = 0, depth = 0;
            Window child = 0, groot = 0;
            if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) continue;
            if (!XGetGeometry(dpy, w, &groot, &gx, &gy, &width, &height, &border, &depth)) continue;
            unsigned long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
            Cardinals(dpy, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4);
            frames.push_back(Place {x, y, static_cast<int>(width), static_cast<int>(height),
                                    static_cast<int>(extents[0]), static_cast<int>(extents[2])});
        }
    }
    if (data) XFree(data);
    XCloseDisplay(dpy);
    return frames;
}

}  // namespace w16::display
