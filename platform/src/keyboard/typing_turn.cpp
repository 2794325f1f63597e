#include "typing_turn.h"

#include <X11/Xatom.h>

#include "x11_keyboard.h"

namespace w16::x11 {
namespace {

constexpr auto kAskEvery = std::chrono::seconds(1);
constexpr auto kConfirmAfter = std::chrono::milliseconds(50);

// A change of a property of win: an empty append, which only tells the
// windows' watchers.
void Touch(Display* dpy, ::Window win, Atom what) {
    XChangeProperty(dpy, win, what, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XFlush(dpy);
}

}  // namespace

TypingTurn::TypingTurn(Display* keys, Display* events)
    : keys_(keys), events_(events), selection_(XInternAtom(keys, kTypingTurnSelection, False)),
      free_(XInternAtom(keys, "_TOLVAN_TURN_FREE", False)), ask_(XInternAtom(keys, "_TOLVAN_TURN_ASK", False)),
      alive_(XInternAtom(keys, "_TOLVAN_TURN_ALIVE", False)),
      window_(XCreateSimpleWindow(events, DefaultRootWindow(events), -10, -10, 1, 1, 0, 0, 0)) {
    // Questions from those who wait come as changes of our window.
    XSelectInput(events, window_, PropertyChangeMask);
    XSync(events, False);
}

void TypingTurn::Close() {
    if (!window_) return;
    LetGo();
    XDestroyWindow(events_, window_);
    XFlush(events_);
    window_ = 0;
}

bool TypingTurn::MayTry() {
    if (held_ || !window_) return held_;
    if (lookAgain_ || !holder_) return true;
    auto now = Clock::now();
    if (confirm_ && now >= confirmAt_) return true;
    if (Silent(now)) return true;
    // Asked once until it answers: asked again, it would never be silent.
    if (now - heard_ >= kAskEvery && asked_ <= heard_) {
        asked_ = now;
        Touch(events_, holder_, ask_);
    }
    return false;
}

bool TypingTurn::Take(bool check) {
    if (!window_) return false;
    if (held_ && !check) return true;
    ::Window owner = XGetSelectionOwner(keys_, selection_);
    if (held_ && owner == window_) return true;
    // Nobody's, ours, or a holder's that has not answered for too long.
    bool silent = owner != None && owner == holder_ && !lookAgain_ && Silent(Clock::now());
    if (owner != None && owner != window_ && !silent) {
        held_ = false;
        Watch(owner);
        return false;
    }
    if (owner != window_) {
        XSetSelectionOwner(keys_, selection_, window_, CurrentTime);
        // The look and the taking are one step only inside the hold; one
        // that lapsed before they reached the server (we were kept from
        // running) may have let another take the turn in between, and both
        // would type.  The turn is given back and tried for again.
        if (!HoldSurelyHeld()) {
            if (XGetSelectionOwner(keys_, selection_) == window_) {
                XSetSelectionOwner(keys_, selection_, None, CurrentTime);
                Touch(keys_, window_, free_);
            }
            held_ = false;
            lookAgain_ = true;
            return false;
        }
    }
    if (!held_) givenUp_ = holder_ != 0 && freed_ && !silent;
    holder_ = 0;
    held_ = true;
    return true;
}

// Silent: a question was left unanswered for kAnswerWithin.  Counted from
// the question, not from the last answer: on a loaded machine we may come
// to ask late, and a holder that types on must not lose the turn for that
// (both would type at once).
bool TypingTurn::Silent(Clock::time_point now) const { return asked_ > heard_ && now - asked_ >= kAnswerWithin; }

void TypingTurn::Watch(::Window holder) {
    if (holder != holder_) {
        holder_ = holder;
        heard_ = asked_ = Clock::now();
        // Its going (DestroyNotify) and its answers and giving up
        // (PropertyNotify).  A window already gone by then is not told of:
        // one more look, once the watch is surely in place, finds that.
        XSelectInput(events_, holder, StructureNotifyMask | PropertyChangeMask);
        XFlush(events_);
        confirm_ = true;
        confirmAt_ = heard_ + kConfirmAfter;
        freed_ = false;
    } else {
        confirm_ = false;
    }
    lookAgain_ = false;
}

void TypingTurn::LetGo() {
    if (!held_) return;
    held_ = false;
    if (XGetSelectionOwner(keys_, selection_) == window_) XSetSelectionOwner(keys_, selection_, None, CurrentTime);
    // On the same connection, after the turn went: a waiter that hears of
    // it finds the turn free when it looks.
    Touch(keys_, window_, free_);
}

void TypingTurn::Notice(const XEvent& ev) {
    if (ev.type == PropertyNotify && ev.xproperty.window == window_ && ev.xproperty.atom == ask_) {
        Touch(events_, window_, alive_);
        return;
    }
    if (!holder_) return;
    if (ev.type == DestroyNotify && ev.xdestroywindow.window == holder_) {
        lookAgain_ = true;
        freed_ = false;
    } else if (ev.type == PropertyNotify && ev.xproperty.window == holder_) {
        // Questions, ours and other waiters', are no sign of its life.
        if (ev.xproperty.atom == alive_ || ev.xproperty.atom == free_) heard_ = Clock::now();
        if (ev.xproperty.atom == free_) lookAgain_ = freed_ = true;
    }
}

}  // namespace w16::x11
