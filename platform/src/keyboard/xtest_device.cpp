// The XTEST keyboard's own key state.  The core keyboard's key vector
// (XQueryKeymap) merges every keyboard: a key the user holds on the real
// one is no key of ours to release.
#include "xtest_device.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace w16::x11 {
namespace {

constexpr const char* kXTestKeyboard = "Virtual core XTEST keyboard";

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<unsigned> XTestKeysDown(Display* dpy, bool* found) {
    std::vector<unsigned> down;
    if (found) *found = false;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return down;
    int n = 0;
    XDeviceInfo* devices = XListInputDevices(dpy, &n);
    XID id = 0;
    bool have = false;
    for (int i = 0; i < n && !have; ++i) {
        if (devices[i].name && std::strcmp(devices[i].name, kXTestKeyboard) == 0) {
            id = devices[i].id;
            have = true;
        }
    }
    if (devices) XFreeDeviceList(devices);
    if (!have) return down;
    // A device that goes away between the list and the open raises an
    // error, which only means there is nothing to read.
    XSync(dpy, False);
    auto previous = XSetErrorHandler(IgnoreErrors);
    XDevice* dev = XOpenDevice(dpy, id);
    XDeviceState* state = dev ? XQueryDeviceState(dpy, dev) : nullptr;
    if (state) {
        if (found) *found = true;
        auto* cls = state->data;
        for (int c = 0; c < state->num_classes; ++c) {
            if (cls->c_class == KeyClass) {
                auto* keys = reinterpret_cast<XKeyState*>(cls);
                for (int kc = 8; kc < 256; ++kc)
                    if (keys->keys[kc / 8] & (1 << (kc % 8))) down.push_back(static_cast<unsigned>(kc));
            }
            cls = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(cls) + cls->length);
        }
        XFreeDeviceState(state);
    }
    if (dev) XCloseDevice(dpy, dev);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return down;
}

std::vector<unsigned> ReleaseXTestKeys(Display* dpy, const std::function<bool(unsigned)>& which) {
    std::vector<unsigned> released;
    for (unsigned kc : XTestKeysDown(dpy)) {
        if (!which(kc)) continue;
        XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
        released.push_back(kc);
    }
    XSync(dpy, False);
    return released;
}

}  // namespace w16::x11
