#include "server_hold.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace w16::x11 {
namespace {

constexpr const char* kMarker = "_TOLVAN_HOLD";

XSyncValue Value(long v) {
    XSyncValue out;
    XSyncIntToValue(&out, static_cast<int>(v));
    return out;
}

}  // namespace

ServerHold::ServerHold(Display* gate, Display* keys) : gate_(gate), keys_(keys) {
    int events = 0, errors = 0, major = 0, minor = 0;
    if (!XSyncQueryExtension(gate, &events, &errors) || !XSyncInitialize(gate, &major, &minor) ||
        !XSyncInitialize(keys, &major, &minor))
        return;
    int n = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(gate, &n);
    for (int i = 0; i < n; ++i)
        if (std::strcmp(counters[i].name, "SERVERTIME") == 0) serverTime_ = counters[i].counter;
    if (counters) XSyncFreeSystemCounterList(counters);
    if (!serverTime_) return;
    // Exempt from grabs, ours included: what the keyboard connection sends
    // during a hold goes through.
    XTestGrabControl(keys, True);
    window_ = XCreateSimpleWindow(gate, DefaultRootWindow(gate), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(gate, window_, PropertyChangeMask);
    marker_ = XInternAtom(gate, kMarker, False);
    counter_ = XSyncCreateCounter(gate, Value(0));
    XSync(gate, False);
}

ServerHold::~ServerHold() {
    if (!counter_) return;
    Release();
    XSyncDestroyCounter(gate_, counter_);
    XDestroyWindow(gate_, window_);
    XFlush(gate_);
}

void ServerHold::Ask() {
    ++asked_;
    XGrabServer(gate_);
    // Its notice comes back once the server is ours, after every notice of
    // what others changed before.
    XChangeProperty(gate_, window_, marker_, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XSyncWaitCondition wait[2];
    std::memset(wait, 0, sizeof wait);
    wait[0].trigger.counter = counter_;
    wait[0].trigger.value_type = XSyncAbsolute;
    wait[0].trigger.wait_value = Value(asked_);
    wait[0].trigger.test_type = XSyncPositiveComparison;
    wait[1].trigger.counter = serverTime_;
    wait[1].trigger.value_type = XSyncRelative;
    wait[1].trigger.wait_value = Value(static_cast<long>(kLapse.count()));
    wait[1].trigger.test_type = XSyncPositiveComparison;
    // No notices of the wait's end.
    for (auto& w : wait) XSyncIntsToValue(&w.event_threshold, 0xFFFFFFFFu, 0x7FFFFFFF);
    XSyncAwait(gate_, wait, 2);
    XUngrabServer(gate_);
    XFlush(gate_);
}

bool ServerHold::IsMarker(const XEvent& ev) {
    if (ev.type != PropertyNotify || ev.xproperty.window != window_ || ev.xproperty.atom != marker_) return false;
    if (++markers_ == asked_) givenAt_ = ev.xproperty.time;
    return true;
}

bool ServerHold::SurelyHeld() {
    if (!counter_) return true;
    if (!held_) return false;
    XSyncValue v;
    if (!XSyncQueryCounter(keys_, serverTime_, &v)) return false;
    // Milliseconds, as the server's timestamps, which wrap at 32 bits.
    auto held = static_cast<Time>(static_cast<uint32_t>(XSyncValueLow32(v)) - static_cast<uint32_t>(givenAt_));
    return held < static_cast<Time>(kLapse.count() * 3 / 4);
}

void ServerHold::Given() {
    held_ = true;
    since_ = std::chrono::steady_clock::now();
}

bool ServerHold::Fresh() const { return held_ && std::chrono::steady_clock::now() - since_ < kLapse / 2; }

void ServerHold::Release() {
    held_ = false;
    if (!counter_) return;
    XSyncSetCounter(keys_, counter_, Value(asked_));
    XFlush(keys_);
}

}  // namespace w16::x11
