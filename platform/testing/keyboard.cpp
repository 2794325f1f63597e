// Key outputs for tests (an in-memory recorder, a switch to the log, the
// outputs opened as the user would be told why they cannot be) and
// keyboard layouts reporting what none of ours does.
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "w16/keyboard.h"
#include "w16/keytesting.h"
#include "w16/testing.h"

namespace w16 {
namespace {

class RecordOutput final : public KeyOutput {
public:
    // The vector is borrowed, so it must outlive this output or be replaced through
    // RecordKeys(nullptr) first.
    explicit RecordOutput(std::vector<EVENTMSG>* sink) : sink_(sink) {}
    bool Deliver(const EVENTMSG& ev) override {
        sink_->push_back(ev);
        return true;
    }
    const char* Name() const override { return "record"; }

private:
    std::vector<EVENTMSG>* sink_;
};

std::unique_ptr<KeyOutput> Told(std::unique_ptr<KeyOutput> out, const std::string& why) {
    if (!out) TellKeyboardTrouble(why);
    return out;
}

}  // namespace

std::unique_ptr<KeyOutput> MakeXTestOutput() {
    std::string why;
    auto out = OpenXTestOutput(&why);
    return Told(std::move(out), why);
}

std::unique_ptr<KeyOutput> MakeUInputOutputAt(const char* path) {
    std::string why;
    auto out = OpenUInputOutputAt(path, &why);
    return Told(std::move(out), why);
}

std::unique_ptr<KeyOutput> MakeUInputOutput() { return MakeUInputOutputAt("/dev/uinput"); }

}  // namespace w16

namespace w16test {

void RecordKeys(std::vector<EVENTMSG>* sink) {
    w16::SetKeyOutput(sink ? std::make_unique<w16::RecordOutput>(sink) : nullptr);
}

void SetKeyLog(const std::string& path) {
    auto out = w16::MakeLogOutput(path);
    if (!out) {
        // A test that cannot see its keys cannot pass; say why right here.
        std::perror(path.c_str());
        std::abort();
    }
    w16::SetKeyOutput(std::move(out));
}

}  // namespace w16test

namespace {

// What a test made VkKeyScan answer, whatever shift state it names.
std::map<BYTE, UINT>& Overrides() {
    static std::map<BYTE, UINT> m;
    return m;
}

}  // namespace

void w16test::OverrideScan(BYTE ch, UINT scan) { Overrides()[ch] = scan; }

void w16test::ResetScanOverrides() { Overrides().clear(); }

// In place of the shipped src/keyboard/vk_key_scan.cpp.
UINT VkKeyScan(UINT cChar) {
    BYTE ch = static_cast<BYTE>(cChar & 0xFF);
    auto it = Overrides().find(ch);
    return it != Overrides().end() ? it->second : w16::ScanOnCurrentLayout(ch);
}

std::u32string w16test::Replay(const w16::KeyLayout& layout, const EVENTMSG* events, size_t count) {
    std::u32string out;
    xkb_keymap* km = layout.Keymap();
    if (!km) return out;
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> st(xkb_state_new(km), &xkb_state_unref);
    if (!st) return out;
    // Only the locked layout is set, to the layout's own group; no modifier starts out held.
    xkb_state_update_mask(st.get(), 0, 0, 0, 0, 0, layout.Group());
    for (size_t i = 0; i < count; ++i) {
        const EVENTMSG& ev = events[i];
        // The virtual key is the low byte of paramL: 0x1E41 gives 0x41. Keys the layout lacks are
        // skipped.
        uint32_t kc = layout.KeycodeForVk(static_cast<BYTE>(ev.paramL & 0xFF));
        if (!kc) continue;
        if (ev.message == WM_KEYDOWN) {
            // Read before the state is updated, so the character reflects the modifiers held by
            // earlier events and not the key's own effect.
            char32_t c = xkb_state_key_get_utf32(st.get(), kc);
            // Drops 0, which a key such as Shift yields, and other control codes: Ctrl+A gives
            // 0x01 and is left out.
            if (c >= 0x20 || c == 0x08 || c == 0x09 || c == 0x0D || c == 0x1B) out.push_back(c);
            xkb_state_update_key(st.get(), kc, XKB_KEY_DOWN);
        } else if (ev.message == WM_KEYUP) {
            // Without the release, a modifier would stay held for the events that follow.
            xkb_state_update_key(st.get(), kc, XKB_KEY_UP);
        }
    }
    return out;
}
