#include "xtest_requests.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace w16::x11 {
namespace {

// Xlib slips in a round trip of its own (and with it a write) after some
// 65000 requests without a reply; ours comes first, between characters.
constexpr unsigned long kRequestsBeforeSync = 60000;

}  // namespace

XTestRequests::Op* XTestRequests::LastPress(unsigned keycode) {
    for (auto op = pending_.rbegin(); op != pending_.rend(); ++op) {
        if (op->lock || op->key != keycode) continue;
        return op->down ? &*op : nullptr;
    }
    return nullptr;
}

void XTestRequests::Write(size_t n) {
    if (n == 0) return;
    XFlush(dpy_);
    if (XNextRequest(dpy_) - XLastKnownRequestProcessed(dpy_) > kRequestsBeforeSync) XSync(dpy_, False);
    for (size_t i = 0; i < n; ++i)
        if (!pending_[i].lock && pending_[i].down) watch_.Pressing(pending_[i].key);
    watch_.Send();
    for (size_t i = 0; i < n; ++i) {
        const Op& op = pending_[i];
        if (op.lock) {
            XkbLockModifiers(dpy_, XkbUseCoreKbd, op.key, op.down ? op.key : 0);
            continue;
        }
        if (op.down) {
            downOnServer_.insert(op.key);
            releasedAt_.erase(op.key);
        } else {
            downOnServer_.erase(op.key);
            releasedAt_[op.key] = XNextRequest(dpy_);
        }
        XTestFakeKeyEvent(dpy_, op.key, op.down, CurrentTime);
    }
    XFlush(dpy_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    ConfirmReleases(false);
}

void XTestRequests::ReleaseAll() {
    std::set<unsigned> down = downOnServer_;
    for (const Op& op : pending_) {
        if (op.lock) continue;
        if (op.down) {
            down.insert(op.key);
        } else {
            down.erase(op.key);
        }
    }
    for (unsigned kc : down) Key(kc, false);
    Write(pending_.size());
    XSync(dpy_, False);
    watch_.Ended();
}

// Those the watcher is not told of stay on its list, which matters only
// should we die with another program holding the same key.
void XTestRequests::ConfirmReleases(bool sure) {
    if (releasedAt_.empty()) return;
    if (sure) XSync(dpy_, False);
    unsigned long done = XLastKnownRequestProcessed(dpy_);
    for (auto it = releasedAt_.begin(); it != releasedAt_.end();) {
        if (static_cast<long>(done - it->second) >= 0) {
            watch_.Released(it->first);
            it = releasedAt_.erase(it);
        } else {
            ++it;
        }
    }
    watch_.Send();
}

}  // namespace w16::x11
