// Where other programs' windows of the same class stand on an X display,
// and what the window manager is told beyond the toolkit's hints, with a
// connection of its own so that no X11 name meets the toolkit's.
#include "display/x11_places.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace w16::display {

namespace {

// Copies exactly want items of a property into out. A property that is absent or of another type
// comes back with a count of 0, so the count test turns it down as well. On failure out is left
// untouched, and callers rely on that to keep the defaults they put there.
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
    // Xlib returns format 32 items as an array of long, eight bytes each on 64-bit Linux, so the
    // step must be unsigned long and not uint32_t.
    for (unsigned long i = 0; i < want; ++i) out[i] = reinterpret_cast<unsigned long*>(data)[i];
    XFree(data);
    return true;
}

// Gives an empty string when the window has no class hint. Xlib allocates both strings of the
// hint, so the class is copied before they are freed.
std::string ClassOf(Display* dpy, Window w) {
    XClassHint hint {};
    if (!XGetClassHint(dpy, w, &hint)) return {};
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

}  // namespace

bool TypeAsToolbarUnderOpenbox(unsigned long window) {
    // With xcb a window that has gone (a window manager's stale check
    // window) is an error reply here, not the end of the program.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // A failed xcb_connect still hands back an object, which has to be disconnected to be
    // released.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    // A property's 32-bit values, or its text when format is 8.
    auto property = [c](xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint8_t format) {
        std::vector<uint32_t> values;
        std::string text;
        // The length of 64 counts 32-bit units, so at most 256 bytes are read. A missing property
        // is answered with format 0, fails the format test and leaves both results empty.
        xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), nullptr);
        if (r && r->format == format) {
            const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(r));
            // The length is in bytes: 8 bytes make two values. Unlike Xlib, xcb packs them as real
            // 32-bit items.
            int n = xcb_get_property_value_length(r);
            if (format == 32)
                values.assign(reinterpret_cast<const uint32_t*>(data), reinterpret_cast<const uint32_t*>(data) + n / 4);
            else
                text.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        }
        free(r);
        return std::make_pair(values, text);
    };
    bool typed = false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<uint32_t> check = property(root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32).first;
    if (!check.empty() && property(check[0], atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8).second == "Openbox") {
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), toolbar = atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
        std::vector<uint32_t> types {toolbar};
        // Window managers take the first type they know, so toolbar leads and the rest keep their
        // order. A list of dialog, toolbar becomes toolbar, dialog; an empty one becomes toolbar
        // alone.
        for (uint32_t t : property(static_cast<xcb_window_t>(window), type, XCB_ATOM_ATOM, 32).first)
            if (t != toolbar) types.push_back(t);
        xcb_void_cookie_t done =
            xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), type,
                                        XCB_ATOM_ATOM, 32, static_cast<uint32_t>(types.size()), types.data());
        // Waiting for the answer puts the change before the toolkit's
        // request to map the window.
        xcb_generic_error_t* error = xcb_request_check(c, done);
        typed = !error;
        free(error);
    }
    xcb_disconnect(c);
    return typed;
}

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
    // Without a class of our own, every window lacking one would compare equal, so the search is
    // skipped.
    if (!own.empty() &&
        XGetWindowProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        for (unsigned long i = 0; i < count; ++i) {
            Window w = reinterpret_cast<unsigned long*>(data)[i];
            unsigned long pid = 0;
            if (w == ownWindow || ClassOf(dpy, w) != own) continue;
            // A window that states no process id is kept, since it can't be shown to be ours.
            if (Cardinals(dpy, w, "_NET_WM_PID", XA_CARDINAL, &pid, 1) && pid == static_cast<unsigned long>(getpid()))
                continue;
            int x = 0, y = 0, gx = 0, gy = 0;
            unsigned width = 0, height = 0, border = 0, depth = 0;
            Window child = 0, groot = 0;
            // Translating the window's own origin gives its place on the screen. The gx and gy
            // from XGetGeometry are relative to the parent, which may be a frame, and go unused.
            if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) continue;
            if (!XGetGeometry(dpy, w, &groot, &gx, &gy, &width, &height, &border, &depth)) continue;
            unsigned long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
            // The result is ignored because a window without this property keeps zero extents.
            // With 1, 1, 20, 4 the place gets frameLeft 1 and frameTop 20.
            Cardinals(dpy, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4);
            frames.push_back(Place {x, y, static_cast<int>(width), static_cast<int>(height),
                                    static_cast<int>(extents[0]), static_cast<int>(extents[2])});
        }
    }
    // Freed outside the branch, as data may be set even when its format was refused.
    if (data) XFree(data);
    XCloseDisplay(dpy);
    return frames;
}

}  // namespace w16::display
