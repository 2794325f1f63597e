// A device that goes away while the port is open, and comes back.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "com.h"
#include "process.h"
#include "testview.h"
#include "comm_fixture.h"

namespace {

using namespace std::chrono;

class UnplugTest : public PtyPortTest {
protected:
    // The box names the port and the node it had, the link followed.
    std::string Gone() const {
        return Box("COM1: (" + pty.SlavePath() + ") was unplugged; Tolvan will resume when it is back.");
    }
    CommPort port;
};

TEST_F(UnplugTest, HangupIsReportedOnceAndThePortKeepsAnswering) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_EQ(port.SetComPortParameters(9600, 0, 8, 0, 0, 0), 1);
    pty.Hangup();
    for (int tick = 0; tick < 20; ++tick) EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    EXPECT_EQ(boxes, std::vector<std::string> {Gone()});
    EXPECT_EQ(port.IsOpen(), 1);
    // Nothing else the program does while the device is away shows more.
    char buf[8];
    EXPECT_EQ(port.ReceiveBytes(8, buf), 0);
    EXPECT_EQ(port.FlushRX(), 1);
    EXPECT_EQ(port.FlushTX(), 1);
    EXPECT_EQ(port.SetComPortParameters(4800, 2, 7, 0, 1, 0), 1);
    EXPECT_EQ(port.CloseComPort(), 1);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(UnplugTest, ReadThatMeetsTheHangupReportsIt) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    pty.Hangup();
    char buf[4];
    EXPECT_EQ(port.ReceiveBytes(4, buf), 0);
    EXPECT_EQ(boxes, std::vector<std::string> {Gone()});
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(UnplugTest, CloseStillClosesWhenTheTransmitFlushFails) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    int fd = tolvantest::OpenDescriptorOf(link);
    ASSERT_GE(fd, 0);
    // Nothing has polled since the hang-up, so the flush itself meets it.
    pty.Hangup();
    ASSERT_LT(FlushComm(CommPortView{port}.PortID(), 0), 0);
    EXPECT_EQ(port.CloseComPort(), 1);
    // The driver already knew the device was away, so the close's own
    // flushes succeed and nothing is shown: telling of the hang-up is the
    // poll's (and the next open's) part.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the device is still open";
    EXPECT_STREQ(GetCommDevicePath(CommPortView{port}.PortID()), "");
}

TEST_F(UnplugTest, CloseAfterAFailedTransmitFlushShowsOneMessage) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    int fd = tolvantest::OpenDescriptorOf(link);
    ASSERT_GE(fd, 0);
    pty.Hangup();
    EXPECT_EQ(port.CloseComPort(), 1);
    EXPECT_EQ(boxes, std::vector<std::string> {Gone()});
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the device is still open";
}

// A USB adapter pulled out and plugged in again: a fresh device appears at
// the configured path, and the port picks it up with its settings, for an
// ordinary user too.
TEST_F(UnplugTest, DeviceBackAtThePathIsReopenedWithItsSettings) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_EQ(port.SetComPortParameters(2400, 0, 8, 2, 1, 0), 1);
    pty.Hangup();
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    auto gone = steady_clock::now();
    ASSERT_EQ(boxes.size(), 1u);

    tolvantest::Pty back;
    ASSERT_TRUE(back.LinkAt(link));
    auto deadline = gone + seconds(5);
    while (!back.SlaveOpen() && steady_clock::now() < deadline) {
        EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
        std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(back.SlaveOpen()) << "the port did not reopen the device";
    // Not sooner than the retry interval, so a missing device costs little.
    EXPECT_GE(steady_clock::now() - gone, milliseconds(400));
    EXPECT_FALSE(w16test::CommDeviceAway(CommPortView{port}.PortID()));

    int fd = tolvantest::OpenDescriptorOf(link);
    ASSERT_GE(fd, 0);
    termios t {};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B2400);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    ASSERT_TRUE(back.Send("4006381333931\r"));
    ASSERT_EQ(port.CharsWaitingToBeRead(), 14);
    char buf[14];
    ASSERT_EQ(port.ReceiveBytes(14, buf), 1);
    EXPECT_EQ(std::string(buf, 14), "4006381333931\r");
    EXPECT_EQ(boxes.size(), 1u) << "coming back is not an error";

    // And it can go away and come back again.
    back.Hangup();
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    EXPECT_EQ(boxes.size(), 2u);
}

// A pseudo-terminal's number is given to the next one made, which may be
// someone's terminal window; that is not the device coming back.
TEST_F(UnplugTest, ReusedPseudoTerminalNumberIsNotTakenForTheDevice) {
    w16test::SetCommRetryInterval(20);
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}});
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    std::string number = pty.SlavePath();
    pty.Hangup();
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    tolvantest::Pty other;
    if (other.SlavePath() != number) GTEST_SKIP() << "the number was not reused";
    for (int tick = 0; tick < 10; ++tick) {
        EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
        std::this_thread::sleep_for(milliseconds(25));
    }
    EXPECT_FALSE(other.SlaveOpen());
    EXPECT_TRUE(w16test::CommDeviceAway(CommPortView{port}.PortID()));
}

TEST_F(UnplugTest, DeviceStillAwayIsLookedForQuietly) {
    w16test::SetCommRetryInterval(20);
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    pty.Hangup();
    for (int tick = 0; tick < 10; ++tick) {
        EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
        std::this_thread::sleep_for(milliseconds(25));
    }
    EXPECT_TRUE(w16test::CommDeviceAway(CommPortView{port}.PortID()));
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
