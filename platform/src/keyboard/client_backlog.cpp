// The compositor's connections, as the kernel's socket diagnostics list
// them: each accepted connection carries the address of the listening
// socket it came through, and its memory figures say how much of what the
// compositor wrote the client has not read yet.
#include "keyboard/client_backlog.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>

namespace w16 {
namespace {

// A client whose backlog has stood still this long is not reading at all.
constexpr auto kStill = std::chrono::seconds(2);
// Sent on before libwayland's own buffer (4096 bytes) would fill.
constexpr size_t kSendAt = 2048;
// A round trip's request (wl_display.sync) on the wire.
constexpr size_t kSyncBytes = 12;
// How long a key may wait in the call for the compositor's answer before
// the playback is told to come back: the answer takes well under a
// millisecond, and the playback's retry costs ten.
constexpr int kAnswerWaitMs = 5;

int MsSince(std::chrono::steady_clock::time_point t) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

// Path names end at their first zero; an abstract name (leading zero) is
// all its bytes.
std::string Normalized(const char* name, size_t len) {
    std::string s(name, len);
    if (!s.empty() && s[0] != '\0') s.resize(std::strlen(s.c_str()));
    return s;
}

// The sockets this process holds: the toolkit's own connection to the
// compositor is ours as much as the keyboard's is.
std::set<ino_t> OwnSockets() {
    std::set<ino_t> own;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return own;
    while (dirent* e = readdir(d)) {
        struct stat st{};
        if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISSOCK(st.st_mode)) own.insert(st.st_ino);
    }
    closedir(d);
    return own;
}

}  // namespace

std::unique_ptr<ClientBacklog> ClientBacklog::ForConnection(int fd) {
    sockaddr_un peer{};
    socklen_t len = sizeof peer;
    struct stat st{};
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sun_family != AF_UNIX ||
        len <= offsetof(sockaddr_un, sun_path) || fstat(fd, &st) != 0)
        return nullptr;
    std::string name = Normalized(peer.sun_path, len - offsetof(sockaddr_un, sun_path));
    if (name.empty()) return nullptr;
    int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return nullptr;
    // The kernel answers at once; a second means it will not.
    timeval patience{1, 0};
    setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::unique_ptr<ClientBacklog> b(new ClientBacklog(nl, std::move(name), st.st_ino));
    // The clients as they stand before any key of ours: the baseline.  A
    // kernel that does not show the compositor's end of our own connection
    // (made in another network namespace than ours) shows nothing that
    // could be trusted.
    std::map<ino_t, Client> now;
    if (!b->Read(now) || !b->sawOwn_) return nullptr;
    auto t = std::chrono::steady_clock::now();
    for (auto& [ino, c] : now) c.changed = t;
    b->clients_ = std::move(now);
    return b;
}

ClientBacklog::ClientBacklog(int netlink, std::string name, ino_t own)
    : netlink_(netlink), name_(std::move(name)), own_(own) {}

ClientBacklog::~ClientBacklog() { close(netlink_); }

ClientBacklog::Look ClientBacklog::Now() {
    std::map<ino_t, Client> now;
    if (!Read(now) || now.empty()) return Look::Unseen;
    auto t = std::chrono::steady_clock::now();
    bool behind = false;
    for (auto& [ino, c] : now) {
        auto was = clients_.find(ino);
        if (was == clients_.end()) {
            // Connected since the last look: all it holds is new.
            c.changed = t;
            c.waitedFor = c.unread > 0;
        } else {
            bool grew = c.unread > was->second.unread;
            c.changed = c.unread != was->second.unread ? t : was->second.changed;
            c.waitedFor = grew || (was->second.waitedFor && t - c.changed < kStill);
        }
        if (c.waitedFor && c.unread > c.limit / 4) behind = true;
    }
    clients_ = std::move(now);
    return behind ? Look::Behind : Look::CaughtUp;
}

