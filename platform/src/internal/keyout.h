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
// ([keyboard] Output=, one of the names in the table of outputs below, or
// auto; Log=path; Pace=ms).
W16API KeyOutput& CurrentKeyOutput();
// Flushes the output in use, if one was made.
W16API void FlushKeyOutput();
W16API void SetKeyOutput(std::unique_ptr<KeyOutput> out);  // nullptr: back to the configured one
// The output in use if one was made, else nullptr.
W16API KeyOutput* KeyOutputInUse();
// Drops the output made from the system profile (not one set with
// SetKeyOutput), so the next use reads the profile again.
W16API void ResetConfiguredKeyOutput();

// What Output=auto finds of one kind of output here.
struct KeyOutputProbe {
    enum Verdict {
        NotHere,     // not for this session (XTEST under Wayland)
        Missing,     // this session's own, but not offered: why says so
        Offered,     // chosen, for the reason in why
        LastResort,  // chosen when nothing before it was offered
    } verdict = NotHere;
    std::string why;
};

// What one output keeps from its first try to open it to the tries after it
// (the keymap it made), and the keymap scans are looked up on meanwhile.
struct KeyOutputTry {
    std::shared_ptr<const void> keep;
    const KeyLayout* layout = nullptr;  // nullptr: the row's keymap
};

// One kind of key output: a row of the table (key_outputs.cpp).  A new
// output is a row there and a file of its own.
struct KeyOutputKind {
    const char* name;  // as Output= names it and the output's Name() says it
    // Output=auto tries the rows in order; nullptr: only when named.
    // platform: the toolkit's display platform, "" for none.
    KeyOutputProbe (*probe)(const std::string& platform);
    // nullptr with *why (what is missing and what to do); shows nothing.
    std::unique_ptr<KeyOutput> (*open)(KeyOutputTry& state, std::string* why);
    // For "Keys cannot be typed through ...".
    const char* through;
    // What is tried again while keys wait for it; nullptr: it is not waited
    // for, the keys go to the fallback log instead.
    const char* waitsFor;
    // For the start line: where the keys go.
    const char* where;
    // The keymap it types with before it is open (VkKeyScan's while keys
    // wait for it): XTEST's is the X server's and only the output can read
    // it, the kernel's key codes are read with DesktopLayout().  nullptr, or
    // a function returning nullptr: NamedLayout().
    const KeyLayout* (*keymap)();
};

// The table, in the order Output=auto tries it.
W16API const KeyOutputKind* KeyOutputKinds(size_t* count);
// The row Output= (or an output's Name()) names, in any case; nullptr for
// none.  The one place output names are compared.
W16API const KeyOutputKind* FindKeyOutputKind(const std::string& name);
// For the outputs whose keys the desktop reads with its own keymap: which
// layout that is and why ("de", "the Wayland compositor's keymap (German)");
// empty for the others.
std::string KeyOutputLayoutLines(const KeyOutputKind& kind);
// "auto, xtest, ..." for a message that lists what Output= takes.
std::string KeyOutputNames();

// The output the system profile asks for, or the default for a display on
// the toolkit platform given ("" for none), and why it is the one.
struct KeyOutputChoice {
    std::string kind;
    std::string why;
    bool named = false;  // by Output= rather than by auto
};
KeyOutputChoice ChooseKeyOutput(const std::string& platform);
// The row CurrentKeyOutput makes, or nullptr for an Output= no row has.
const KeyOutputKind* ChosenKeyOutputKind();
// [keyboard] Log with Output=log; empty otherwise.
std::string KeyLogPath();
// Where keys go when the output asked for cannot be had.
std::string FallbackKeyLogPath();

// Tells the user why keys cannot go out as asked (or a setting was not
// taken): the one place where the keyboard's outputs and layouts hand
// their reasons to the report service, which holds the box while keys are
// being typed, so none of them opens a box in the typing path.
// keysWait: the keys wait for what it says is mended; without a display,
// where no box can take the keys, it is said at once rather than after
// them (which would be never).
void TellKeyboardTrouble(const std::string& text, const char* caption = "Keyboard Output", bool warning = false,
                         bool keysWait = false);

// The outputs, each opened without a box: nullptr with *why saying what
// to change.
// nullptr when the file cannot be written or is refused (see
// OpenPrivateAppend); *why then says so, after the path.
W16API std::unique_ptr<KeyOutput> MakeLogOutput(const std::string& path, std::string* why = nullptr);
W16API std::unique_ptr<KeyOutput> OpenXTestOutput(std::string* why);
// uinput on the device node given (the real one is /dev/uinput).
W16API std::unique_ptr<KeyOutput> OpenUInputOutputAt(const char* path, std::string* why);

// Only in the test copy of the platform (testing/keyboard.cpp): the same,
// the reason told as the user would be told it.
W16API std::unique_ptr<KeyOutput> MakeXTestOutput();
W16API std::unique_ptr<KeyOutput> MakeUInputOutput();
W16API std::unique_ptr<KeyOutput> MakeUInputOutputAt(const char* path);

// [keyboard] Pace, milliseconds between delivered events.
W16API int KeyPaceMs();

}  // namespace w16
