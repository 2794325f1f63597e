// What the outputs that send the kernel's key codes share (uinput, KWin's
// fake input): the desktop reads the codes with its own keymap, so each
// virtual-key code goes out as the key DesktopLayout() has for it, and a
// character that layout types as dead key + key goes out as that sequence.
// A scan is built from VkKeyScan's answers when it arrives and typed later:
// should the desktop switch layouts in between, a key goes out as the
// character its answer stood for, on the layout of now, or is left out when
// that layout has no key for it, never as another character.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "held_keys.h"
#include "scan_answers.h"
#include "internal/keymap.h"
#include "internal/keyout.h"
#include "w16/user.h"

namespace w16 {

class KeyCodeOutput : public KeyOutput {
public:
    bool Deliver(const EVENTMSG& ev) override;
    const KeyLayout& Layout() override;
    UINT Scan(BYTE ch) override;

protected:
    struct Code {
        uint16_t code;  // the kernel's key code
        bool press;
    };
    // Sends all of them or none; false: not now, offer them again.
    virtual bool Send(const std::vector<Code>& codes) = 0;
    // Whether keys may go out yet.
    virtual bool Ready() { return true; }
    // What is down, each as the code it went down as, for the release at
    // the end (and for a connection made anew).
    HeldKeys<uint16_t> pressedAs_;

private:
    bool SendSequence(const KeyLayout& layout, const KeyLayout::Stroke* strokes, size_t n);
    enum class Retype { AsBuilt, Done, NotNow };
    Retype TypeAsAnswered(const KeyLayout& layout, BYTE vk);

    ScanAnswers answers_;
    std::set<BYTE> typedWhole_;  // keys down whose character went out whole
};

}  // namespace w16
