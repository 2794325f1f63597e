// Which keymap is in use, and the lookup VkKeyScan makes on it.
//
// The key output in use says which keymap it types with: keys typed through
// X follow the X server's keymap; keys typed through the kernel (uinput) or
// only logged follow the layout the system profile names, which for uinput
// must be the layout the desktop gives new keyboards.  Asking the output,
// rather than guessing from the settings, keeps the lookup and the typing
// on one keymap.
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "internal/sysprofile.h"
#include "internal/utf8.h"
#include "keyboard/seat_keymap.h"
#include "w16/keyboard.h"

namespace w16 {
namespace {

constexpr const char* kDefaultLayout = "us";

std::unique_ptr<KeyLayout>& Named() {
    static std::unique_ptr<KeyLayout> named;
    return named;
}

// The names the profile gives, default "us".
LayoutNames ProfileLayoutNames() {
    LayoutNames names{SystemSetting("keyboard", "Layout", kDefaultLayout), SystemSetting("keyboard", "Variant", "")};
    if (names.layout.empty()) names.layout = kDefaultLayout;
    return names;
}

// The layout in use: the profile's, or "us" when XKB does not know that
// one.
LayoutNames& InUse() {
    static LayoutNames names;
    return names;
}

// The layout the profile names; an unknown name falls back to "us" and
// complaint says so.
std::unique_ptr<KeyLayout> ReadNamedLayout(std::string& complaint) {
    LayoutNames asked = ProfileLayoutNames();
    InUse() = asked;
    if (auto named = KeyLayout::FromNames(asked.layout, asked.variant)) return named;
    InUse() = LayoutNames{kDefaultLayout, ""};
    complaint = "The keyboard layout \"" + asked.layout + (asked.variant.empty() ? "" : "(" + asked.variant + ")") +
                "\" named in " + SystemSettingSource("keyboard", "Layout") +
                " ([keyboard] Layout) is not known.\n\nKeys are looked up on the \"us\" layout "
                "instead, so some characters may come out wrong. Use an XKB layout name such as "
                "\"de\", \"fr\" or \"us(intl)\".";
    if (auto fallback = KeyLayout::FromNames(kDefaultLayout)) return fallback;
    // Without XKB's data files no layout can be built at all; a keymap
    // without keys types nothing, which is better than typing something wrong.
    complaint = "No keyboard layout can be loaded: the XKB data files (Debian package xkb-data) are "
                "missing. No keys can be typed until they are installed.";
    return std::make_unique<KeyLayout>(nullptr, 0);
}

}  // namespace

const KeyLayout& NamedLayout() {
    auto& named = Named();
    if (!named) {
        std::string complaint;
        named = ReadNamedLayout(complaint);
        // Told only once the layout is in place: a box may run a modal
        // loop, in which a burst may well ask for keys again.
        if (!complaint.empty()) TellKeyboardTrouble(complaint, "Keyboard Layout", true);
    }
    return *named;
}

LayoutNames NamedLayoutNames() {
    NamedLayout();
    return InUse();
}

const KeyLayout& KeyOutput::Layout() { return NamedLayout(); }

UINT KeyOutput::Scan(BYTE ch) { return Layout().Scan(ch); }

const KeyLayout& CurrentLayout() {
    if (KeyOutput* out = KeyOutputInUse()) return out->Layout();
    // The row says which keymap its output will type with (XTEST's only
    // the output itself can read: it is made now); that needs no output
    // yet for the others (a uinput keyboard is made at the first key, a log
    // file opened then).
    const KeyOutputKind* kind = ChosenKeyOutputKind();
    if (const KeyLayout* layout = kind && kind->keymap ? kind->keymap() : nullptr) return *layout;
    return NamedLayout();
}

void PollKeymap() {
    FollowDesktopLayout();
    if (KeyOutput* out = KeyOutputInUse()) out->FollowKeymap();
}

void ResetLayout() {
    Named().reset();
    ResetDesktopLayout();
    ResetConfiguredKeyOutput();
}

}  // namespace w16

int KeyboardLayoutText(LPSTR lpBuf, int cbBuf) {
    if (!lpBuf || cbBuf <= 0) return 0;
    const w16::KeyLayout& layout = w16::CurrentLayout();
    const char* name = layout.Keymap() ? xkb_keymap_layout_get_name(layout.Keymap(), layout.Group()) : nullptr;
    std::string text = name ? name : "unknown";
    // UTF-8 to Windows-1252 for the characters both have below 0x100.
    std::string out;
    for (size_t i = 0, used = 0; i < text.size(); i += used) {
        char32_t u = w16::DecodeUtf8(text.data() + i, text.size() - i, &used);
        out += u < 0x80 || (u >= 0xA0 && u < 0x100) ? static_cast<char>(u) : '?';
    }
    int n = static_cast<int>(std::min(out.size(), static_cast<size_t>(cbBuf - 1)));
    std::memcpy(lpBuf, out.data(), static_cast<size_t>(n));
    lpBuf[n] = '\0';
    return n;
}

UINT w16::ScanOnCurrentLayout(BYTE ch) {
    const KeyLayout& layout = CurrentLayout();
    if (KeyOutput* out = KeyOutputInUse()) return out->Scan(ch);
    return layout.Scan(ch);
}
