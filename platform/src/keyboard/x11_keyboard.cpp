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

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <cstring>
#include <memory>

#include "server_hold.h"
#include "x11_spare_keys.h"

namespace w16::x11 {
namespace {

constexpr const char* kXTestKeyboard = "Virtual core XTEST keyboard";

struct Conn {
    Display* dpy = nullptr;
    // The server's notices of keymaps, groups and locks come on a connection
    // of their own, which also asks for holds: the one the keys go out on is
    // exempt from holds, and a notice must come in order with the hold's.
    Display* gate = nullptr;
    std::unique_ptr<ServerHold> hold;
    uint32_t heldLocks = 0;  // the locks when the hold was given
    std::map<int, std::function<void(const XEvent&)>> listeners;
    int lastListener = 0;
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

XErrorHandler g_previousErrors = nullptr;

// A window of another Tolvan that went between our look and our request is
// no fault of ours; errors on our connections are never fatal.
int ErrorsOnOurs(Display* dpy, XErrorEvent* e) {
    if (dpy == C().dpy || dpy == C().gate) return 0;
    return g_previousErrors ? g_previousErrors(dpy, e) : 0;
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

    major = XkbMajorVersion, minor = XkbMinorVersion;
    Display* gate = XkbOpenDisplay(nullptr, &c.xkbEventBase, &errorBase, &major, &minor, &reason);
    if (!gate) {
        xkb_context_unref(c.ctx);
        c.ctx = nullptr;
        XCloseDisplay(dpy);
        c.why = "The X server named by DISPLAY refused a second connection.";
        return false;
    }
    constexpr unsigned kMapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(gate, XkbUseCoreKbd, kMapEvents, kMapEvents);
    if (c.device != xkb_x11_get_core_keyboard_device_id(xcb))
        XkbSelectEvents(gate, static_cast<unsigned>(c.device), kMapEvents, kMapEvents);
    // Applications see the core keyboard's group and locks: a layout switch
    // there changes which key types what, Caps Lock or Num Lock the level
    // a key comes out at.
    constexpr unsigned kStateDetails = XkbGroupStateMask | XkbModifierLockMask;
    XkbSelectEventDetails(gate, XkbUseCoreKbd, XkbStateNotify, kStateDetails, kStateDetails);
    XkbStateRec st{};
    if (XkbGetState(gate, XkbUseCoreKbd, &st) == Success) {
        c.group = st.group;
        c.lockedMods = st.locked_mods;
    }
    c.dpy = dpy;
    c.gate = gate;
    static bool handler = false;
    if (!handler) {
        handler = true;
        g_previousErrors = XSetErrorHandler(ErrorsOnOurs);
    }
    c.hold = std::make_unique<ServerHold>(gate, dpy);
    c.spare = std::make_unique<SpareKeys>(dpy);
    // Bindings must not outlive us, however the program ends.
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        std::atexit(Close);
    }
    return true;
}

void Handle(Conn& c, XEvent& ev) {
    if (ev.type == MappingNotify) {
        c.stale = true;
        return;
    }
    if (ev.type != c.xkbEventBase) {
        for (auto& [id, listener] : c.listeners) listener(ev);
        return;
    }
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

// Reads what the server has sent without waiting for more.
// fresh: also what is still in the socket; otherwise only what has been
// read already, which costs nothing.
void DrainEvents(Conn& c, bool fresh) {
    while (XEventsQueued(c.gate, fresh ? QueuedAfterReading : QueuedAlready) > 0) {
        XEvent ev;
        XNextEvent(c.gate, &ev);
        if (!c.hold || !c.hold->IsMarker(ev)) Handle(c, ev);
    }
}

// How long a hold may take to be given before we give up on it (a server
// busy with others; the playback offers the key again).
constexpr int kHoldWaitMs = 1000;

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
    // During a hold only we change the locks, and what we lift for a key we
    // put back: the notices of that must not pass for the user's.
    if (c.hold && c.hold->Held()) return c.heldLocks;
    if (fresh) DrainEvents(c, fresh);
    return c.lockedMods;
}

bool HoldServer() {
    Conn& c = C();
    if (!Connection()) return false;
    if (!c.hold->Usable() || c.hold->Held()) return true;
    c.hold->Ask();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldWaitMs);
    for (;;) {
        while (XEventsQueued(c.gate, QueuedAfterReading) > 0) {
            XEvent ev;
            XNextEvent(c.gate, &ev);
            if (!c.hold->IsMarker(ev)) {
                Handle(c, ev);
            } else if (c.hold->Answered()) {
                c.hold->Given();
                c.heldLocks = c.lockedMods;
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{ConnectionNumber(c.gate), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
    c.hold->Release();
    return false;
}

bool ServerHeld() {
    Conn& c = C();
    return c.hold && c.hold->Held();
}

bool HoldStillFresh() {
    Conn& c = C();
    return !c.hold || !c.hold->Usable() || c.hold->Fresh();
}

bool HoldSurelyHeld() {
    Conn& c = C();
    return !c.hold || !c.hold->Usable() || c.hold->SurelyHeld();
}

void LetServerGo() {
    Conn& c = C();
    if (c.hold && c.hold->Held()) c.hold->Release();
}

Display* EventConnection() { return C().gate; }

int ListenForOtherEvents(std::function<void(const XEvent&)> listener) {
    Conn& c = C();
    c.listeners[++c.lastListener] = std::move(listener);
    return c.lastListener;
}

void StopListening(int id) { C().listeners.erase(id); }

void Hold() { ++g_holders; }

void LetGo() {
    if (g_holders > 0 && --g_holders == 0) Close();
}

void Close() {
    Conn& c = C();
    c.spare.reset();
    c.layout.reset();
    c.hold.reset();
    if (c.ctx) xkb_context_unref(c.ctx);
    if (c.gate) XCloseDisplay(c.gate);
    if (c.dpy) XCloseDisplay(c.dpy);
    c = Conn{};
}

}  // namespace w16::x11
