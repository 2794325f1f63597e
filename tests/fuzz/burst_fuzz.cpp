// The burst path on outside bytes: what the serial line delivered becomes
// keystroke event blocks, and Harlun plays them to the recorded key output.
// What is typed must be exactly what a plain reading of the conversion
// gives, burst after burst, and every block must be released afterwards.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "com.h"
#include "map.h"
#include "map_rules.h"
#include "message.h"
#include "resources.h"
#include "testview.h"
#include "utility.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

constexpr HINSTANCE kInst = 1;
HWND g_hWnd;
std::vector<EVENTMSG> g_delivered;
std::vector<std::string> g_boxes;
int g_baseBlocks;

using Key = std::pair<UINT, WORD>;

// The conversion as the user would describe it: each character that passes
// the letter filter is its key, with Shift and AltGr held around it as the
// layout says; a carriage return is the key its remap names; the macro
// follows the burst.
// A control character with a rule is what the rule says: a key (with Ctrl
// held around it for CTRL+ names), the characters of a text, or nothing.
// Printable characters the layout has no key for, and control characters
// without a rule that have none either: they are typed as the pair for
// 0xFF, which types nothing, and must be reported.
bool g_untypable;
bool g_noRule;

// bRules: the scan's own characters; false for the characters of a rule's
// text, which take neither rules nor the letter filter nor the macro.
std::vector<Key> Model(const std::string& text, bool bRules = true) {
    std::vector<Key> keys;
    auto press = [&](WORD vk) {
        keys.push_back({WM_KEYDOWN, vk});
    };
    auto release = [&](WORD vk) { keys.push_back({WM_KEYUP, vk}); };
    for (unsigned char c : text) {
        if (bRules && bGlobalNumericOnly && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) continue;
        if (const CONTROLRULE* r = bRules ? ControlRuleFor(c) : nullptr) {
            if (r->bKind == RULE_KEY) {
                if (r->bCtrl) press(VK_CONTROL);
                press(r->wVK);
                release(r->wVK);
                if (r->bCtrl) release(VK_CONTROL);
            } else if (r->bKind == RULE_TEXT) {
                std::vector<Key> typed = Model(r->szText, false);
                keys.insert(keys.end(), typed.begin(), typed.end());
            }
            continue;
        }
        WORD w = static_cast<WORD>(VkKeyScan(c >= 0x80 ? 0xFF00u | c : c));
        if (w == 0xFFFF && c >= 0x20 && c != 0x7F) g_untypable = true;
        if (w == 0xFFFF && (c < 0x20 || c == 0x7F) && c != '\r') g_noRule = true;
        if (c == '\r') w = IniToVK(szGlobalCRRemap);
        BYTE hi = static_cast<BYTE>(w >> 8);
        WORD vk = static_cast<WORD>(w & 0xFF);
        bool shift = hi == 1 || hi == 7, altgr = hi == 6 || hi == 7;
        if (shift) press(VK_SHIFT);
        if (altgr) press(0xA5);
        press(vk);
        release(vk);
        if (altgr) release(0xA5);
        if (shift) release(VK_SHIFT);
    }
    // A rule's text is part of its character, not a scan of its own.
    for (int16_t i = 0; bRules && i < iGlobalEndCnt; ++i) {
        press(iGlobalEnd[i]);
        release(iGlobalEnd[i]);
    }
    return keys;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void Play() {
    MSG m;
    for (long guard = 0; guard < 100000000; ++guard) {
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            DispatchMessage(&m);
            continue;
        }
        if (!PlayingBlock() && !PendingBlocks()) return;
    }
    Fail("the playback never ended");
}

void Setup() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tolvan-fuzz-XXXXXX";
    const char* dir = mkdtemp(templ.data());
    if (!dir || chdir(dir) != 0) Fail("no working directory");
    std::string sys = std::string(dir) + "/system.ini";
    FILE* f = std::fopen(sys.c_str(), "w");
    if (!f) Fail("no system profile");
    // No port: the fuzzer plays the line itself.
    std::fputs("[ports]\nCOM1:=/nonexistent/tty\n[keyboard]\nLayout=us\n[display]\nMode=headless\n", f);
    std::fclose(f);
    setenv("TOLVAN_SYSTEM_INI", sys.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(dir) + "/config").c_str(), 1);
    f = std::fopen("tolvan.ini", "w");
    if (!f) Fail("no settings file");
    std::fputs("[options]\nPort=1\nCurrentConfig=fuzz\n[fuzz]\nCR=CR\n", f);
    std::fclose(f);
    std::strcpy(Ini.szFileName, (std::string(dir) + "/tolvan.ini").c_str());

    w16test::FreezeTickCount(100000);
    w16test::RecordKeys(&g_delivered);
    w16test::RecordMessageBoxes(&g_boxes);
    RegisterTolvanResources(kInst);
    if (!RegisterMainClassForTests(kInst)) Fail("no window class");
    g_hWnd = CreateDialog(kInst, IDD_MAIN, 0, nullptr);
    if (!g_hWnd) Fail("no main window");
    SendMessage(g_hWnd, WM_ACTIVATEAPP, 0, 0);
    Play();
    g_baseBlocks = w16test::GlobalBlocksInUse();
    // The port it could not open.
    g_boxes.clear();
}

