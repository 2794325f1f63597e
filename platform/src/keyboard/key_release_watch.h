// What releases our XTEST keys if we die with some down: a small process of
// ours (tolvan-key-release) with its own X connection, told which keys may
// be down, that outlives us.
#pragma once

#include <sys/types.h>

#include <bitset>
#include <chrono>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace w16::x11 {

class KeyReleaseWatch {
public:
    // Starts the watcher for the keys sent on dpy.  Without it (the program
    // is not beside the library, the system refuses a process) typing goes
    // on; what is down when we are killed then stays down, which stderr says.
    explicit KeyReleaseWatch(Display* dpy);
    // Without Ended() first, the watcher takes our going for a death: once
    // our X connection has gone too, it releases what it was told may be
    // down and the XTEST keyboard still has down.
    ~KeyReleaseWatch();
    KeyReleaseWatch(const KeyReleaseWatch&) = delete;
    KeyReleaseWatch& operator=(const KeyReleaseWatch&) = delete;

    // Before the press of keycode can reach the server.
    void Pressing(unsigned keycode) { Note('D', keycode); }
    // Once the server has carried out the release of keycode (a release
    // only written is lost if we die before the server reads it).
    void Released(unsigned keycode) { Note('U', keycode); }
    // Passes on what was noted.
    void Send();
    // Nothing of ours is down any more: the watcher ends without a word.
    void Ended();


private:
    void Note(char what, unsigned keycode);
    void Stop(bool ended);
    bool Start();
    bool Replace();
    bool Died();

    Display* dpy_;
    unsigned long window_ = 0;
    int fd_ = -1;
    pid_t pid_ = -1;
    std::string queued_;
    std::bitset<256> down_;  // noted as pressed and not yet as released
    std::vector<std::chrono::steady_clock::time_point> started_;
};

// The watcher's executable, beside the platform library (in the build tree
// and where it is installed alike).
std::string KeyReleaseProgram();

}  // namespace w16::x11
