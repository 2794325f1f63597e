// The key output that journal playback types into, chosen from the system
// profile:
//
//   [keyboard]
//   Output=auto | xtest | wayland | uinput | log
//                                 (auto: wayland where the compositor offers a
//                                 virtual keyboard, else uinput, under Wayland;
//                                 xtest with an X display; else uinput)
//   Log=path                      (with Output=log)
//   Pace=ms                       (between delivered events, default 0)
//
// When a typing output (wayland, uinput) cannot be had, the user is told at
// the start what is missing, and the keys wait until it can be had: it is
// tried again every few seconds, so a module loaded or a rule installed
// meanwhile is taken up.  When another output cannot be had, the user is
// told so in a message box and the keys go to the log file $XDG_CACHE_HOME/tolvan/keys.log
// (~/.cache/tolvan/keys.log; without a home, a private runtime directory)
// instead, where they can at least be seen.
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "internal/display.h"
#include "internal/keyout.h"
#include "internal/private_file.h"
#include "internal/sysprofile.h"
#include "keyboard/wayland_keymap.h"
#include "keyboard/wayland_output.h"
#include "w16/kernel.h"
#include "w16/user.h"

namespace w16 {
namespace {

constexpr const char* kCaption = "Keyboard Output";
constexpr int kMaxPaceMs = 60000;
// How often an output that could not be had is tried again.
constexpr auto kRetryEvery = std::chrono::seconds(5);

std::unique_ptr<KeyOutput>& Current() {
    static std::unique_ptr<KeyOutput> out;
    return out;
}

std::optional<int>& Pace() {
    static std::optional<int> pace;
    return pace;
}

// The last resort when not even the fallback log can be written: the keys
// are lost, which the user has been told.  Offering them again forever would
// only stall every later burst as well.
class DiscardOutput final : public KeyOutput {
public:
    bool Deliver(const EVENTMSG&) override { return true; }
    const char* Name() const override { return "discard"; }
};

bool MakeDirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Empty, with *why, when there is no private place for it.  Without
// create nothing is made: the path is only named.
std::string FallbackLogPath(std::string* why, bool create = true) {
    std::string dir;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        dir = std::string(cache) + "/tolvan";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.cache/tolvan";
    } else {
        // No home: a shared directory such as /tmp is anybody's to prepare.
        dir = PrivateRuntimeDirectory(why, create);
        return dir.empty() ? dir : dir + "/keys.log";
    }
    // Held to the log file's rules: a link planted there, or a directory
    // others may enter, would hand them the keys despite the file's 0600.
    if (create) {
        MakeDirs(dir.substr(0, dir.rfind('/')));
        if (!PrivateDirectory(dir, why)) {
            *why = "the directory " + dir + " " + *why;
            return {};
        }
    }
    return dir + "/keys.log";
}

// What the user is to be told once the output is in place.
std::string g_complaint;
// The file keys go to instead of the output asked for; empty when none.
std::string g_fallbackPath;

std::unique_ptr<KeyOutput> Fallback(const std::string& why) {
    std::string reason;
    std::string path = FallbackLogPath(&reason);
    std::unique_ptr<KeyOutput> out;
    if (!path.empty()) {
        out = MakeLogOutput(path, &reason);
        if (!reason.empty()) reason = path + " " + reason;
    }
    g_complaint = why + "\n\nKeystrokes are not typed; they are written to " + path + " instead.";
    g_fallbackPath = out ? path : std::string();
    if (!out) {
        g_complaint = why + "\n\nKeystrokes can be neither typed nor written to a file (" + reason + "); they are lost.";
        out = std::make_unique<DiscardOutput>();
    }
    return out;
}

// An output that types nothing yet: every event is offered back until the
// output it waits for can be had, so the scans wait, in order, and none is
// lost.
class WaitingOutput final : public KeyOutput {
public:
    // layout: the one the output waited for will type with, for the scans
    // converted meanwhile; nullptr: the desktop's.
    WaitingOutput(std::string kind, std::function<std::unique_ptr<KeyOutput>()> open, const KeyLayout* layout = nullptr)
        : name_("waiting for " + kind), open_(std::move(open)), layout_(layout),
          next_(std::chrono::steady_clock::now() + kRetryEvery) {}

