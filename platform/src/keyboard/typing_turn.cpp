#include "typing_turn.h"

namespace w16::x11 {

TypingTurn::TypingTurn(Display* dpy)
    : dpy_(dpy), selection_(XInternAtom(dpy, kTypingTurnSelection, False)),
      window_(XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0)) {}

void TypingTurn::Close() {
    if (!window_) return;
    LetGo();
    XDestroyWindow(dpy_, window_);
    XFlush(dpy_);
    window_ = 0;
}

bool TypingTurn::Take() {
    if (held_) return true;
    if (!window_) return false;
    // Looked at and taken with the server held: two Tolvans that both saw
    // it free would each think the turn theirs.
    XGrabServer(dpy_);
    ::Window owner = XGetSelectionOwner(dpy_, selection_);
    if (owner == None) XSetSelectionOwner(dpy_, selection_, window_, CurrentTime);
    XUngrabServer(dpy_);
    XFlush(dpy_);
    held_ = owner == None || owner == window_;
    return held_;
}

void TypingTurn::LetGo() {
    if (!held_) return;
    held_ = false;
    if (XGetSelectionOwner(dpy_, selection_) == window_) XSetSelectionOwner(dpy_, selection_, None, CurrentTime);
    XFlush(dpy_);
}

bool OtherIsTyping(Display* dpy) {
    return XGetSelectionOwner(dpy, XInternAtom(dpy, kTypingTurnSelection, False)) != None;
}

}  // namespace w16::x11
