// Where journal playback delivers key events.
#pragma once

#include <memory>
#include <string>

#include "w16/user.h"

namespace w16 {

class KeyLayout;

class KeyOutput {
public:
    virtual ~KeyOutput() = default;
    // Types one WM_KEYDOWN/WM_KEYUP event (virtual-key code in paramL).
    // Returns false when the output cannot take it now (try again later).
    virtual bool Deliver(const EVENTMSG& ev) = 0;
    // Sends what Deliver may have queued.  The playback calls it once per
    // batch of events, and before anything that could move the focus.
    virtual void Flush() {}
    virtual const char* Name() const = 0;
    // The layout the output types with when it brings its own keymap
    // (VkKeyScan then looks characters up there); nullptr: the desktop's.
    virtual const KeyLayout* TypingLayout() const { return nullptr; }
};

// The output in use; created on first use from the system profile
// ([keyboard] Output=xtest|uinput|log, Log=path, Pace=ms).
W16API KeyOutput& CurrentKeyOutput();
// The output in use if it has been made; nullptr otherwise (makes nothing).
KeyOutput* KeyOutputIfMade();
// Flushes the output in use, if one was made.
W16API void FlushKeyOutput();
W16API void SetKeyOutput(std::unique_ptr<KeyOutput> out);  // nullptr: back to the configured one

// nullptr when the file cannot be written or is refused (see
// OpenPrivateAppend); *why then says so, after the path.
W16API std::unique_ptr<KeyOutput> MakeLogOutput(const std::string& path, std::string* why = nullptr);
// xtest or uinput; nullptr with a message box explaining why when the output
// cannot be had (no display, no access to /dev/uinput).
std::unique_ptr<KeyOutput> MakeXTestOutput();
std::unique_ptr<KeyOutput> MakeUInputOutput();
// uinput on the device node given, without a box: nullptr with *why saying
// what to change.
std::unique_ptr<KeyOutput> OpenUInputOutputAt(const char* path, std::string* why);

// The output the system profile asks for, or the default for a display on
// the toolkit platform given ("" for none), and why it is the one.
struct KeyOutputChoice {
    std::string kind;
    std::string why;
};
KeyOutputChoice ChooseKeyOutput(const std::string& platform);
std::string ConfiguredKeyOutput(const std::string& platform);
// [keyboard] Log with Output=log; empty otherwise.
std::string KeyLogPath();
// Where keys go when the output asked for cannot be had.
std::string FallbackKeyLogPath();

// [keyboard] Pace, milliseconds between delivered events.
W16API int KeyPaceMs();

}  // namespace w16
