// The main window's lamps as the X server shows them, read pixel by pixel:
// the top lamp is red while the port's device is unplugged, whether Tolvan
// is the active application or not, and the lamp of the state comes back
// with the device.
#include <cstdio>
#include <memory>
#include <string>

#include "screen_fixture.h"
#include "w16/commtest.h"

namespace {

using namespace dialogtest;

enum Lamp { kTop, kMiddle, kBottom };

class Lamps : public OnScreen {
protected:
    void SetUp() override {
        OnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        link_ = dir_ / "ttyUSB0";
        device_ = std::make_unique<tolvantest::Pty>();
        ASSERT_TRUE(device_->LinkAt(link_));
        tolvantest::UseSystemProfile(dir_ / "system.ini", {{1, link_}});
        w16test::SetCommRetryInterval(100);
    }
    void TearDown() override {
        w16test::SetCommRetryInterval(0);
        OnScreen::TearDown();
    }

    // The colour in the middle of one lamp, on the screen.
    COLORREF LampPixel(Lamp lamp) const {
        HWND hBox = GetDlgItem(hMain_, IDC_LAMPS);
        RECT r, c;
        GetWindowRect(hBox, &r);
        GetClientRect(hBox, &c);
        int16_t iYinc = static_cast<int16_t>(c.bottom / 4);
        return w16test::ScreenPixel(static_cast<int16_t>(r.left + c.right / 2),
                                    static_cast<int16_t>(r.top + (lamp + 1) * iYinc));
    }
    // Waits (up to three seconds) for the lamps to show lit on top of the
    // others dim; false, with what they showed, when they did not.
    ::testing::AssertionResult Shows(Lamp lit) {
        const COLORREF on[] = {RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 0)};
        const COLORREF dim[] = {RGB(64, 0, 0), RGB(64, 64, 0), RGB(0, 64, 0)};
        COLORREF seen[3] = {};
        bool ok = RunUntil(
            [&] {
                bool all = true;
                for (int i = 0; i < 3; ++i) {
                    seen[i] = LampPixel(static_cast<Lamp>(i));
                    all = all && seen[i] == (i == lit ? on[i] : dim[i]);
                }
                return all;
            },
            3000);
        if (ok) return ::testing::AssertionSuccess();
        char sz[120];
        std::snprintf(sz, sizeof sz, "lamps show %06lX %06lX %06lX", static_cast<unsigned long>(seen[0]),
                      static_cast<unsigned long>(seen[1]), static_cast<unsigned long>(seen[2]));
        w16test::SaveScreenImage(0, dir_ / "lamps.png");
        return ::testing::AssertionFailure() << sz;
    }

    std::string link_;
    std::unique_ptr<tolvantest::Pty> device_;
};

TEST_F(Lamps, TopLampIsRedWhileTheDeviceIsUnplugged) {
    struct Case {
        bool bActive;
        Lamp state;
    };
    for (Case c : {Case{true, kMiddle}, Case{false, kBottom}}) {
        SCOPED_TRACE(c.bActive ? "Tolvan active" : "another application active");
        if (!hMain_) StartMain("[options]\nPort=1\nParity=NONE\nCurrentConfig=generic\n[generic]\nCR=TAB\n");
        w16test::SetAppActive(c.bActive);
        ASSERT_TRUE(GlobalPort.IsOpen());
        EXPECT_TRUE(Shows(c.state));

        device_->Hangup();
        EXPECT_TRUE(Shows(kTop)) << "unplugged";
        // While it stays away the lamp stays red.
        RunFor(1000);
        EXPECT_TRUE(Shows(kTop)) << "still unplugged";

        device_ = std::make_unique<tolvantest::Pty>();
        ASSERT_TRUE(device_->LinkAt(link_));
        EXPECT_TRUE(Shows(c.state)) << "plugged in again";
    }
}

}  // namespace
