// Every report that arises while a scan is being typed waits until the
// typing has ended and then comes once: a box takes the keyboard focus and
// would receive the rest of the scan.  One case per place that raises such
// a report, the port's and the platform's included.
#include <cstdlib>
#include <functional>
#include <string>

#include "internal/keymap.h"
#include "internal/keyout.h"
#include "wedge_fixture.h"

namespace {

using namespace wedgetest;

struct ReportCase {
    const char* name;
    const char* box;  // how the report begins
    std::function<void(class ReportWhileTyping&)> raise;
};

class ReportWhileTyping : public WedgeTest, public ::testing::WithParamInterface<ReportCase> {
public:
    void Profile(const std::string& keyboard) {
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}},
                                     "[keyboard]\nPace=10\n" + keyboard + "[display]\nMode=headless\n");
    }
    using WedgeTest::Convert;
    using WedgeTest::Send;
    using WedgeTest::Tick;
    HWND Main() const { return hWnd; }
    tolvantest::Pty& Port() { return pty; }

protected:
    void SetUp() override {
        WedgeTest::SetUp();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        Profile("Layout=us\n");
    }
    size_t Matching() const {
        size_t n = 0;
        for (const std::string& b : boxes) n += b.rfind(GetParam().box, 0) == 0;
        return n;
    }
    // No such report may have come while a block is typed or waits.
    void CheckNoneWhileTyping() {
        if (PlayingBlock() || PendingBlocks()) {
            ASSERT_EQ(Matching(), 0u) << ::testing::PrintToString(boxes);
        }
    }
};

TEST_P(ReportWhileTyping, ComesOnceAfterTheTyping) {
    Start();
    Convert(std::string(40, 'a'));
    MSG m;
    while (delivered.empty() && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    ASSERT_EQ(delivered.size(), 1u);
    GetParam().raise(*this);
    CheckNoneWhileTyping();
    ASSERT_TRUE(PlayingBlock() || Matching() > 0) << "the typing ended before the report was raised";
    for (int guard = 0; guard < 100000 && (PlayingBlock() || PendingBlocks()); ++guard) {
        if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            w16test::AdvanceTicks(5);
            continue;
        }
        DispatchMessage(&m);
        CheckNoneWhileTyping();
    }
    ASSERT_FALSE(PlayingBlock());
    // Long enough for the quiet ticks of the port and a report's next turn.
    for (int i = 0; i < 20; ++i) {
        w16test::AdvanceTicks(50);
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    EXPECT_EQ(Matching(), 1u) << ::testing::PrintToString(boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ReportWhileTyping,
    ::testing::Values(
        ReportCase{"BufferOverflow", "Error|Buffer Overflow",
                   [](ReportWhileTyping& t) {
                       std::memset(szGlobalRX, 'x', 4000);
                       t.Send(std::string(95, '5'));
                       t.Tick();
                       std::memset(szGlobalRX, 0, sizeof szGlobalRX);
                   }},
        ReportCase{"CharactersTheLayoutLacks", "Error|The keyboard layout \"English (US)\" has no key",
                   [](ReportWhileTyping& t) { t.Convert("b\xE9"); }},
        ReportCase{"PlaybackCutShort", "Error|Typing was interrupted by a system message",
                   [](ReportWhileTyping&) { MessageBox(0, "system", "Box", MB_OK | MB_SYSTEMMODAL); }},
        ReportCase{"KeyOutputNotHad", "Keyboard Output|The key output \"log\" needs a file name",
                   [](ReportWhileTyping& t) {
                       t.Profile("Layout=us\nOutput=log\n");
                       w16::SetKeyOutput(nullptr);
                   }},
        ReportCase{"LayoutNotKnown", "Keyboard Layout|The keyboard layout \"nosuchlayout\"",
                   [](ReportWhileTyping& t) {
                       t.Profile("Layout=nosuchlayout\n");
                       w16::ResetLayout();
                       t.Convert("b");
                   }},
        ReportCase{"DeviceUnplugged", "Communications Error|COM1: (",
                   [](ReportWhileTyping& t) {
                       t.Port().Hangup();
                       t.Tick();
                   }}),
    [](const ::testing::TestParamInfo<ReportCase>& i) { return std::string(i.param.name); });

// Reports that waited come in the order they were raised, before the one
// the close itself raises.
TEST_F(WedgeTest, ReportsThatWaitedComeInOrderBeforeTheCloseReport) {
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}},
                                 "[keyboard]\nLayout=us\nPace=10\n[display]\nMode=headless\n");
    Start();
    Convert(std::string(40, 'a') + "\xE9");
    MSG m;
    while (delivered.empty() && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    Convert("\xF1");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    SendMessage(hWnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(boxes.size(), 3u) << ::testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("last scan: \xE9\n"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("last scan: \xF1\n"), std::string::npos) << boxes[1];
    EXPECT_EQ(boxes[2].rfind("Error|Tolvan was closed before", 0), 0u) << boxes[2];
}

}  // namespace
