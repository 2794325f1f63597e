// The key outputs, one row each: its name, how Output=auto finds whether it
// is offered here, how it is opened, and what the user is told of it.  A
// new output is a row here and a file of its own; nothing else compares
// output names.
#include <strings.h>

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "internal/keyout.h"
#include "internal/sysprofile.h"
#include "keyboard/gnome_output.h"
#include "keyboard/kde_output.h"
#include "keyboard/portal_output.h"
#include "keyboard/seat_keymap.h"
#include "keyboard/wayland_keymap.h"
#include "keyboard/wayland_output.h"

namespace w16 {
namespace {

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// XTEST reaches only X clients: on a Wayland session (even one with X for
// older programs) the Wayland outputs come first.
bool WaylandSession(const std::string& platform) { return platform.rfind("wayland", 0) == 0 || Set("WAYLAND_DISPLAY"); }

KeyOutputProbe ProbeVirtualKeyboard(const std::string& platform) {
    if (!WaylandSession(platform)) return {};
    WaylandOffer offer = ProbeWayland();
    if (offer.virtualKeyboard) return {KeyOutputProbe::Offered, "the Wayland compositor offers a virtual keyboard"};
    if (offer.reachable) return {KeyOutputProbe::Missing, "the Wayland compositor offers no virtual keyboard"};
    return {KeyOutputProbe::Missing, offer.why};
}

// The keymap is made once, for the first try and every try after it.
std::unique_ptr<KeyOutput> OpenVirtualKeyboard(KeyOutputTry& state, std::string* why) {
    auto keymap = std::static_pointer_cast<const OwnKeymap>(state.keep);
    if (!keymap) {
        keymap = MakeOwnKeymap(why);
        if (!keymap) return nullptr;
        state.keep = keymap;
        state.layout = keymap->layout.get();
    }
    return OpenWaylandOutput(why, keymap);
}

// GNOME offers no virtual keyboard, but its remote desktop takes key codes
// and types them with the user's own layout.
KeyOutputProbe ProbeGnomeRemoteDesktop(const std::string& platform) {
    if (!WaylandSession(platform)) return {};
    GnomeOffer offer = ProbeGnome();
    if (offer.offered) return {KeyOutputProbe::Offered, "GNOME's remote desktop (" + offer.busName + ") takes keys"};
    return {};
}

std::unique_ptr<KeyOutput> OpenGnome(KeyOutputTry&, std::string* why) { return OpenGnomeOutput(why); }

// Where neither the compositor nor the desktop offers a way of its own (a
// sandbox, another compositor), the portal may; its dialog asks once.
KeyOutputProbe ProbeDesktopPortal(const std::string& platform) {
    if (!WaylandSession(platform)) return {};
    PortalOffer offer = ProbePortal();
    if (offer.offered) return {KeyOutputProbe::Offered, "the desktop portal offers a remote desktop"};
    return {};
}

std::unique_ptr<KeyOutput> OpenPortal(KeyOutputTry&, std::string* why) { return OpenPortalOutput(why); }

KeyOutputProbe ProbeXTest(const std::string& platform) {
    if (WaylandSession(platform)) return {};
    if (!platform.empty() || Set("DISPLAY")) return {KeyOutputProbe::Offered, "an X display"};
    return {};
}

std::unique_ptr<KeyOutput> OpenXTest(KeyOutputTry&, std::string* why) { return OpenXTestOutput(why); }

// Without DISPLAY there is no X keymap to read; the log the output falls
// back to then types with the named layout.
const KeyLayout* XKeymap() { return Set("DISPLAY") ? &CurrentKeyOutput().Layout() : nullptr; }

// The kernel's key codes are read with the desktop's keymap.
const KeyLayout* KeyCodeKeymap() { return &DesktopLayout(); }

KeyOutputProbe ProbeKwin(const std::string& platform) {
    if (!WaylandSession(platform)) return {};
    return ProbeKde();
}

std::unique_ptr<KeyOutput> OpenKwin(KeyOutputTry&, std::string* why) { return OpenKdeOutput(why); }

KeyOutputProbe ProbeUInput(const std::string&) { return {KeyOutputProbe::LastResort, "no display"}; }

std::unique_ptr<KeyOutput> OpenUInput(KeyOutputTry&, std::string* why) { return OpenUInputOutputAt("/dev/uinput", why); }

std::unique_ptr<KeyOutput> OpenLog(KeyOutputTry&, std::string* why) {
    std::string path = SystemSetting("keyboard", "Log", "");
    if (path.empty()) {
        *why = "The key output \"log\" needs a file name (Log= in [keyboard]).";
        return nullptr;
    }
    std::string reason;
    if (auto out = MakeLogOutput(path, &reason)) return out;
    *why = "The key log " + path + " " + reason + ".";
    return nullptr;
}

const KeyOutputKind kKinds[] = {
    {"kde", ProbeKwin, OpenKwin, "KWin's fake input", "KWin's fake input",
     "keys are typed through KWin's fake input into the focused window, read with the desktop's own layout",
     KeyCodeKeymap},
    {"wayland", ProbeVirtualKeyboard, OpenVirtualKeyboard, "the Wayland compositor's virtual keyboard",
     "the virtual keyboard",
     "keys are typed through the Wayland compositor's virtual keyboard, with a keymap of its own, into the focused "
     "window",
     nullptr},
    {"gnome", ProbeGnomeRemoteDesktop, OpenGnome, "GNOME's remote desktop", "GNOME's remote desktop",
     "keys are typed through GNOME's remote desktop, with the desktop's own keymap, into the focused window",
     KeyCodeKeymap},
    {"portal", ProbeDesktopPortal, OpenPortal, "the desktop portal's remote desktop", "the desktop portal",
     "keys are typed through the desktop portal's remote desktop, with the desktop's own keymap, into the focused "
     "window (a dialog of the desktop asks once whether they may)",
     KeyCodeKeymap},
    {"xtest", ProbeXTest, OpenXTest, "the X server (XTEST)", nullptr,
     "keys are typed through the X server into the focused window", XKeymap},
    {"uinput", ProbeUInput, OpenUInput, "/dev/uinput", "/dev/uinput",
     "keys are typed through a virtual keyboard (/dev/uinput) into whatever has the keyboard focus", KeyCodeKeymap},
    {"log", nullptr, OpenLog, "a log file", nullptr, "keys are not typed but written to", nullptr},
};

}  // namespace

const KeyOutputKind* KeyOutputKinds(size_t* count) {
    *count = sizeof kKinds / sizeof kKinds[0];
    return kKinds;
}

const KeyOutputKind* FindKeyOutputKind(const std::string& name) {
    for (const KeyOutputKind& k : kKinds)
        if (strcasecmp(k.name, name.c_str()) == 0) return &k;
    return nullptr;
}

std::string KeyOutputLayoutLines(const KeyOutputKind& kind) {
    if (kind.keymap != KeyCodeKeymap) return {};
    const KeyLayout& layout = DesktopLayout();
    const char* name = layout.Keymap() ? xkb_keymap_layout_get_name(layout.Keymap(), layout.Group()) : nullptr;
    return std::string("key-layout=") + (name ? name : "none") + "\nkey-layout-why=" + DesktopLayoutWhy() + "\n";
}

std::string KeyOutputNames() {
    std::string names = "auto";
    for (const KeyOutputKind& k : kKinds) names += std::string(", ") + k.name;
    return names;
}

KeyOutputChoice ChooseKeyOutput(const std::string& platform) {
    std::string kind = SystemSetting("keyboard", "Output", "");
    if (!kind.empty() && strcasecmp(kind.c_str(), "auto") != 0)
        return {kind, "Output=" + kind + " in " + SystemSettingSource("keyboard", "Output"), true};
    // An output this session should have but does not is the reason the
    // last resort is used.
    std::string missing;
    for (const KeyOutputKind& k : kKinds) {
        if (!k.probe) continue;
        KeyOutputProbe p = k.probe(platform);
        if (p.verdict == KeyOutputProbe::Offered) return {k.name, p.why};
        if (p.verdict == KeyOutputProbe::Missing && missing.empty()) missing = p.why;
        if (p.verdict == KeyOutputProbe::LastResort) return {k.name, missing.empty() ? p.why : missing};
    }
    return {"log", "no output is offered"};
}

}  // namespace w16
