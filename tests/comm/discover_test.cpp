// COM1: to COM4: without [ports] lines: the serial devices present, found in
// a directory laid out as /dev is (TOLVAN_DEV_DIR), whose serial/by-id links
// lead to pseudo-terminals the test plays readers on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "com.h"
#include "process.h"
#include "pty.h"
#include "tempdir.h"
#include "testview.h"
#include "w16/commtest.h"
#include "w16/testing.h"
#include "win16.h"

namespace {

using namespace std::chrono;

const std::string kTolvan = std::string(TOLVAN_BINARY_DIR) + "/bin/tolvan";

class DiscoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir((dir / "dev").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "dev/serial").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(byId.c_str(), 0755), 0);
        setenv("TOLVAN_DEV_DIR", (dir / "dev").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        Profile("");
        w16test::RecordMessageBoxes(&boxes);
        w16test::SetCommRetryInterval(20);
    }
    void TearDown() override {
        for (int16_t id = 0; id < 4; ++id) CloseComm(id);
        w16test::RecordMessageBoxes(nullptr);
        w16test::SetCommRetryInterval(0);
    }
    void Profile(const std::string& text) {
        tolvantest::WriteFile(dir / "system.ini", text);
        setenv("TOLVAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);
    }
    // A reader plugged in: a pseudo-terminal linked at name in dev/.
    tolvantest::Pty& Plug(const std::string& name) {
        readers.push_back(std::make_unique<tolvantest::Pty>());
        EXPECT_TRUE(readers.back()->LinkAt(dir / ("dev/" + name)));
        return *readers.back();
    }
    static std::vector<std::string> Table() {
        char sz[2048];
        GetCommPortTable(sz, sizeof sz);
        std::vector<std::string> rows;
        std::string all = sz;
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at);
            rows.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return rows;
    }
    static std::string Device(int n) {
        char sz[256];
        GetProfileString("ports", ("COM" + std::to_string(n) + ":").c_str(), "", sz, sizeof sz);
        return sz;
    }
    bool PollUntilOpen(CommPort& port, tolvantest::Pty& reader) {
        for (auto until = steady_clock::now() + seconds(5); steady_clock::now() < until;) {
            port.CharsWaitingToBeRead();
            if (reader.SlaveOpen()) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    tolvantest::TempDir dir;
    const std::string byId = dir / "dev/serial/by-id";
    std::vector<std::unique_ptr<tolvantest::Pty>> readers;
    std::vector<std::string> boxes;
};

// USB readers in the order of their by-id names (not of their plugging
// in), a USB node without a by-id link after them, and a ttyS node that is
// no UART left out; a replug puts the reader back where it was.
TEST_F(DiscoverTest, PortsAreTheDevicesPresentInAStableOrder) {
    tolvantest::Pty& b = Plug("serial/by-id/usb-Scale_B-if00");
    tolvantest::Pty& a = Plug("serial/by-id/usb-Reader_A-if00");
    tolvantest::Pty& acm = Plug("ttyACM3");
    Plug("ttyS0");  // a pseudo-terminal answers no UART's questions
    // The same device under its kernel name as well is listed once.
    ASSERT_EQ(symlink(a.SlavePath().c_str(), (dir / "dev/ttyACM0").c_str()), 0);
    std::vector<std::string> want = {
        "COM1:\t" + a.SlavePath() + "\tusb-Reader_A-if00\tusb",
        "COM2:\t" + b.SlavePath() + "\tusb-Scale_B-if00\tusb",
        "COM3:\t" + acm.SlavePath() + "\t-\tusb",
        "COM4:\t-\t-\tnone",
    };
    EXPECT_EQ(Table(), want);
    EXPECT_EQ(Device(1), a.SlavePath());
    EXPECT_EQ(Device(4), "");

    readers[1]->Hangup();  // reader A unplugged: the rest move up
    unlink((dir / "dev/ttyACM0").c_str());
    EXPECT_EQ(Table()[0], "COM1:\t" + b.SlavePath() + "\tusb-Scale_B-if00\tusb");
    tolvantest::Pty& back = Plug("serial/by-id/usb-Reader_A-if00");
    want[0] = "COM1:\t" + back.SlavePath() + "\tusb-Reader_A-if00\tusb";
    EXPECT_EQ(Table(), want);
}

// A [ports] line wins for its port, and the device it names is not handed
// to another port.
TEST_F(DiscoverTest, PortsLinesWin) {
    tolvantest::Pty& a = Plug("serial/by-id/usb-Reader_A-if00");
    tolvantest::Pty& b = Plug("serial/by-id/usb-Scale_B-if00");
    tolvantest::Pty other;
    Profile("[ports]\nCOM1:=" + other.SlavePath() + "\nCOM3:=" + byId + "/usb-Reader_A-if00\n");
    EXPECT_EQ(Table(), (std::vector<std::string>{
                           "COM1:\t" + other.SlavePath() + "\t-\tports " + dir / "system.ini",
                           "COM2:\t" + b.SlavePath() + "\tusb-Scale_B-if00\tusb",
                           "COM3:\t" + byId + "/usb-Reader_A-if00\t-\tports " + dir / "system.ini",
                           "COM4:\t-\t-\tnone",
                       }));
    CommPort port;
    ASSERT_EQ(port.OpenComPort(2, 4096, 4096), 1);
    EXPECT_TRUE(b.SlaveOpen());
    EXPECT_FALSE(a.SlaveOpen());
}

// A refused open of a device found says how it was found.
TEST_F(DiscoverTest, RefusedOpenOfAFoundDeviceSaysSo) {
    Plug("serial/by-id/usb-Reader_A-if00");
    CommPort first, second;
    ASSERT_EQ(first.OpenComPort(1, 4096, 4096), 1);
    EXPECT_EQ(second.OpenComPort(1, 4096, 4096), 0);
    const std::string device = byId + "/usb-Reader_A-if00";
    EXPECT_EQ(boxes, std::vector<std::string>{"Communications Error|Device already open.\n\nThe device is " + device +
                                              ", found for COM1:, as the [ports] section of " + dir / "system.ini" +
                                              " has no COM1: line.\nThis Tolvan already holds " + device +
                                              " as COM1:."});
}

TEST_F(DiscoverTest, ListPortsPrintsTheTable) {
    tolvantest::Pty& a = Plug("serial/by-id/usb-Reader_A-if00");
    Profile("[ports]\nCOM3:=/dev/null\n");
    auto r = tolvantest::RunProgram({kTolvan, "--list-ports"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string sys = dir / "system.ini";
    auto pad = [](std::string s, size_t n) { return s + std::string(n - s.size(), ' '); };
    size_t w = std::max(a.SlavePath().size(), std::string("/dev/null").size());
    std::string want = "port   " + pad("device", w) + "  by-id name         from\n" +
                       "COM1:  " + pad(a.SlavePath(), w) + "  usb-Reader_A-if00  USB serial device\n" +
                       "COM2:  " + pad("-", w) + "  -                  no device\n" +
                       "COM3:  " + pad("/dev/null", w) + "  -                  [ports] of " + sys + "\n" +
                       "COM4:  " + pad("-", w) + "  -                  no device\n";
    EXPECT_EQ(r.out, want);
    // --print-setup names the device of the port the settings choose.
    r = tolvantest::RunProgram({kTolvan, "--print-setup"}, {"TOLVAN_SETTINGS_DIR=" + dir / "kept"});
    EXPECT_NE(r.out.find("\nsettings-port=COM1:\nsettings-port-device=" + a.SlavePath() + "\nsettings-port-from=usb\n"),
              std::string::npos)
        << r.out;
}

// No device at the start: the port waits for one and says so once; a
// reader plugged in later is taken as a replugged one is, also by an
// ordinary user.
TEST_F(DiscoverTest, AReaderPluggedInLaterIsTaken) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    CommPort port;
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    EXPECT_EQ(port.IsDevicePresent(), 0);
    for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Communications Error|No serial device is plugged in for COM1: (no [ports] line names one, and "
                        "no USB serial device or built-in serial port was found); Tolvan will read from the first one "
                        "plugged in for COM1:.");
    ASSERT_EQ(port.SetComPortParameters(2400, 0, 8, 0, 0, 0), 1);

    tolvantest::Pty& reader = Plug("serial/by-id/usb-Reader_A-if00");
    ASSERT_TRUE(PollUntilOpen(port, reader));
    EXPECT_EQ(port.IsDevicePresent(), 1);
    ASSERT_TRUE(reader.Send("4006381333931\r"));
    ASSERT_EQ(port.CharsWaitingToBeRead(), 14);
    char buf[14];
    ASSERT_EQ(port.ReceiveBytes(14, buf), 1);
    EXPECT_EQ(std::string(buf, 14), "4006381333931\r");
    EXPECT_EQ(boxes.size(), 1u);

    // Unplugged, it is named with its port; the port waits for that reader
    // and not for another one that now comes first.
    reader.Hangup();
    port.CharsWaitingToBeRead();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Communications Error|COM1: (" + reader.SlavePath() +
                            ") was unplugged; Tolvan will resume when it is back.");
    tolvantest::Pty& first = Plug("serial/by-id/usb-AAA-if00");
    for (int tick = 0; tick < 10; ++tick) {
        port.CharsWaitingToBeRead();
        std::this_thread::sleep_for(milliseconds(25));
    }
    EXPECT_FALSE(first.SlaveOpen());
    tolvantest::Pty& back = Plug("serial/by-id/usb-Reader_A-if00");
    EXPECT_TRUE(PollUntilOpen(port, back));
}

// A reader keeps the number it had, also in a later run: plugged in
// beside it, another whose by-id name sorts first takes the next free
// number, and while it is away its port waits for it and says so.  The
// numbers are kept in the user's state, so this runs as an ordinary user
// too.
TEST_F(DiscoverTest, AReaderKeepsItsNumberWhenAnotherIsPluggedIn) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    tolvantest::Pty& zeta = Plug("serial/by-id/usb-Zeta-if00");
    {
        CommPort port;
        ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
        EXPECT_TRUE(zeta.SlaveOpen());
        port.CloseComPort();
    }
    EXPECT_EQ(tolvantest::ReadFile(dir / "state/tolvan/ports"), "COM1:=usb-Zeta-if00\n");
    tolvantest::Pty& alpha = Plug("serial/by-id/usb-Alpha-if00");
    EXPECT_EQ(Table(), (std::vector<std::string>{
                           "COM1:\t" + zeta.SlavePath() + "\tusb-Zeta-if00\tusb",
                           "COM2:\t" + alpha.SlavePath() + "\tusb-Alpha-if00\tusb",
                           "COM3:\t-\t-\tnone",
                           "COM4:\t-\t-\tnone",
                       }));
    {
        CommPort port;
        ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
        EXPECT_TRUE(zeta.SlaveOpen());
        EXPECT_FALSE(alpha.SlaveOpen());
        port.CloseComPort();
    }
    // Away at the start: COM1 waits for it, Alpha keeps COM2.
    readers[0]->Hangup();
    EXPECT_EQ(Table()[0], "COM1:\t-\tusb-Zeta-if00\tkept");
    EXPECT_EQ(Table()[1], "COM2:\t" + alpha.SlavePath() + "\tusb-Alpha-if00\tusb");
    CommPort port;
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    EXPECT_FALSE(alpha.SlaveOpen());
    EXPECT_EQ(boxes, std::vector<std::string>{"Communications Error|COM1: waits for its reader " + byId +
                                              "/usb-Zeta-if00, which it had before and which is not plugged in; "
                                              "Tolvan will read from it once it is. Another reader keeps a port of "
                                              "its own: choose that port under Communications."});
    tolvantest::Pty& back = Plug("serial/by-id/usb-Zeta-if00");
    EXPECT_TRUE(PollUntilOpen(port, back));
    EXPECT_FALSE(alpha.SlaveOpen());
    EXPECT_EQ(tolvantest::ReadFile(dir / "state/tolvan/ports"), "COM1:=usb-Zeta-if00\n");
}

}  // namespace
