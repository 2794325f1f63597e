// The log output: every delivered event becomes one line, "down XX" or
// "up XX" with the virtual-key code in two lower-case hex digits.  Each line
// is flushed as it is written, so a reader following the file (a test, a
// user diagnosing a reader) sees every key at once and a crash loses none.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "internal/keyout.h"
#include "internal/private_file.h"

namespace w16 {
namespace {

class LogOutput final : public KeyOutput {
public:
    explicit LogOutput(int fd) : fd_(fd) {}
    ~LogOutput() override { close(fd_); }
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    bool Deliver(const EVENTMSG& ev) override {
        char line[32];
        int n;
        unsigned vk = ev.paramL & 0xFFu;
        switch (ev.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            n = std::snprintf(line, sizeof line, "down %02x\n", vk);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            n = std::snprintf(line, sizeof line, "up %02x\n", vk);
            break;
        default:
            // Not a key event; logged anyway so nothing goes by unseen.
            n = std::snprintf(line, sizeof line, "message %04x %02x\n", static_cast<unsigned>(ev.message), vk);
            break;
        }
        // One write per line: with O_APPEND a line never interleaves with
        // another writer's, and there is no buffer to flush.
        const char* p = line;
        while (n > 0) {
            ssize_t w = write(fd_, p, static_cast<size_t>(n));
            if (w < 0) {
                if (errno == EINTR) continue;
                // A full disk or a vanished file: offer the event again later
                // rather than pretend it was written.
                return false;
            }
            p += w;
            n -= static_cast<int>(w);
        }
        return true;
    }
    const char* Name() const override { return "log"; }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<KeyOutput> MakeLogOutput(const std::string& path, std::string* why) {
    // What was typed may be a password or a card number: the log is the
    // user's alone.
    std::string reason;
    int fd = OpenPrivateAppend(path, &reason);
    if (fd < 0) {
        if (why) *why = reason;
        return nullptr;
    }
    return std::make_unique<LogOutput>(fd);
}

}  // namespace w16