bool ClientBacklog::Read(std::map<ino_t, Client>& now) {
    struct {
        nlmsghdr head;
        unix_diag_req req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.head.nlmsg_seq = ++seq_;
    sawOwn_ = false;
    std::set<ino_t> ours = OwnSockets();
    ours.insert(own_);
    ask.req.sdiag_family = AF_UNIX;
    ask.req.udiag_states = 1u << TCP_ESTABLISHED;
    ask.req.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_MEMINFO;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink_, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return false;
    alignas(nlmsghdr) char buf[32768];
    for (;;) {
        ssize_t n = recv(netlink_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != seq_) continue;
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
                continue;
            auto* m = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
            int len = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
            bool compositors = false;
            ino_t peer = 0;
            const uint32_t* mem = nullptr;
            size_t memCount = 0;
            for (auto* a = reinterpret_cast<rtattr*>(m + 1); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                if (a->rta_type == UNIX_DIAG_NAME)
                    compositors = Normalized(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)) == name_;
                else if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(uint32_t))
                    peer = *static_cast<const uint32_t*>(RTA_DATA(a));
                else if (a->rta_type == UNIX_DIAG_MEMINFO) {
                    mem = static_cast<const uint32_t*>(RTA_DATA(a));
                    memCount = RTA_PAYLOAD(a) / sizeof(uint32_t);
                }
            }
            if (compositors && peer == own_) sawOwn_ = true;
            if (!compositors || ours.count(peer) || !mem || memCount <= SK_MEMINFO_SNDBUF) continue;
            Client c;
            c.unread = mem[SK_MEMINFO_WMEM_ALLOC];
            c.limit = mem[SK_MEMINFO_SNDBUF];
            now[m->udiag_ino] = c;
        }
    }
}

KeyBatches::KeyBatches(wl_display* dpy, Pace pace)
    : dpy_(dpy), pace_(pace), backlog_(ClientBacklog::ForConnection(wl_display_get_fd(dpy))),
      seen_(backlog_ != nullptr) {}

KeyBatches::~KeyBatches() {
    if (answer_) wl_callback_destroy(answer_);
}

bool KeyBatches::MayStart(bool modifiersDown, size_t bytes) {
    size_t batch = seen_ ? pace_.batchBytes : pace_.unseenBatchBytes;
    if (sinceBatch_ >= batch && (!modifiersDown || sinceBatch_ >= 2 * batch) && !Taken()) return false;
    return Room(bytes);
}

bool KeyBatches::Room(size_t bytes) { return unsent_ + bytes <= kSendAt || Send(); }

void KeyBatches::Queued(size_t bytes) {
    unsent_ += bytes;
    sinceBatch_ += bytes;
}

bool KeyBatches::Send() {
    if (wl_display_flush(dpy_) < 0) return false;
    unsent_ = 0;
    return true;
}

// Whether the batch just ended is out and taken: confirmed by the
// compositor, and read far enough by the application that took it.
bool KeyBatches::Taken() {
    if (!confirmed_ && !answer_) {
        static const wl_callback_listener answered = {OnAnswer};
        answer_ = wl_display_sync(dpy_);
        wl_callback_add_listener(answer_, &answered, this);
        unsent_ += kSyncBytes;
    }
    if (!confirmed_ && !AwaitAnswer()) return false;
    ClientBacklog::Look look = backlog_ ? backlog_->Now() : ClientBacklog::Look::Unseen;
    seen_ = look != ClientBacklog::Look::Unseen;
    if (look == ClientBacklog::Look::Behind) return false;
    if (!seen_ && std::chrono::steady_clock::now() - answeredAt_ < pace_.unseenPause) return false;
    confirmed_ = false;
    sinceBatch_ = 0;
    return true;
}

void KeyBatches::OnAnswer(void* data, wl_callback* cb, uint32_t) {
    auto* self = static_cast<KeyBatches*>(data);
    wl_callback_destroy(cb);
    self->answer_ = nullptr;
    self->confirmed_ = true;
    self->answeredAt_ = std::chrono::steady_clock::now();
}

// Sends what is queued and reads the compositor's events until the answer
// is in, for a few milliseconds at most.
bool KeyBatches::AwaitAnswer() {
    auto start = std::chrono::steady_clock::now();
    while (!confirmed_) {
        if (wl_display_get_error(dpy_) != 0 || !Send()) return false;
        while (wl_display_prepare_read(dpy_) != 0)
            if (wl_display_dispatch_pending(dpy_) < 0) return false;
        if (confirmed_) {
            wl_display_cancel_read(dpy_);
            break;
        }
        int left = kAnswerWaitMs - MsSince(start);
        pollfd p{wl_display_get_fd(dpy_), POLLIN, 0};
        if (left > 0 && poll(&p, 1, left) > 0) {
            if (wl_display_read_events(dpy_) < 0) return false;
        } else {
            wl_display_cancel_read(dpy_);
            if (left <= 0) break;
        }
        if (wl_display_dispatch_pending(dpy_) < 0) return false;
    }
    return confirmed_;
}

}  // namespace w16
