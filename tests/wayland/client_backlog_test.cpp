// How far a compositor's clients are behind, read from the kernel, against
// a stand-in compositor: a listening socket, our connection to it, and an
// application's connection that reads only when told.  The batches of keys
// paced by it, against the same stand-in answering our round trips.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "keyboard/client_backlog.h"
#include "tempdir.h"

namespace {

using w16::ClientBacklog;
using w16::KeyBatches;
using namespace std::chrono_literals;

int Connect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    return fd;
}

// The application: a process of its own (our own process's connections
// are ours, never a client's), which reads what it was sent when told.
class App {
public:
    explicit App(const std::string& path) {
        int cmd[2], ack[2];
        if (pipe(cmd) != 0 || pipe(ack) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(cmd[1]);
            close(ack[0]);
            int fd = Connect(path);
            char c = 'c';
            (void)!write(ack[1], &c, 1);
            while (read(cmd[0], &c, 1) == 1) {
                char buf[65536];
                while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
                }
                (void)!write(ack[1], &c, 1);
            }
            _exit(0);
        }
        close(cmd[0]);
        close(ack[1]);
        cmd_ = cmd[1];
        ack_ = ack[0];
        char c;
        EXPECT_EQ(read(ack_, &c, 1), 1);
    }
    ~App() {
        close(cmd_);
        waitpid(pid_, nullptr, 0);
        close(ack_);
    }
    void ReadAll() {
        char c = 'r';
        ASSERT_EQ(write(cmd_, &c, 1), 1);
        ASSERT_EQ(read(ack_, &c, 1), 1);
    }

private:
    pid_t pid_;
    int cmd_, ack_;
};

struct StandIn {
    tolvantest::TempDir dir;
    std::string path = dir / "wayland-9";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int ours = -1, toUs = -1;  // our connection, and the compositor's end of it
    std::unique_ptr<App> app;
    int toApp = -1;  // the compositor's end of the application's

    explicit StandIn(bool withApp = true) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener, 4), 0);
        ours = Connect(path);
        toUs = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (!withApp) return;
        app = std::make_unique<App>(path);
        toApp = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    ~StandIn() {
        app.reset();
        for (int fd : {listener, ours, toUs, toApp})
            if (fd >= 0) close(fd);
    }
    // What the compositor's end of a connection holds unread at most.
    static size_t Limit(int fd) {
        int size = 0;
        socklen_t len = sizeof size;
        getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len);
        return static_cast<size_t>(size);
    }
    // A little and a lot of bytes: the kernel counts about twice the
    // bytes of a small write, so a quarter of the limit in bytes is half
    // of it as counted.
    static size_t Little(int fd) { return Limit(fd) / 64; }
    static size_t Lot(int fd) { return Limit(fd) / 4; }
    // What the compositor forwards, a write per turn of its loop.
    static void Send(int fd, size_t bytes) {
        char chunk[2048] = {};
        for (size_t done = 0; done < bytes; done += sizeof chunk)
            ASSERT_EQ(write(fd, chunk, sizeof chunk), static_cast<ssize_t>(sizeof chunk))
                << std::strerror(errno) << " after " << done;
    }
};

TEST(ClientBacklog, WaitsForTheApplicationThatTookTheKeysUntilItHasReadThem) {
    StandIn c;
    auto backlog = ClientBacklog::ForConnection(c.ours);
    ASSERT_TRUE(backlog) << "the kernel's socket diagnostics did not answer";
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::CaughtUp) << "nothing sent yet";

    // A little unread is fine; a quarter of the socket's buffer is not.
    StandIn::Send(c.toApp, StandIn::Little(c.toApp));
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::CaughtUp);
    StandIn::Send(c.toApp, StandIn::Lot(c.toApp));
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::Behind);
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::Behind) << "still unread";
    c.app->ReadAll();
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::CaughtUp);

    // What the compositor sends us is ours to read, not a client's backlog.
    StandIn::Send(c.toUs, StandIn::Lot(c.toUs));
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::CaughtUp);
}

TEST(ClientBacklog, AClientThatDoesNotReadAtAllIsNotWaitedForForEver) {
    StandIn c;
    // Behind before we type: not the one that takes our keys.
    StandIn::Send(c.toApp, StandIn::Lot(c.toApp));
    auto backlog = ClientBacklog::ForConnection(c.ours);
    ASSERT_TRUE(backlog);
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::CaughtUp);

    // Behind after taking more, then standing still: waited for a while,
    // then no longer.
    StandIn::Send(c.toApp, StandIn::Little(c.toApp));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::Behind);
    while (backlog->Now() != ClientBacklog::Look::CaughtUp && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(30));
    // Taking keys again, it is waited for again.
    StandIn::Send(c.toApp, StandIn::Little(c.toApp));
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::Behind);
}

TEST(ClientBacklog, NothingToMeasureOnAConnectionWithoutAName) {
    // A compositor that handed its client a socket pair (WAYLAND_SOCKET).
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_FALSE(ClientBacklog::ForConnection(pair[0]));
    close(pair[0]);
    close(pair[1]);
}

