// How far a compositor's clients are behind, read from the kernel, against
// a stand-in compositor: a listening socket, our connection to it, and an
// application's connection that reads only when told.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "keyboard/client_backlog.h"
#include "tempdir.h"

namespace {

using w16::ClientBacklog;

int Connect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    return fd;
}

struct StandIn {
    tolvantest::TempDir dir;
    std::string path = dir / "wayland-9";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int ours = -1, toUs = -1;   // our connection, and the compositor's end of it
    int app = -1, toApp = -1;   // the application's, and the compositor's end

    StandIn() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener, 4), 0);
        ours = Connect(path);
        toUs = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        app = Connect(path);
        toApp = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    ~StandIn() {
        for (int fd : {listener, ours, toUs, app, toApp}) close(fd);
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
            ASSERT_EQ(write(fd, chunk, sizeof chunk), static_cast<ssize_t>(sizeof chunk)) << std::strerror(errno) << " after " << done;
    }
    static void ReadAll(int fd) {
        char buf[65536];
        while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
};

TEST(ClientBacklog, WaitsForTheApplicationThatTookTheKeysUntilItHasReadThem) {
    StandIn c;
    auto backlog = ClientBacklog::ForConnection(c.ours);
    ASSERT_TRUE(backlog) << "the kernel's socket diagnostics did not answer";
    EXPECT_TRUE(backlog->CaughtUp()) << "nothing sent yet";

    // A little unread is fine; a quarter of the socket's buffer is not.
    StandIn::Send(c.toApp, StandIn::Little(c.toApp));
    EXPECT_TRUE(backlog->CaughtUp());
    StandIn::Send(c.toApp, StandIn::Lot(c.toApp));
    EXPECT_FALSE(backlog->CaughtUp());
    EXPECT_FALSE(backlog->CaughtUp()) << "still unread";
    StandIn::ReadAll(c.app);
    EXPECT_TRUE(backlog->CaughtUp());

    // What the compositor sends us is ours to read, not a client's backlog.
    StandIn::Send(c.toUs, StandIn::Lot(c.toUs));
    EXPECT_TRUE(backlog->CaughtUp());
}

TEST(ClientBacklog, AClientThatDoesNotReadAtAllIsNotWaitedForForEver) {
    StandIn c;
    // Behind before we type: not the one that takes our keys.
    StandIn::Send(c.toApp, StandIn::Lot(c.toApp));
    auto backlog = ClientBacklog::ForConnection(c.ours);
    ASSERT_TRUE(backlog);
    EXPECT_TRUE(backlog->CaughtUp());

    // Behind after taking more, then standing still: waited for a while,
    // then no longer.
    StandIn::Send(c.toApp, StandIn::Little(c.toApp));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(backlog->CaughtUp());
    while (!backlog->CaughtUp() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(30));
    // Taking keys again, it is waited for again.
    StandIn::Send(c.toApp, StandIn::Little(c.toApp));
    EXPECT_FALSE(backlog->CaughtUp());
}

TEST(ClientBacklog, NothingToMeasureOnAConnectionWithoutAName) {
    // A compositor that handed its client a socket pair (WAYLAND_SOCKET).
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_FALSE(ClientBacklog::ForConnection(pair[0]));
    close(pair[0]);
    close(pair[1]);
    // And a path with no compositor behind it.
    tolvantest::TempDir dir;
    EXPECT_FALSE(ClientBacklog::ForSocketPath(dir / "wayland-none"));
}

TEST(ClientBacklog, ACompositorKnownByItsPathIsMeasuredTheSame) {
    StandIn c;
    auto backlog = ClientBacklog::ForSocketPath(c.path);
    ASSERT_TRUE(backlog);
    // The look at the address was a connection of its own, accepted and
    // gone; the application's stays.
    int look = accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    close(look);
    StandIn::Send(c.toApp, StandIn::Lot(c.toApp));
    EXPECT_FALSE(backlog->CaughtUp());
    StandIn::ReadAll(c.app);
    EXPECT_TRUE(backlog->CaughtUp());
}

}  // namespace
