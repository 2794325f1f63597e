// Typing into the focused X client through XTEST, with the keycode the
// current keymap gives each virtual-key code.
#include <memory>
#include <map>
#include <string>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "w16/user.h"
#include "x11_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace w16 {
namespace {

class XTestOutput final : public KeyOutput {
public:
    explicit XTestOutput(Display* dpy) : dpy_(dpy) {}

    // A key left down would repeat in the focused application for as long
    // as the server runs; whatever ends us mid-burst must not leave one.
    ~XTestOutput() override {
        if (x11::Connection() != dpy_) return;
        for (const auto& [vk, kc] : pressedAs_) XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
        XFlush(dpy_);
    }

    bool Deliver(const EVENTMSG& ev) override {
        if (ev.message != WM_KEYDOWN && ev.message != WM_KEYUP) return true;
        bool press = ev.message == WM_KEYDOWN;
        const KeyLayout* layout = x11::Layout();
        if (!layout) return true;
        unsigned kc = layout->KeycodeForVk(static_cast<BYTE>(ev.paramL & 0xFF));
        if (kc == 0) return true;
        // The keymap may have changed between the press and the release:
        // release the key that went down, not the one the code means now.
        // (The table also says what is still down at the end.)
        if (!press) {
            auto it = pressedAs_.find(static_cast<BYTE>(ev.paramL & 0xFF));
            if (it != pressedAs_.end()) {
                kc = it->second;
                pressedAs_.erase(it);
            }
        } else {
            pressedAs_[static_cast<BYTE>(ev.paramL & 0xFF)] = kc;
        }
        XTestFakeKeyEvent(dpy_, kc, press ? True : False, CurrentTime);
        XFlush(dpy_);
        return true;
    }

    const char* Name() const override { return "xtest"; }

private:
    Display* dpy_;
    std::map<BYTE, unsigned> pressedAs_;
};

}  // namespace

// Exported for the keyboard tests, which type through it.
W16API std::unique_ptr<KeyOutput> MakeXTestOutput() {
    const char* why = nullptr;
    Display* dpy = x11::Connection(&why);
    std::string text;
    if (!dpy) {
        text = std::string("Keys cannot be typed through X: ") + (why ? why : "no X server.") +
               "\n\nStart Tolvan in an X session, or set Output=uinput in the [keyboard] section of the "
               "system profile to type through the kernel.";
    } else if (!x11::HasXTest()) {
        text = "The X server does not offer the XTEST extension, which Tolvan types through.\n\n"
               "Enable XTEST in the X server, or set Output=uinput in the [keyboard] section of the "
               "system profile to type through the kernel.";
    } else if (!x11::Layout()) {
        text = "The keymap of the X server's keyboard cannot be read, so keys cannot be typed through X.";
    } else {
        return std::make_unique<XTestOutput>(dpy);
    }
    MessageBox(0, text.c_str(), "Keyboard Output", MB_OK | MB_ICONHAND);
    return nullptr;
}

}  // namespace w16
