// The XTEST output's requests, held back until they may be written: only
// whole characters go out, so that a Tolvan killed or stopped between two
// writes leaves no key of a character down.  The watcher process hears of
// every press before the server can, and of a release once the server has
// carried it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "key_release_watch.h"

typedef struct _XDisplay Display;

namespace w16::x11 {

class XTestRequests {
public:
    struct Op {
        bool lock;     // a change of the locks, else a key
        unsigned key;  // keycode; for a lock, the locks it changes
        bool down;     // press; for a lock, whether they are locked
    };

    explicit XTestRequests(Display* dpy) : dpy_(dpy), watch_(dpy) {}

    void Key(unsigned keycode, bool down) { pending_.push_back(Op{false, keycode, down}); }
    void Lock(uint32_t mods, bool locked) { pending_.push_back(Op{true, mods, locked}); }
    size_t size() const { return pending_.size(); }
    bool empty() const { return pending_.empty(); }
    // Whether keycode went down in what was written and not up yet.
    bool IsDown(unsigned keycode) const { return downOnServer_.count(keycode) != 0; }
    // Drops what was queued from n on (a press made again for a new keymap).
    void Truncate(size_t n) { pending_.resize(n); }
    // The last queued press of keycode, to give it another key; nullptr
    // when there is none after its last release.
    Op* LastPress(unsigned keycode);

    // Writes the first n in one write to the server; n counts the bytes'
    // worth too (Bytes).
    void Write(size_t n);
    static size_t Bytes(size_t n) { return n * kOpBytes; }
    // Queues the release of every key that would be left down, writes it
    // all and waits until the server has it; the watcher then ends.
    void ReleaseAll();
    // Tells the watcher of the releases the server has carried out; sure
    // costs a round trip and leaves none untold.
    void ConfirmReleases(bool sure);

    // Xlib never sends part of a write below its buffer (at least 2048
    // bytes) by itself; ours stay well below.  A fake key event is 36
    // bytes, a lock change less.
    static constexpr size_t kOpBytes = 36;
    static constexpr size_t kWriteBytes = 1536;

private:
    Display* dpy_;
    KeyReleaseWatch watch_;
    std::vector<Op> pending_;
    std::set<unsigned> downOnServer_;               // pressed in what was written, not released
    std::map<unsigned, unsigned long> releasedAt_;  // released, not confirmed: request number
};

}  // namespace w16::x11
