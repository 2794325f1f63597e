// The key output that journal playback types into, made from the row of
// the table of outputs (key_outputs.cpp) the system profile asks for:
//
//   [keyboard]
//   Output=auto | a name from the table (auto: the first the table finds
//                offered here)
//   Log=path                      (with Output=log)
//   Pace=ms                       (between delivered events, default 0)
//
// When a typing output that is waited for (kde, wayland, uinput) cannot be had,
// the user is told at the start what is missing, and the keys wait until it
// can be had: it is tried again every few seconds, so a module loaded or a
// rule installed meanwhile is taken up.  When another output cannot be had,
// the user is told so and the keys go to the log file
// $XDG_CACHE_HOME/tolvan/keys.log (~/.cache/tolvan/keys.log; without a home,
// a private runtime directory) instead, where they can at least be seen.
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "internal/program.h"
#include "internal/display.h"
#include "internal/keymap.h"
#include "internal/keyout.h"
#include "internal/private_file.h"
#include "internal/sysprofile.h"
#include "internal/report.h"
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
        dir = std::string(cache) + "/" + ProgramFileName();
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.cache/" + ProgramFileName();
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
    // converted meanwhile; nullptr: the row's keymap, else the named layout.
    WaitingOutput(std::string kind, std::function<std::unique_ptr<KeyOutput>()> open, const KeyLayout* layout,
                  const KeyLayout* (*keymap)())
        : name_("waiting for " + kind), open_(std::move(open)), kind_(std::move(kind)),
          layout_(layout), keymap_(keymap), next_(std::chrono::steady_clock::now() + kRetryEvery) {}

    const std::string& Kind() const { return kind_; }
    bool Opened() const { return real_ != nullptr; }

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
        if (layout_) return *layout_;
        const KeyLayout* own = keymap_ ? keymap_() : nullptr;
        return own ? *own : NamedLayout();
    }
    UINT Scan(BYTE ch) override { return real_ ? real_->Scan(ch) : Layout().Scan(ch); }
    void FollowKeymap() override {
        if (real_) real_->FollowKeymap();
    }

private:
    std::string name_;
    std::function<std::unique_ptr<KeyOutput>()> open_;
    std::string kind_;
    const KeyLayout* layout_;
    const KeyLayout* (*keymap_)();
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
// The choice it was made from, for the start line.
KeyOutputChoice g_choice;

std::unique_ptr<KeyOutput> Configured() {
    // A fallback of an earlier profile is not this one's.
    g_fallbackPath.clear();
    g_choice = ChooseKeyOutput(DisplayActive() ? display::DisplayPlatform() : std::string());
    const KeyOutputKind* kind = FindKeyOutputKind(g_choice.kind);
    if (!kind)
        return Fallback("The key output \"" + g_choice.kind + "\" is not known (Output= in [keyboard] of " +
                        SystemSettingSource("keyboard", "Output") + "); use " + KeyOutputNames() + ".");
    KeyOutputTry state;
    std::string why;
    if (auto out = kind->open(state, &why)) return out;
    if (!kind->waitsFor) {
        // An output that states its own reason in full needs no heading.
        if (why.empty()) why = std::string("Keys cannot be typed through ") + kind->through + ".";
        return Fallback(why);
    }
    g_complaint = std::string("Keys cannot be typed through ") + kind->through + " (" + g_choice.why + ").\n\n" + why +
                  WaitNote(kind->waitsFor);
    auto open = kind->open;
    auto retry = std::make_shared<KeyOutputTry>(std::move(state));
    const KeyLayout* layout = retry->layout;
    return std::make_unique<WaitingOutput>(
        kind->name,
        [open, retry] {
            std::string ignored;
            return open(*retry, &ignored);
        },
        layout, kind->keymap);
}

// A bad Pace= is said once, with what is used instead.
std::string g_paceComplaint;

