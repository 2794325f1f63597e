// Holding the X server for a character without ever freezing the desktop.
//
// A character must go out on the keymap it was looked up in: a layout
// switch by another client between the look-up and the keys would type the
// rest as other characters.  Holding the server (a grab) from the look-up
// to the last key keeps others out, but the look-up is a round trip, and a
// Tolvan stopped in it (Ctrl+Z, a debugger, swapping) would freeze every X
// client for as long as it stays stopped.
//
// So the hold is asked for on a connection of its own, in one write that
// also lets it go: grab, a marker we wait for, a wait on a counter of ours,
// ungrab.  The server ends the wait when the keyboard connection sets the
// counter after the keys, or by itself after a short time.  The keyboard
// connection is exempt from grabs, so its look-ups and keys go through
// while the hold keeps everybody else out.  A Tolvan that stops at any
// moment holds the server for that short time at the most.
#pragma once

#include <chrono>

#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

namespace w16::x11 {

class ServerHold {
public:
    // How long the server waits for us before it lets itself go.
    static constexpr std::chrono::milliseconds kLapse{50};

    // gate: the connection that asks (its events are the caller's to read);
    // keys: the one that types, made exempt from grabs.  Usable() false
    // when the server lacks what it needs (SYNC).
    ServerHold(Display* gate, Display* keys);
    ~ServerHold();
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

    bool Usable() const { return counter_ != 0; }
    // Writes the request for a hold; it is ours once IsMarker sees the
    // marker come back on the gate connection.
    void Ask();
    // Whether ev is a marker; true once the marker of the last Ask has
    // come (one of an Ask given up on may come late, first).
    bool IsMarker(const XEvent& ev);
    bool Answered() const { return markers_ == asked_; }
    // The marker came: from now the hold lasts until Release or the lapse.
    void Given();
    bool Held() const { return held_; }
    // Whether the hold surely has not lapsed yet, with room for a write.
    bool Fresh() const;
    // Whether what the keyboard connection has sent so far reached the
    // server before the hold could lapse, by the server's own clock (a
    // round trip): a loaded machine may have kept us from seeing the
    // marker for most of the hold.
    bool SurelyHeld();
    // Lets the server go after what the keyboard connection queued; flushes.
    void Release();

private:
    Display* gate_;
    Display* keys_;
    XSyncCounter counter_ = 0;
    XSyncCounter serverTime_ = 0;
    Time givenAt_ = 0;  // the server's time when the last hold began
    ::Window window_ = 0;
    Atom marker_ = 0;
    long asked_ = 0;    // holds asked for; the counter reaches it at release
    long markers_ = 0;  // their markers come back in order
    bool held_ = false;
    std::chrono::steady_clock::time_point since_;
};

}  // namespace w16::x11
