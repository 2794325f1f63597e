// Where journal playback delivers key events.
#pragma once

#include <memory>
#include <string>

#include "w16/user.h"

namespace w16 {

class KeyLayout;

class W16API KeyOutput {
public:
    virtual ~KeyOutput() = default;
    // Types one WM_KEYDOWN/WM_KEYUP event (virtual-key code in paramL).
    // Returns false when the output cannot take it now (try again later).
    virtual bool Deliver(const EVENTMSG& ev) = 0;
    // Sends what Deliver may have queued.  The playback calls it once per
    // batch of events, and before anything that could move the focus.
    virtual void Flush() {}
    // Whether a character is half out (a key of it down): the playback
    // then goes on to its end before it turns to anything else, since the
    // output may hold the X server for the character.
    virtual bool MidCharacter() const { return false; }
    virtual const char* Name() const = 0;
    // The keymap the output types with, which VkKeyScan reads so that a
    // character looked up comes out as itself.  Unless the output says
    // otherwise (XTEST: the X server's; the Wayland virtual keyboard: the
    // keymap it uploads): the layout the system profile names (NamedLayout).
    virtual const KeyLayout& Layout();
    // VkKeyScan for a Windows-1252 character on that keymap; 0xFFFF when no
    // key types it.
    virtual UINT Scan(BYTE ch);
    // Catches up with a keymap that changed since the last call, between
    // bursts; cheap.
    virtual void FollowKeymap() {}
    // The playback ended, or waits behind a box: what it typed may be
    // followed by another program's keys once it is out.
    virtual void PlaybackEnded() {}
};

// The output in use; created on first use from the system profile
// ([keyboard] Output=xtest|uinput|log, Log=path, Pace=ms).
W16API KeyOutput& CurrentKeyOutput();
// Flushes the output in use, if one was made.
W16API void FlushKeyOutput();
W16API void SetKeyOutput(std::unique_ptr<KeyOutput> out);  // nullptr: back to the configured one
// The output in use if one was made, else nullptr.
W16API KeyOutput* KeyOutputInUse();
// Drops the output made from the system profile (not one set with
// SetKeyOutput), so the next use reads the profile again.
W16API void ResetConfiguredKeyOutput();
// The kind of output CurrentKeyOutput makes (xtest, uinput, log, ...).
W16API std::string ChosenKeyOutput();

// nullptr when the file cannot be written or is refused (see
// OpenPrivateAppend); *why then says so, after the path.
W16API std::unique_ptr<KeyOutput> MakeLogOutput(const std::string& path, std::string* why = nullptr);
// The XTEST output; nullptr with *why saying what to change when it cannot
// be had (no display, no XTEST).
std::unique_ptr<KeyOutput> MakeXTestOutput(std::string* why = nullptr);
// uinput; nullptr with a message box explaining why when the output cannot
// be had (no access to /dev/uinput).
std::unique_ptr<KeyOutput> MakeUInputOutput();
// uinput on the device node given, without a box: nullptr with *why saying
// what to change.
std::unique_ptr<KeyOutput> OpenUInputOutputAt(const char* path, std::string* why);
// The uinput output on a given device node (the real one is /dev/uinput);
// nullptr with a message box saying what to change when it cannot be had.
W16API std::unique_ptr<KeyOutput> MakeUInputOutputAt(const char* path);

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