const char* const kRemaps[] = {"CR", "TAB", "tab", "", "HOME", "END", "UP", "no such key"};
// Rules of every kind; texts short enough that no burst outgrows its blocks.
const char* const kRules[] = {"TAB", "END", "F5", "CTRL+J", "PAGEDOWN", "\"<GS>\"", "\"a\tB\"", "", "\"\""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    FuzzedDataProvider in(data, size);

    bGlobalNumericOnly = in.ConsumeBool();
    std::strcpy(szGlobalCRRemap, kRemaps[in.ConsumeIntegralInRange<size_t>(0, std::size(kRemaps) - 1)]);
    iGlobalEndCnt = in.ConsumeIntegralInRange<int16_t>(0, 100);
    for (int16_t i = 0; i < iGlobalEndCnt; ++i) iGlobalEnd[i] = in.ConsumeIntegral<uint8_t>();
    // Each input is a mapping loaded afresh, which names again what it has
    // no rule for.
    for (CONTROLRULE& r : GlobalControlRules) r = CONTROLRULE{};
    dwGlobalNoRuleTold = 0;
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        CONTROLRULE& r = GlobalControlRules[in.ConsumeIntegralInRange<int16_t>(0, MAXCONTROLRULES - 1)];
        if (!ParseControlRule(kRules[in.ConsumeIntegralInRange<size_t>(0, std::size(kRules) - 1)], &r))
            Fail("a rule of the list was refused");
    }
    // Shift states the us layout never gives (AltGr, Ctrl, Alt, none at all)
    // for a few characters.
    w16test::ResetScanOverrides();
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        BYTE ch = in.ConsumeIntegral<uint8_t>();
        w16test::OverrideScan(ch, in.ConsumeIntegral<uint16_t>());
    }

    std::vector<Key> expected;
    g_delivered.clear();
    g_boxes.clear();
    g_untypable = false;
    g_noRule = false;
    for (int bursts = in.ConsumeIntegralInRange(1, 4); bursts > 0 && in.remaining_bytes() > 0; --bursts) {
        // A zero byte ends the text of its read; the buffer holds 4094.
        std::string text = in.ConsumeRandomLengthString(4094).c_str();
        std::memset(szGlobalRX, 0, sizeof szGlobalRX);
        std::memcpy(szGlobalRX, text.data(), text.size());
        std::vector<Key> keys = Model(text);
        expected.insert(expected.end(), keys.begin(), keys.end());
        ConvertAndHandOff(g_hWnd);
    }
    std::memset(szGlobalRX, 0, sizeof szGlobalRX);
    Play();

    if (g_delivered.size() != expected.size()) {
        std::fprintf(stderr, "%zu key events typed, %zu expected\n", g_delivered.size(), expected.size());
        Fail("keys lost or invented");
    }
    for (size_t i = 0; i < expected.size(); ++i)
        if (g_delivered[i].message != expected[i].first || (g_delivered[i].paramL & 0xFF) != expected[i].second) {
            std::fprintf(stderr, "key event %zu: %04x %02x typed, %04x %02x expected\n", i, g_delivered[i].message,
                         g_delivered[i].paramL & 0xFFu, expected[i].first, expected[i].second);
            Fail("keys reordered or changed");
        }
    // Bursts that fit their buffer and blocks give no box but the reports of
    // characters that typed nothing, and those reports are never missing.
    bool told = false, toldNoRule = false;
    for (const std::string& box : g_boxes) {
        if (box.find("has no rule for") != std::string::npos) {
            toldNoRule = true;
            continue;
        }
        if (box.find("has no key for these characters") == std::string::npos) {
            std::fprintf(stderr, "%s\n", box.c_str());
            Fail("an unexpected message box");
        }
        told = true;
    }
    if (g_untypable && !told) Fail("characters the layout cannot type were not reported");
    if (g_noRule && !toldNoRule) Fail("control characters without a rule were not reported");
    if (w16test::GlobalBlocksInUse() != g_baseBlocks) Fail("blocks were not released");
    return 0;
}
