// Whose turn it is to type on an X display.  Several Tolvans on one
// display (each with a reader of its own) type into the same focused
// window; keys of two scans mixed would make both wrong, so a scan is
// typed whole before another's starts.
//
// The turn is a selection, looked at and taken only during a hold of the
// server (all Tolvans take it so), which makes the two one step.  The
// server drops it with the connection of a Tolvan that dies, so a killed
// one never blocks the others.  A waiting Tolvan sends nothing: it watches
// the holder's window and looks again when the holder gives the turn up or
// goes.  A holder that stops answering (stopped, hung) is asked once a
// second whether it lives, on its own window; one that has left that
// question unanswered for two seconds loses the turn.
#pragma once

#include <chrono>

#include <X11/Xlib.h>

namespace w16::x11 {

inline constexpr const char* kTypingTurnSelection = "_TOLVAN_TYPING";

class TypingTurn {
public:
    // keys: the connection that types (exempt from holds); events: the one
    // whose events reach Notice.
    TypingTurn(Display* keys, Display* events);
    // Leaves the display alone: the connection may be closed by then, and
    // the turn and its window go with it.  Close gives them back before.
    ~TypingTurn() = default;
    TypingTurn(const TypingTurn&) = delete;
    TypingTurn& operator=(const TypingTurn&) = delete;

    // Whether it is worth asking for a hold to take the turn: false while
    // another holder answers and has not given the turn up.  Costs nothing.
    bool MayTry();
    // During a hold: true when the turn is ours, taken now if nobody had it
    // or its holder stopped answering.  check: also make sure a turn we
    // held was not taken from us meanwhile (a round trip).
    bool Take(bool check);
    void LetGo();
    void Close();
    bool Held() const { return held_; }
    // Whether the turn last taken was given up by its holder as it should
    // be, with its keys up; false after a holder that went or fell silent,
    // or one we never saw.
    bool GivenUp() const { return givenUp_; }
    // An event that is no keymap notice, on the events connection.
    void Notice(const XEvent& ev);

    // How long a holder may leave a question unanswered.
    static constexpr std::chrono::seconds kAnswerWithin{2};

private:
    using Clock = std::chrono::steady_clock;
    void Watch(::Window holder);
    bool Silent(Clock::time_point now) const;

    Display* keys_;
    Display* events_;
    Atom selection_, free_, ask_, alive_;
    ::Window window_;  // ours, on the events connection; 0 once closed
    bool held_ = false;
    ::Window holder_ = 0;      // another's, being waited for
    bool lookAgain_ = true;    // the holder gave up the turn or went
    bool freed_ = false;       // it gave the turn up
    bool givenUp_ = false;
    Clock::time_point heard_;  // the holder's last sign of life
    Clock::time_point asked_;  // when we last asked it
    bool confirm_ = false;     // one more look at a holder newly watched
    Clock::time_point confirmAt_;
};

}  // namespace w16::x11
