// How far the compositor's clients are behind in reading what it sends them.
//
// Typed keys go from us to the compositor and from there to the focused
// application's socket.  A compositor that cannot write to that socket any
// more (the kernel's send buffer full, then its own small buffer) cuts the
// application off: at full speed a slow reader (a GTK window) loses its
// connection within a thousand characters.  No protocol message says how
// far the application has read, but the kernel does: for each of the
// compositor's connections it tells how many bytes sit unread on it and how
// many it may hold (sock_diag, as `ss -x` shows them, for any user).
//
// Flow control for an output built on this:
//  - never more than one batch of events unconfirmed by the compositor (a
//    round trip: its answer comes after it has handled, and forwarded, all
//    before it), and
//  - after each confirmed batch, no further event while a client that took
//    the batch holds more unread than a quarter of its socket's buffer
//    (Now() is Behind: try again shortly; the client is reading).
//  - where nothing can be seen (Now() is Unseen), a pause after each batch.
// KeyBatches below is that flow, for an output that writes its keys on a
// Wayland connection of its own.
// An output that goes through another service to the same compositor (a
// D-Bus remote-desktop session) confirms a batch by the service's answer
// to its last call, and measures the compositor's clients all the same,
// through a Wayland connection of its own to the compositor's socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "w16/types.h"

struct wl_callback;
struct wl_display;

namespace w16 {

class W16API ClientBacklog {
public:
    // For the compositor whose listening socket `fd` (ours, kept open
    // while this is used, and accepted by the compositor) is connected
    // to; nullptr when the kernel tells nothing about it (no sock_diag, a
    // connection handed over without a name, or made in another network
    // namespace).
    static std::unique_ptr<ClientBacklog> ForConnection(int fd);

    // Whether every client that took events since the last look has read
    // enough of them: none holds more unread than a quarter of its socket's
    // buffer.  A client whose backlog neither shrinks nor grows for a while
    // is not reading at all (stopped, or not the receiver): it is not
    // waited for until it takes events again.  Unseen: the kernel could
    // not be asked, or shows no client of the compositor but us (they live
    // in another network namespace): nothing is known.
    enum class Look { CaughtUp, Behind, Unseen };
    Look Now();

    ~ClientBacklog();
    ClientBacklog(const ClientBacklog&) = delete;
    ClientBacklog& operator=(const ClientBacklog&) = delete;

private:
    ClientBacklog(int netlink, std::string name, ino_t own);

    struct Client {
        unsigned unread = 0;  // bytes the client has not read (as the kernel counts them)
        unsigned limit = 0;   // what its socket holds
        bool waitedFor = false;
        std::chrono::steady_clock::time_point changed;
    };
    // The compositor's connections now, by inode; false when the kernel
    // did not answer.
    bool Read(std::map<ino_t, Client>& now);

    int netlink_;
    std::string name_;  // the listening socket's address, as the kernel gives it
    ino_t own_;         // our end; the compositor's ends of all of ours are left out
    std::map<ino_t, Client> clients_;
    unsigned seq_ = 0;
    bool sawOwn_ = false;  // the last Read listed the compositor's end of ours
};

// The keys an output queues on its Wayland connection, sent in batches
// under the flow control above.  A batch ends only where the output says
// a new one may start (no character key down); the requests stay below
// what libwayland's own buffer (4096 bytes) holds, since a full buffer goes
// out by itself, wherever it stands, and could cut a key press off from
// its release (or, the socket full, end the connection).
class W16API KeyBatches {
public:
    struct Pace {
        size_t batchBytes;        // what one batch holds, in requests on the wire
        size_t unseenBatchBytes;  // the same where nothing can be seen
        std::chrono::milliseconds unseenPause;  // and the pause after each of those
    };
    // Measures the compositor that dpy is connected to (ClientBacklog).
    KeyBatches(wl_display* dpy, Pace pace);
    ~KeyBatches();  // before the connection is closed
    KeyBatches(const KeyBatches&) = delete;
    KeyBatches& operator=(const KeyBatches&) = delete;

    // Before requests of `bytes` that may start a batch (no key but
    // modifiers down; modifiersDown: one is): whether they may be queued
    // now.  A full batch must first be confirmed and read far enough; one
    // ends with a modifier held only once it is twice as long.  False: not
    // yet, offer them again shortly; or the connection failed
    // (wl_display_get_error).
    bool MayStart(bool modifiersDown, size_t bytes);
    // Before requests of `bytes` within a batch: whether the buffer has
    // room for them (what is queued goes out first when it has not).
    bool Room(size_t bytes);
    // After queuing requests of `bytes`.
    void Queued(size_t bytes);
    // Sends what is queued; false while the compositor's socket takes no
    // more (the rest stays queued) or when the connection failed.
    bool Send();

private:
    bool Taken();
    bool AwaitAnswer();
    static void OnAnswer(void* data, wl_callback* cb, uint32_t);

    wl_display* dpy_;
    Pace pace_;
    std::unique_ptr<ClientBacklog> backlog_;
    bool seen_;                // the last look saw how far the clients have read
    size_t unsent_ = 0;        // queued, not yet written to the socket
    size_t sinceBatch_ = 0;    // queued since the last batch was taken
    wl_callback* answer_ = nullptr;  // the round trip that confirms the batch
    bool confirmed_ = false;
    std::chrono::steady_clock::time_point answeredAt_;
};

}  // namespace w16
