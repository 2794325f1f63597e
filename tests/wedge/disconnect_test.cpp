// The device pulled out in the middle of a scan: what had arrived of it is
// half a bar code, which must not be typed as if whole, nor run together
// with the scan that follows the replug.
#include <chrono>
#include <thread>

#include "w16/commtest.h"
#include "wedge_fixture.h"

namespace {

using namespace wedgetest;
using namespace std::chrono;

struct Cut {
    const char* half;   // what had arrived of the scan
    bool bReadMeetsIt;  // the hang-up found by a read rather than by the poll
    const char* box;    // what the box adds to the unplug's words
};

class DisconnectTest : public WedgeTest, public ::testing::WithParamInterface<Cut> {
protected:
    void SetUp() override {
        WedgeTest::SetUp();
        link = dir / "ttyTEST0";
        ASSERT_TRUE(pty.LinkAt(link));
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, link}}, "[keyboard]\nLayout=us\n[display]\nMode=headless\n");
        w16test::SetCommRetryInterval(20);
    }
    void TearDown() override {
        WedgeTest::TearDown();
        w16test::SetCommRetryInterval(0);
    }
    // Ticks until the port has reopened the device at the link.
    bool TickUntilReopened(tolvantest::Pty& back) {
        for (auto deadline = steady_clock::now() + seconds(5); steady_clock::now() < deadline;) {
            Tick();
            if (back.SlaveOpen()) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
    std::string link;
};

TEST_P(DisconnectTest, TheUnfinishedScanIsDiscardedAndCountedAndTheNextIsTypedAlone) {
    const Cut& c = GetParam();
    const std::string gone = "Communications Error|COM1: (" + pty.SlavePath() + ") was unplugged; Tolvan will resume when it is back.";
    Start("CR=CR\n");
    if (*c.half) {
        Send(c.half);
        Tick();
        ASSERT_STREQ(szGlobalRX, c.half);
    }
    pty.Hangup();
    if (c.bReadMeetsIt) {
        char buf[4];
        EXPECT_EQ(GlobalPort.ReceiveBytes(4, buf), 0);
    }
    Tick();
    EXPECT_EQ(boxes, std::vector<std::string>{gone + c.box});
    EXPECT_STREQ(szGlobalRX, "");
    Tick(10);
    Play();
    EXPECT_TRUE(Typed().empty());

    tolvantest::Pty back;
    ASSERT_TRUE(back.LinkAt(link));
    ASSERT_TRUE(TickUntilReopened(back));
    ASSERT_TRUE(back.Send("After\r"));
    Tick(5);
    Play();
    EXPECT_EQ(Typed(), Shifted(0x41) + Pair(0x46) + Pair(0x54) + Pair(0x45) + Pair(0x52) + Pair(0x0D));
    EXPECT_EQ(boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DisconnectTest,
    ::testing::Values(Cut{"HALF", false, " The 4 characters received of the unfinished scan were discarded: scan it again."},
                      Cut{"H", false, " The 1 character received of the unfinished scan was discarded: scan it again."},
                      Cut{"HALF", true, " The 4 characters received of the unfinished scan were discarded: scan it again."},
                      Cut{"", false, ""}));

}  // namespace