int ReadPace() {
    std::string text = SystemSetting("keyboard", "Pace", "0");
    char* end = nullptr;
    errno = 0;
    long ms = std::strtol(text.c_str(), &end, 10);
    // More digits than a long holds is merely too long a pace.
    bool number = end != text.c_str() && *end == '\0' && (errno == 0 || (errno == ERANGE && ms > 0));
    std::string bad = "Pace=" + text + " in [keyboard] of " + SystemSettingSource("keyboard", "Pace");
    if (!number || ms < 0) {
        g_paceComplaint = bad + " is not a number of milliseconds from 0 to " + std::to_string(kMaxPaceMs) +
                          ", so keys go out at no pace (Pace=0).";
        return 0;
    }
    if (ms > kMaxPaceMs) {
        g_paceComplaint = bad + " is more than the longest pace, " + std::to_string(kMaxPaceMs) +
                          " milliseconds, which is used instead.";
        return kMaxPaceMs;
    }
    return static_cast<int>(ms);
}

}  // namespace

const KeyOutputKind* ChosenKeyOutputKind() {
    return FindKeyOutputKind(ChooseKeyOutput(DisplayActive() ? display::DisplayPlatform() : std::string()).kind);
}

std::string KeyLogPath() {
    const KeyOutputKind* kind = FindKeyOutputKind(SystemSetting("keyboard", "Output", ""));
    return kind && kind == FindKeyOutputKind("log") ? SystemSetting("keyboard", "Log", "") : std::string();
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
            TellKeyboardTrouble(text);
            if (!out) return CurrentKeyOutput();
        }
        // A bad Pace= is said with the rest at the start, not at the first
        // scan.
        KeyPaceMs();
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
    if (!pace) {
        pace = ReadPace();
        if (!g_paceComplaint.empty()) {
            std::string text = std::move(g_paceComplaint);
            g_paceComplaint.clear();
            TellKeyboardTrouble(text, kCaption, true);
        }
    }
    return *pace;
}

void TellKeyboardTrouble(const std::string& text, const char* caption, bool warning, bool keysWait) {
    UINT type = MB_OK | (warning ? MB_ICONEXCLAMATION : MB_ICONHAND);
    if ((keysWait && Headless()) || !HoldReport(0, text.c_str(), caption, type))
        ShowReportNow(0, text.c_str(), caption, type);
}

}  // namespace w16

namespace {

int16_t CopyOut(const std::string& text, char* lpBuf, int16_t nSize) {
    if (!lpBuf || nSize <= 0) return 0;
    size_t n = text.size() < static_cast<size_t>(nSize - 1) ? text.size() : static_cast<size_t>(nSize - 1);
    text.copy(lpBuf, n);
    lpBuf[n] = '\0';
    return static_cast<int16_t>(n);
}

// The file the log output in use writes to; empty when the output is not
// the log.
std::string LogPathOf(const w16::KeyOutput& out) {
    using namespace w16;
    if (FindKeyOutputKind(out.Name()) != FindKeyOutputKind("log")) return {};
    return g_fallbackPath.empty() ? KeyLogPath() : g_fallbackPath;
}

}  // namespace

int16_t GetKeyOutputName(char* lpBuf, int16_t nSize) {
    using namespace w16;
    if (!lpBuf || nSize <= 0) return 0;
    KeyOutput& out = CurrentKeyOutput();
    std::string name = out.Name();
    if (std::string log = LogPathOf(out); !log.empty()) name += " " + log;
    return CopyOut(name, lpBuf, nSize);
}

int16_t GetKeyOutputText(char* lpBuf, int16_t nSize) {
    using namespace w16;
    if (!lpBuf || nSize <= 0) return 0;
    KeyOutput& out = CurrentKeyOutput();
    std::string text = out.Name(), where;
    const auto* waiting = dynamic_cast<const WaitingOutput*>(&out);
    const KeyOutputKind* kind = FindKeyOutputKind(waiting ? waiting->Kind() : text);
    if (std::string log = LogPathOf(out); !log.empty()) {
        text += " " + log;
        where = std::string(kind->where) + " " + log;
    } else if (waiting && !waiting->Opened()) {
        where = "no keys can go out yet; scans wait until " + waiting->Kind() + " can be had";
    } else if (kind) {
        where = kind->where;
    } else {
        where = "keys go to the " + text + " output";
    }
    // Why this output, as the choice gave it; not for one that stood in
    // for it.
    if (kind && !LogPathOf(out).size() && kind == FindKeyOutputKind(g_choice.kind)) text += " (" + g_choice.why + ")";
    return CopyOut(text + ": " + where, lpBuf, nSize);
}
