// The keymap of the keyboard XTEST types through.
//
// X applications read a key event with the keymap of the device that sent it;
// for our fake events that is the server's "Virtual core XTEST keyboard",
// which the server keeps equal to the core keyboard's when the desktop sets
// a layout.  Looking keys up in that very keymap, and re-reading it whenever
// the server says it changed, is what keeps a character and the key sent for
// it in step.
#include "x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "x11_spare_keys.h"

namespace w16::x11 {
namespace {

constexpr const char* kXTestKeyboard = "Virtual core XTEST keyboard";

struct Conn {
    Display* dpy = nullptr;
    bool tried = false;
    const char* why = nullptr;
    int xkbEventBase = 0;
    bool xtest = false;
    int32_t device = -1;  // XKB id of the XTEST keyboard, else the core one
    xkb_context* ctx = nullptr;
    std::unique_ptr<KeyLayout> layout;
    uint32_t group = 0;
    uint32_t lockedMods = 0;  // core modifier bits, as the server locks them
    bool stale = true;
    unsigned long generation = 0;  // keymaps read so far
    std::unique_ptr<SpareKeys> spare;
};

int g_holders = 0;

Conn& C() {
    static Conn c;
    return c;
}

// XInput lists every device with its name in one reply; its device ids are
// the ones XKB takes.  -1 without XInput 2 or without the device.
int32_t FindXTestKeyboard(Display* dpy) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return -1;
    int major = 2, minor = 0;
    if (XIQueryVersion(dpy, &major, &minor) != Success) return -1;
    int n = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &n);
    if (!devices) return -1;
    int32_t found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (devices[i].use == XISlaveKeyboard && devices[i].name && std::strcmp(devices[i].name, kXTestKeyboard) == 0)
            found = devices[i].deviceid;
    XIFreeDeviceInfo(devices);
    return found;
}

bool Open(Conn& c) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        c.why = "DISPLAY is not set, so there is no X server to type into.";
        return false;
    }
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0, errorBase = 0;
    Display* dpy = XkbOpenDisplay(nullptr, &c.xkbEventBase, &errorBase, &major, &minor, &reason);
    if (!dpy) {
        c.why = reason == XkbOD_ConnectionRefused ? "The X server named by DISPLAY cannot be reached."
                                                  : "The X server does not offer the XKEYBOARD extension.";
        return false;
    }
    xcb_connection_t* xcb = XGetXCBConnection(dpy);
    uint16_t xmaj = 0, xmin = 0;
    uint8_t ev = 0, err = 0;
    if (!xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &xmaj, &xmin, &ev, &err)) {
        XCloseDisplay(dpy);
        c.why = "The X server's XKEYBOARD extension is too old.";
        return false;
    }
    int evBase = 0, tMaj = 0, tMin = 0;
    c.xtest = XTestQueryExtension(dpy, &evBase, &errorBase, &tMaj, &tMin);
    c.device = FindXTestKeyboard(dpy);
    if (c.device < 0) c.device = xkb_x11_get_core_keyboard_device_id(xcb);
    c.ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (c.device < 0 || !c.ctx) {
        if (c.ctx) xkb_context_unref(c.ctx);
        c.ctx = nullptr;
        XCloseDisplay(dpy);
        c.why = "The X server reports no keyboard.";
        return false;
    }
    xkb_context_set_log_level(c.ctx, XKB_LOG_LEVEL_CRITICAL);

    constexpr unsigned kMapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, kMapEvents, kMapEvents);
    if (c.device != xkb_x11_get_core_keyboard_device_id(xcb))
        XkbSelectEvents(dpy, static_cast<unsigned>(c.device), kMapEvents, kMapEvents);
    // Applications see the core keyboard's group and locks: a layout switch
    // there changes which key types what, Caps Lock or Num Lock the level
    // a key comes out at.
    constexpr unsigned kStateDetails = XkbGroupStateMask | XkbModifierLockMask;
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, kStateDetails, kStateDetails);
    XkbStateRec st{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &st) == Success) {
        c.group = st.group;
        c.lockedMods = st.locked_mods;
    }
    c.dpy = dpy;
    c.spare = std::make_unique<SpareKeys>(dpy);
    // Bindings must not outlive us, however the program ends.
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        std::atexit(Close);
    }
    return true;
}

// Reads what the server has sent without waiting for more.
// fresh: also what is still in the socket, which flushes our own requests
// first; otherwise only what has been read already, which costs nothing.
void DrainEvents(Conn& c, bool fresh) {
    while (XEventsQueued(c.dpy, fresh ? QueuedAfterFlush : QueuedAlready) > 0) {
        XEvent ev;
        XNextEvent(c.dpy, &ev);
        if (ev.type == MappingNotify) {
            c.stale = true;
            continue;
        }
        if (ev.type != c.xkbEventBase) continue;
        const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(ev);
        switch (xkb.any.xkb_type) {
            case XkbNewKeyboardNotify:
            case XkbMapNotify:
                c.stale = true;
                break;
            case XkbStateNotify:
                if (xkb.state.changed & XkbModifierLockMask) c.lockedMods = xkb.state.locked_mods;
                if ((xkb.state.changed & XkbGroupStateMask) && static_cast<uint32_t>(xkb.state.group) != c.group) {
                    c.group = static_cast<uint32_t>(xkb.state.group);
                    c.stale = true;
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace

Display* OpenConnection() { return C().dpy; }

Display* Connection(const char** why) {
    Conn& c = C();
    if (!c.tried) {
        c.tried = true;
        Open(c);
    }
    if (why) *why = c.why;
    return c.dpy;
}

bool HasXTest() { return Connection() && C().xtest; }

const KeyLayout* FollowKeymap(bool fresh) {
    Conn& c = C();
    if (!Connection()) return nullptr;
    if (!fresh && c.layout) return c.layout.get();
    DrainEvents(c, fresh);
    if (c.stale || !c.layout) {
        auto read = [&c]() -> std::unique_ptr<KeyLayout> {
            xkb_keymap* km = xkb_x11_keymap_new_from_device(c.ctx, XGetXCBConnection(c.dpy), c.device,
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (!km) return nullptr;
            auto layout = std::make_unique<KeyLayout>(km, c.group, c.spare->StillBound());
            xkb_keymap_unref(km);
            return layout;
        };
        // A keymap that cannot be read now leaves the last good one in use.
        if (auto layout = read()) {
            c.stale = false;
            if (auto rebound = c.spare->Cover(*layout, read)) layout = std::move(rebound);
            c.layout = std::move(layout);
            ++c.generation;
        }
    }
    return c.layout.get();
}

unsigned long KeymapGeneration() { return C().generation; }

uint32_t LockedMods(bool fresh) {
    Conn& c = C();
    if (!Connection()) return 0;
    if (fresh) DrainEvents(c, fresh);
    return c.lockedMods;
}

void Hold() { ++g_holders; }

void LetGo() {
    if (g_holders > 0 && --g_holders == 0) Close();
}

void Close() {
    Conn& c = C();
    c.spare.reset();
    c.layout.reset();
    if (c.ctx) xkb_context_unref(c.ctx);
    if (c.dpy) XCloseDisplay(c.dpy);
    c = Conn{};
}

}  // namespace w16::x11