TEST(ClientBacklog, NoClientButUsIsNothingSeen) {
    // Applications in a network namespace of their own connect as ours
    // does, but the kernel shows us none of their connections.
    StandIn c(false);
    // A connection of our own besides the keyboard's (the toolkit's).
    int toolkit = Connect(c.path);
    int toToolkit = accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC);
    auto backlog = ClientBacklog::ForConnection(c.ours);
    ASSERT_TRUE(backlog);
    StandIn::Send(toToolkit, StandIn::Lot(toToolkit));
    EXPECT_EQ(backlog->Now(), ClientBacklog::Look::Unseen);
    close(toolkit);
    close(toToolkit);
}

TEST(ClientBacklog, NothingToMeasureFromANetworkNamespaceOfItsOwn) {
    // A sandboxed program sees the compositor's socket but not the
    // kernel's figures for it: it must know it measures nothing, rather
    // than find every client caught up.
    StandIn c;
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char r = 's';
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 || unshare(CLONE_NEWNET) == 0)
            r = ClientBacklog::ForConnection(c.ours) ? 'm' : 'n';
        (void)!write(result[1], &r, 1);
        _exit(0);
    }
    char r = 0;
    ASSERT_EQ(read(result[0], &r, 1), 1);
    waitpid(child, nullptr, 0);
    close(result[0]);
    close(result[1]);
    if (r == 's') GTEST_SKIP() << "no network namespace of its own can be had here (unshare refused)";
    EXPECT_EQ(r, 'n');
}

// Our connection to the stand-in as a Wayland client, whose round trips
// (wl_display.sync, the only requests on it) the stand-in answers when
// told, as a compositor does once it has handled all before them.
struct Keyboard {
    StandIn& c;
    wl_display* dpy;
    explicit Keyboard(StandIn& standIn) : c(standIn), dpy(wl_display_connect_to_fd(c.ours)) {
        c.ours = -1;  // the display's now
    }
    ~Keyboard() { wl_display_disconnect(dpy); }
    // The round trips asked so far, answered.
    int Answer() {
        int asked = 0;
        uint32_t sync[3];
        while (recv(c.toUs, sync, sizeof sync, MSG_DONTWAIT) == sizeof sync) {
            uint32_t events[] = {sync[2], 12u << 16, 1, 1, 12u << 16 | 1, sync[2]};  // done, delete_id
            EXPECT_EQ(write(c.toUs, events, sizeof events), static_cast<ssize_t>(sizeof events));
            ++asked;
        }
        return asked;
    }
    // How long until the batches let a new one start, the stand-in
    // answering meanwhile; `within` at most.
    std::chrono::steady_clock::duration UntilStart(KeyBatches& b, bool modifiersDown,
                                                   std::chrono::steady_clock::duration within = 30s) {
        auto start = std::chrono::steady_clock::now();
        while (!b.MayStart(modifiersDown, 16) && std::chrono::steady_clock::now() - start < within) {
            Answer();
            std::this_thread::sleep_for(1ms);
        }
        return std::chrono::steady_clock::now() - start;
    }
};

TEST(KeyBatches, AFullBatchWaitsUntilTheApplicationThatTookItHasRead) {
    StandIn c;
    Keyboard k(c);
    KeyBatches b(k.dpy, {256, 256, 10ms});
    // Within a batch nothing is asked of the compositor.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(b.MayStart(false, 16)) << "key " << i;
        b.Queued(16);
    }
    EXPECT_EQ(k.Answer(), 0) << "a round trip before the batch was full";
    // The batch is full, and the application has most of it unread.
    StandIn::Send(c.toApp, StandIn::Lot(c.toApp));
    EXPECT_GE(k.UntilStart(b, false, 300ms), 300ms) << "the next batch went while the application was behind";
    c.app->ReadAll();
    EXPECT_LT(k.UntilStart(b, false), 30s) << "the application has read, yet the next batch does not go";
    // That began a new batch: the next key goes at once.
    b.Queued(16);
    EXPECT_TRUE(b.MayStart(false, 16));
}

TEST(KeyBatches, WhereNothingIsSeenEachBatchIsFollowedByThePause) {
    StandIn c(false);  // no application the kernel shows
    Keyboard k(c);
    KeyBatches b(k.dpy, {1024, 64, 100ms});
    b.Queued(1024);
    EXPECT_GE(k.UntilStart(b, false), 100ms);
    // From then on the smaller batches, each with its pause; with a
    // modifier held one goes on to twice its length.
    b.Queued(64);
    EXPECT_TRUE(b.MayStart(true, 16)) << "a batch ended while Shift was held";
    b.Queued(64);
    EXPECT_GE(k.UntilStart(b, true), 100ms);
    b.Queued(64);
    EXPECT_GE(k.UntilStart(b, false), 100ms);
}

}  // namespace