    bool Deliver(const EVENTMSG& ev) override {
        if (!real_ && std::chrono::steady_clock::now() >= next_) {
            real_ = open_();
            next_ = std::chrono::steady_clock::now() + kRetryEvery;
        }
        return real_ && real_->Deliver(ev);
    }
    void Flush() override {
        if (real_) real_->Flush();
    }
    void PlaybackEnded() override {
        if (real_) real_->PlaybackEnded();
    }
    const char* Name() const override { return real_ ? real_->Name() : name_.c_str(); }
    // The scans converted while it waits are looked up on the keymap the
    // output waited for will type with.
    const KeyLayout& Layout() override {
        if (real_) return real_->Layout();
        return layout_ ? *layout_ : NamedLayout();
    }
    UINT Scan(BYTE ch) override { return real_ ? real_->Scan(ch) : Layout().Scan(ch); }
    void FollowKeymap() override {
        if (real_) real_->FollowKeymap();
    }

private:
    std::string name_;
    std::function<std::unique_ptr<KeyOutput>()> open_;
    const KeyLayout* layout_;
    std::chrono::steady_clock::time_point next_;
    std::unique_ptr<KeyOutput> real_;
};

std::string WaitNote(const std::string& kind) {
    return "\n\nScans wait until keys can go out: " + kind + " is tried again every " +
           std::to_string(std::chrono::seconds(kRetryEvery).count()) +
           " seconds, and what waited is typed then, in order.";
}

// Whether the output in use was made from the profile.
bool g_configured = false;

std::unique_ptr<KeyOutput> Configured() {
    KeyOutputChoice choice = ChooseKeyOutput(DisplayActive() ? display::DisplayPlatform() : std::string());
    const std::string& kind = choice.kind;

    if (strcasecmp(kind.c_str(), "log") == 0) {
        std::string path = SystemSetting("keyboard", "Log", "");
        if (path.empty()) return Fallback("The key output \"log\" needs a file name (Log= in [keyboard]).");
        std::string why;
        if (auto out = MakeLogOutput(path, &why)) return out;
        return Fallback("The key log " + path + " " + why + ".");
    }
    if (strcasecmp(kind.c_str(), "xtest") == 0) {
        std::string why;
        if (auto out = MakeXTestOutput(&why)) return out;
        return Fallback(why);
    }
    if (strcasecmp(kind.c_str(), "wayland") == 0) {
        std::string why;
        std::shared_ptr<const OwnKeymap> keymap = MakeOwnKeymap(&why);
        if (keymap)
            if (auto out = OpenWaylandOutput(&why, keymap)) return out;
        g_complaint = "Keys cannot be typed through the Wayland compositor's virtual keyboard.\n\n" + why + WaitNote("the virtual keyboard");
        return std::make_unique<WaitingOutput>(
            "wayland", [keymap] { return OpenWaylandOutput(nullptr, keymap); }, keymap ? keymap->layout.get() : nullptr);
    }
    if (strcasecmp(kind.c_str(), "uinput") == 0) {
        std::string why;
        if (auto out = OpenUInputOutputAt("/dev/uinput", &why)) return out;
        g_complaint = "Keys cannot be typed through /dev/uinput (" + choice.why + ").\n\n" + why + WaitNote("/dev/uinput");
        return std::make_unique<WaitingOutput>("uinput", [] { return OpenUInputOutputAt("/dev/uinput", nullptr); });
    }
    return Fallback("The key output \"" + kind + "\" is not known; use auto, xtest, wayland, uinput or log.");
}

int ReadPace() {
    std::string text = SystemSetting("keyboard", "Pace", "0");
    char* end = nullptr;
    errno = 0;
    long ms = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || ms < 0) return 0;
    return ms > kMaxPaceMs ? kMaxPaceMs : static_cast<int>(ms);
}

}  // namespace

KeyOutputChoice ChooseKeyOutput(const std::string& platform) {
    std::string kind = SystemSetting("keyboard", "Output", "");
    if (!kind.empty() && strcasecmp(kind.c_str(), "auto") != 0)
        return {kind, "Output=" + kind + " in " + SystemProfilePath()};
    // XTEST reaches only X clients: on a Wayland session (even one with X
    // for older programs) it is used only when asked for.
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (platform.rfind("wayland", 0) == 0 || (wl && *wl)) {
        WaylandOffer offer = ProbeWayland();
        if (offer.virtualKeyboard) return {"wayland", "the Wayland compositor offers a virtual keyboard"};
        if (offer.reachable) return {"uinput", "the Wayland compositor offers no virtual keyboard"};
        return {"uinput", offer.why};
    }
    const char* x = std::getenv("DISPLAY");
    if (!platform.empty() || (x && *x)) return {"xtest", "an X display"};
    return {"uinput", "no display"};
}

std::string ConfiguredKeyOutput(const std::string& platform) { return ChooseKeyOutput(platform).kind; }

std::string ChosenKeyOutput() {
    return ConfiguredKeyOutput(DisplayActive() ? display::DisplayPlatform() : std::string());
}

std::string KeyLogPath() {
    std::string kind = SystemSetting("keyboard", "Output", "");
    return strcasecmp(kind.c_str(), "log") == 0 ? SystemSetting("keyboard", "Log", "") : std::string();
}

std::string FallbackKeyLogPath() {
    std::string why;
    return FallbackLogPath(&why, false);
}

KeyOutput& CurrentKeyOutput() {
    auto& out = Current();
    if (!out) {
        out = Configured();
        g_configured = true;
        // Shown only once the output is in place: the box runs a modal loop,
        // and whatever asks for the output meanwhile must find it.
        if (!g_complaint.empty()) {
            std::string text = std::move(g_complaint);
            g_complaint.clear();
            MessageBox(0, text.c_str(), kCaption, MB_OK | MB_ICONHAND);
            if (!out) return CurrentKeyOutput();
        }
    }
    return *out;
}

void FlushKeyOutput() {
    if (auto& out = Current()) out->Flush();
}

void SetKeyOutput(std::unique_ptr<KeyOutput> out) {
    // Back to the configured output: read the profile afresh, pace included.
    if (!out) Pace().reset();
    g_configured = false;
    Current() = std::move(out);
}

KeyOutput* KeyOutputInUse() { return Current().get(); }

void ResetConfiguredKeyOutput() {
    if (g_configured) SetKeyOutput(nullptr);
}

int KeyPaceMs() {
    auto& pace = Pace();
    if (!pace) pace = ReadPace();
    return *pace;
}

}  // namespace w16

int16_t GetKeyOutputName(char* lpBuf, int16_t nSize) {
    using namespace w16;
    if (!lpBuf || nSize <= 0) return 0;
    std::string name = CurrentKeyOutput().Name();
    if (name == "log") name += " " + (g_fallbackPath.empty() ? KeyLogPath() : g_fallbackPath);
    size_t n = name.size() < static_cast<size_t>(nSize - 1) ? name.size() : static_cast<size_t>(nSize - 1);
    name.copy(lpBuf, n);
    lpBuf[n] = '\0';
    return static_cast<int16_t>(n);
}
