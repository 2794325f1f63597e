// Which keymap is in use, and VkKeyScan on it.
//
// Keys typed through X follow the X server's keymap; keys typed through the
// kernel (uinput) or only logged follow the layout the system profile names,
// which for uinput must be the layout the desktop gives new keyboards.
#include <strings.h>


#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "internal/keymap.h"
#include "internal/sysprofile.h"
#include "w16/keyboard.h"
#include "x11_keyboard.h"

namespace w16 {
namespace {

constexpr const char* kDefaultLayout = "us";

struct Choice {
    bool decided = false;
    bool useX = false;
    std::unique_ptr<KeyLayout> named;
};

Choice& Chosen() {
    static Choice c;
    return c;
}

bool KeysGoThroughX() {
    std::string output = SystemSetting("keyboard", "Output", "");
    std::string mode = SystemSetting("display", "Mode", "auto");
    if (strcasecmp(output.c_str(), "uinput") == 0 || strcasecmp(mode.c_str(), "headless") == 0) return false;
    return x11::Connection() != nullptr;
}

// The layout the profile names; an unknown name falls back to "us" and
// complaint says so.
std::unique_ptr<KeyLayout> NamedLayout(std::string& complaint) {
    std::string layout = SystemSetting("keyboard", "Layout", kDefaultLayout);
    std::string variant = SystemSetting("keyboard", "Variant", "");
    if (layout.empty()) layout = kDefaultLayout;
    if (auto named = KeyLayout::FromNames(layout, variant)) return named;
    complaint = "The keyboard layout \"" + layout + (variant.empty() ? "" : "(" + variant + ")") +
                "\" named in " + SystemProfilePath() +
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

const KeyLayout& CurrentLayout() {
    Choice& c = Chosen();
    if (!c.decided) {
        c.decided = true;
        c.useX = KeysGoThroughX();
    }
    if (c.useX) {
        if (const KeyLayout* x = x11::FollowKeymap()) return *x;
    }
    if (!c.named) {
        std::string complaint;
        c.named = NamedLayout(complaint);
        // Told only once the layout is in place: the box runs a modal loop,
        // in which a burst may well ask for keys again.
        if (!complaint.empty()) MessageBox(0, complaint.c_str(), "Keyboard Layout", MB_OK | MB_ICONEXCLAMATION);
    }
    return *c.named;
}

void PollKeymap() {
    Choice& c = Chosen();
    if (!c.decided || !c.useX) return;
    static std::chrono::steady_clock::time_point last;
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(20)) return;
    last = now;
    x11::FollowKeymap();
}

void ResetLayout() {
    Chosen() = Choice{};
    x11::Close();
}

}  // namespace w16

namespace {
w16::ScanFilter g_scanFilter = nullptr;
}

void w16::SetScanFilter(ScanFilter filter) { g_scanFilter = filter; }

int KeyboardLayoutText(LPSTR lpBuf, int cbBuf) {
    if (!lpBuf || cbBuf <= 0) return 0;
    const w16::KeyLayout& layout = w16::CurrentLayout();
    const char* name = layout.Keymap() ? xkb_keymap_layout_get_name(layout.Keymap(), layout.Group()) : nullptr;
    std::string text = name ? name : "unknown";
    // UTF-8 to Windows-1252 for the characters both have below 0x100.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            unsigned u = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
            out += u >= 0xA0 && u < 0x100 ? static_cast<char>(u) : '?';
        } else {
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
            out += '?';
        }
    }
    int n = static_cast<int>(std::min(out.size(), static_cast<size_t>(cbBuf - 1)));
    std::memcpy(lpBuf, out.data(), static_cast<size_t>(n));
    lpBuf[n] = '\0';
    return n;
}

UINT VkKeyScan(UINT cChar) {
    BYTE ch = static_cast<BYTE>(cChar & 0xFF);
    if (UINT scan = 0; g_scanFilter && g_scanFilter(ch, &scan)) return scan;
    return w16::CurrentLayout().Scan(ch);
}
