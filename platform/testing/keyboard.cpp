// Key outputs for tests (an in-memory recorder and a switch to the log) and
// keyboard layouts reporting what none of ours does.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "w16/testing.h"

namespace w16 {
namespace {

class RecordOutput final : public KeyOutput {
public:
    explicit RecordOutput(std::vector<EVENTMSG>* sink) : sink_(sink) {}
    bool Deliver(const EVENTMSG& ev) override {
        sink_->push_back(ev);
        return true;
    }
    const char* Name() const override { return "record"; }

private:
    std::vector<EVENTMSG>* sink_;
};

}  // namespace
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

void w16test::OverrideScan(BYTE ch, UINT scan) { w16::ScanOverrides()[ch] = scan; }
void w16test::ResetScanOverrides() { w16::ScanOverrides().clear(); }
