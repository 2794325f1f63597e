// Whose turn it is to type on an X display.  Several Tolvans on one
// display (each with a reader of its own) type into the same focused
// window; keys of two scans mixed would make both wrong, so a scan is
// typed whole before another's starts.  The turn is a selection: the
// server drops it with the connection of a Tolvan that dies, so a killed
// one never blocks the others.
#pragma once

#include <X11/Xlib.h>

namespace w16::x11 {

inline constexpr const char* kTypingTurnSelection = "_TOLVAN_TYPING";

class TypingTurn {
public:
    explicit TypingTurn(Display* dpy);
    // Leaves the display alone: the connection may be closed by then, and
    // the turn and its window go with it.  Close gives them back before.
    ~TypingTurn() = default;
    TypingTurn(const TypingTurn&) = delete;
    TypingTurn& operator=(const TypingTurn&) = delete;

    // true when the turn is ours, taken now if nobody had it.
    bool Take();
    void LetGo();
    void Close();
    bool Held() const { return held_; }

private:
    Display* dpy_;
    Atom selection_;
    ::Window window_;  // 0 once closed
    bool held_ = false;
};

// Whether a Tolvan other than the caller holds the turn on the display.
bool OtherIsTyping(Display* dpy);

}  // namespace w16::x11
