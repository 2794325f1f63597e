// CommPort on real pseudo-terminals: line settings, bytes, refusals and the
// messages the user sees.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "com.h"
#include "console.h"
#include "process.h"
#include "testview.h"
#include "comm_fixture.h"

namespace {

struct LineCase {
    int16_t iSpeed, iParity, iDataBits, iStopBits, bXOnXOff, bHardware;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;  // PARENB | PARODD | CMSPAR as asked
};

constexpr LineCase kLines[] = {
    // The program's defaults, first on a fresh port: some kernels refuse
    // parity on a pseudo-terminal outright.
    {9600, 2, 8, 0, 0, 0, B9600, CS8, PARENB},
    {300, 0, 8, 0, 0, 0, B300, CS8, 0},
    {1200, 1, 7, 0, 1, 0, B1200, CS7, PARENB | PARODD},
    {2400, 2, 7, 2, 0, 1, B2400, CS7, PARENB},
    {4800, 3, 6, 1, 1, 1, B4800, CS6, PARENB | PARODD | CMSPAR},
    {9600, 0, 5, 1, 0, 0, B9600, CS5, 0},
    {19200, 2, 8, 2, 1, 0, B19200, CS8, PARENB},
    {9600, 4, 8, 0, 0, 0, B9600, CS8, PARENB | CMSPAR},
};

class CommPortTest : public PtyPortTest {
protected:
    termios DeviceLine() {
        termios t {};
        int fd = tolvantest::OpenDescriptorOf(link);
        EXPECT_GE(fd, 0) << "the port holds no descriptor on " << link;
        if (fd >= 0) {
            EXPECT_EQ(tcgetattr(fd, &t), 0);
        }
        return t;
    }
    CommPort port;
};

TEST_F(CommPortTest, LineSettingsReachTheDevice) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(testing::Message() << c.iSpeed << " parity " << c.iParity << " bits " << c.iDataBits
                                        << " stop " << c.iStopBits << " xon " << c.bXOnXOff << " cts " << c.bHardware);
        ASSERT_EQ(port.SetComPortParameters(c.iSpeed, c.iParity, c.iDataBits, c.iStopBits, c.bXOnXOff, c.bHardware), 1);
        termios dev = DeviceLine();
        EXPECT_EQ(cfgetispeed(&dev), c.speed);
        EXPECT_EQ(cfgetospeed(&dev), c.speed);
        EXPECT_EQ((dev.c_cflag & CSTOPB) != 0, c.iStopBits != 0);
        EXPECT_EQ((dev.c_cflag & CRTSCTS) != 0, c.bHardware != 0);
        EXPECT_EQ((dev.c_iflag & IXON) != 0, c.bXOnXOff != 0);
        EXPECT_EQ((dev.c_iflag & IXOFF) != 0, c.bXOnXOff != 0);
        EXPECT_EQ(dev.c_cc[VSTART], 0x11);
        EXPECT_EQ(dev.c_cc[VSTOP], 0x13);
        EXPECT_TRUE(dev.c_cflag & CLOCAL);
        EXPECT_TRUE(dev.c_cflag & CREAD);
        // Raw 8-bit input: nothing translated, stripped, checked or echoed.
        EXPECT_EQ(dev.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IUCLC | IXANY), 0u);
        EXPECT_EQ(dev.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(dev.c_oflag & OPOST, 0u);
        EXPECT_EQ(dev.c_cc[VMIN], 0);
        // A pseudo-terminal forces eight bits without parity; what the
        // driver asked of it is what a real line gets.
        termios asked {};
        ASSERT_TRUE(w16test::AppliedCommLine(CommPortView{port}.PortID(), &asked));
        EXPECT_EQ(asked.c_cflag & CSIZE, c.size);
        EXPECT_EQ(asked.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ(asked.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR), dev.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR));

        EXPECT_EQ(CommPortView{port}.RecordedSpeed(), c.iSpeed);
        EXPECT_EQ(CommPortView{port}.RecordedParity(), c.iParity);
        EXPECT_EQ(CommPortView{port}.RecordedDataBits(), c.iDataBits);
        EXPECT_EQ(CommPortView{port}.RecordedStopBits(), c.iStopBits);
        EXPECT_EQ(CommPortView{port}.RecordedXOnXOff(), c.bXOnXOff);
        EXPECT_EQ(CommPortView{port}.RecordedHardware(), c.bHardware);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommPortTest, RefusedSettingsKeepThePreviousLine) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_EQ(port.SetComPortParameters(2400, 2, 7, 0, 1, 0), 1);
    termios before = DeviceLine();
    struct Refused {
        int16_t iSpeed, iParity, iDataBits, iStopBits;
        const char* why;  // what the box adds to the driver's word
    };
    // 4 data bits (the dialog offers them), a rate termios lacks, 0 baud,
    // 9 data bits, parity and stop codes beyond the tables.
    const Refused cases[] = {
        {9600, 0, 4, 0, "The port does not take 4 data bits (the DataBits setting); it takes 5 to 8."},
        {12345, 0, 8, 0, "The port does not take 12345 baud (the Baud setting)."},
        {0, 0, 8, 0, "The port does not take 0 baud (the Baud setting)."},
        {9600, 0, 9, 0, "The port does not take 9 data bits (the DataBits setting); it takes 5 to 8."},
        {9600, 5, 8, 0, "The port does not take parity 5 (the Parity setting)."},
        {9600, 0, 8, 3, "The port does not take stop bits 3 (the StopBits setting)."},
    };
    for (const Refused& r : cases) {
        SCOPED_TRACE(testing::Message() << r.iSpeed << " " << r.iParity << " " << r.iDataBits << " " << r.iStopBits);
        boxes.clear();
        EXPECT_EQ(port.SetComPortParameters(r.iSpeed, r.iParity, r.iDataBits, r.iStopBits, 0, 1), 0);
        EXPECT_EQ(boxes, std::vector<std::string> {Box(std::string("Requested mode is not supported.\n\n") + r.why)});
        termios after = DeviceLine();
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(CommPortView{port}.RecordedSpeed(), 2400);
        EXPECT_EQ(CommPortView{port}.RecordedParity(), 2);
        EXPECT_EQ(CommPortView{port}.RecordedDataBits(), 7);
        EXPECT_EQ(CommPortView{port}.RecordedStopBits(), 0);
        EXPECT_EQ(CommPortView{port}.RecordedXOnXOff(), 1);
        EXPECT_EQ(CommPortView{port}.RecordedHardware(), 0);
    }
    // The codes themselves, which the user never sees.
    DCB dcb {};
    dcb.Id = static_cast<BYTE>(CommPortView{port}.PortID());
    dcb.ByteSize = 4;
    dcb.BaudRate = 9600;
    EXPECT_EQ(SetCommState(&dcb), IE_BYTESIZE);
    dcb.ByteSize = 8;
    dcb.BaudRate = 1000;
    EXPECT_EQ(SetCommState(&dcb), IE_BAUDRATE);
    COMSTAT stat;
    EXPECT_EQ(static_cast<UINT>(GetCommError(CommPortView{port}.PortID(), &stat)), CE_MODE);
    EXPECT_EQ(GetCommError(CommPortView{port}.PortID(), &stat), 0);
}

TEST_F(CommPortTest, EveryByteValueArrivesUnchanged) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_EQ(port.SetComPortParameters(9600, 0, 8, 0, 0, 0), 1);
    std::string sent;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) sent.push_back(static_cast<char>(b));
    ASSERT_TRUE(pty.Send(sent));
    ASSERT_EQ(port.CharsWaitingToBeRead(), 512);
    // A read of part of the queue takes exactly that part.
    char first[100];
    ASSERT_EQ(port.ReceiveBytes(100, first), 1);
    EXPECT_EQ(std::string(first, 100), sent.substr(0, 100));
    ASSERT_EQ(port.CharsWaitingToBeRead(), 412);
    char rest[412];
    ASSERT_EQ(port.ReceiveBytes(412, rest), 1);
    EXPECT_EQ(std::string(rest, 412), sent.substr(100));
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommPortTest, FlushesEmptyTheReceiveQueue) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_TRUE(pty.Send("0123456789"));
    ASSERT_EQ(port.CharsWaitingToBeRead(), 10);
    EXPECT_EQ(port.FlushRX(), 1);
    EXPECT_EQ(port.FlushTX(), 1);
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    ASSERT_TRUE(pty.Send("A"));
    EXPECT_EQ(port.CharsWaitingToBeRead(), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommPortTest, SendBytesReachTheOtherSide) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_EQ(port.SetComPortParameters(9600, 0, 8, 0, 0, 0), 1);
    ASSERT_EQ(port.SendBytes(5, "\r\n\0\xff" "a"), 1);
    EXPECT_EQ(pty.Receive(), std::string("\r\n\0\xff" "a", 5));
}

// A pseudo-terminal whose far end stays open (the virtual reader, socat)
// keeps exclusive mode past the last close; only root's opens ignore it, so
// this runs again as an ordinary user.
TEST_F(CommPortTest, ClosedPortCanBeOpenedAgainByUsAndByOthers) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1) << (boxes.empty() ? "" : boxes.back());
        ASSERT_EQ(port.SetComPortParameters(9600, 0, 8, 0, 0, 0), 1);
        ASSERT_TRUE(pty.Send("12\r"));
        ASSERT_EQ(port.CharsWaitingToBeRead(), 3);
        char buf[3];
        ASSERT_EQ(port.ReceiveBytes(3, buf), 1);
        EXPECT_EQ(port.CloseComPort(), 1);
    }
    // A program that does not lock gets the line once we let go.
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) close(fd);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A Tolvan killed outright closes nothing itself: the port must still be
// free for the next start while the reader's far end stays open, and no
// other program that locks the line gets it while it is held.  Root's
// opens ignore exclusive mode, so this runs again as an ordinary user.
TEST_F(CommPortTest, APortHeldByAKilledProgramCanBeOpenedAgain) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int toParent[2];
        ASSERT_EQ(pipe(toParent), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int16_t id = OpenComm("COM1", 4096, 4096);
            (void)!write(toParent[1], &id, sizeof id);
            for (;;) pause();
        }
        close(toParent[1]);
        int16_t childId = -100;
        bool got = read(toParent[0], &childId, sizeof childId) == static_cast<ssize_t>(sizeof childId);
        close(toParent[0]);
        // Held: a program that locks the line is refused.
        int other = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        bool lockedOut = other < 0 || flock(other, LOCK_EX | LOCK_NB) != 0;
        if (other >= 0) close(other);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(got);
        ASSERT_GE(childId, 0);
        EXPECT_TRUE(lockedOut);
        EXPECT_EQ(port.OpenComPort(1, 4096, 4096), 1) << (boxes.empty() ? "" : boxes.back());
        EXPECT_TRUE(boxes.empty());
        ASSERT_TRUE(pty.Send("ab"));
        EXPECT_EQ(port.CharsWaitingToBeRead(), 2);
        port.CloseComPort();
        boxes.clear();
    }
}

TEST_F(CommPortTest, SecondOpenInThisProcessIsRefused) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    // The same port, and another name for the same device.
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, link}, {2, pty.SlavePath()}});
    for (int16_t iPort : {1, 2}) {
        CommPort second;
        boxes.clear();
        EXPECT_EQ(second.OpenComPort(iPort, 4096, 4096), 0);
        EXPECT_EQ(second.IsOpen(), 0);
        EXPECT_EQ(CommPortView{second}.PortID(), IE_OPEN);
        ASSERT_EQ(boxes.size(), 1u);
        std::string device = iPort == 1 ? link : pty.SlavePath();
        EXPECT_EQ(boxes[0], Box("Device already open.\n\nThe device is " + device + ", from the line COM" +
                                std::to_string(iPort) + ":=" + device + " in the [ports] section of " +
                                dir / "system.ini" + ".\nThis Tolvan already holds " + device + " as COM1:."));
    }
    // The holder is untouched.
    ASSERT_TRUE(pty.Send("xy"));
    EXPECT_EQ(port.CharsWaitingToBeRead(), 2);
}

TEST_F(CommPortTest, PortHeldByAnotherProcessIsRefused) {
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int16_t id = OpenComm("COM1", 4096, 4096);
        (void)!write(toParent[1], &id, sizeof id);
        char c;
        (void)!read(toChild[0], &c, 1);
        _exit(0);
    }
    int16_t childId = -100;
    bool got = read(toParent[0], &childId, sizeof childId) == static_cast<ssize_t>(sizeof childId);
    int16_t ok = got && childId >= 0 ? port.OpenComPort(1, 4096, 4096) : -1;
    (void)!write(toChild[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(got);
    ASSERT_GE(childId, 0);
    EXPECT_EQ(ok, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(Box("Device already open.\n\nThe device is " + link), 0), 0u) << boxes[0];
    // The holder is named as fuser would name it: the child of this test.
    std::string self = tolvantest::ReadFile("/proc/self/comm");
    self = self.substr(0, self.find('\n'));
    EXPECT_NE(boxes[0].find("\nAnother program holds " + link + ": " + self + " (process " + std::to_string(child) + ")."),
              std::string::npos)
        << boxes[0];
    // Once the other program has let go, the port is ours.
    EXPECT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// A pseudo-terminal's reader keeps the node open beside its own end; the
// box names the program that really has the port to itself, not the
// reader.  Root's opens ignore exclusive mode, so this runs as an ordinary
// user.
TEST_F(CommPortTest, TheHolderNamedIsNotTheReaderAtTheFarEnd) {
    if (geteuid() == 0) {
        tolvantest::PassesAsNobody();
        return;
    }
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    // child 0 is the reader: the far end (inherited) and the node; child 1
    // has the node alone, in exclusive mode.
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            if (i == 1) close(pty.MasterFd());
            int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
            char ok = fd >= 0 && (i == 0 || ioctl(fd, TIOCEXCL) == 0) ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            (void)!read(stop[0], &ok, 1);
            _exit(0);
        }
        char ok = 'n';
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
    }
    EXPECT_EQ(port.OpenComPort(1, 4096, 4096), 0);
    (void)!write(stop[1], "xx", 2);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], stop[0], stop[1]}) close(fd);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\nAnother program holds " + link + ": "), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("(process " + std::to_string(children[1]) + ")."), std::string::npos) << boxes[0];
}

// Exclusive mode that a program ended without clearing: no one holds the
// device, and the box says so instead of blaming another program.  Root's
// opens ignore the mode, so this runs as an ordinary user.
TEST_F(CommPortTest, ExclusiveModeWithoutAHolderIsToldAsSuch) {
    if (geteuid() == 0) {
        tolvantest::PassesAsNobody();
        return;
    }
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
    close(fd);
    EXPECT_EQ(port.OpenComPort(1, 4096, 4096), 0);
    EXPECT_EQ(CommPortView{port}.PortID(), IE_OPEN);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(Box("Device already open.\n\nThe device is " + link), 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("\n" + link + " is in exclusive use, but no program of yours has it open"),
              std::string::npos)
        << boxes[0];
    EXPECT_EQ(boxes[0].find("Another program holds"), std::string::npos) << boxes[0];
}

TEST_F(CommPortTest, OpenRefusalsShowTheirMessages) {
    std::string missing = dir / "ttyGONE";
    std::string plain = dir / "notes.txt";
    { std::ofstream(plain) << "x"; }
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, missing}, {3, plain}});
    struct Case {
        int16_t iPort;
        int16_t iInjected;  // 0: the driver's own answer
        int16_t iCode;
        std::string text;
    };
    // A port number the settings give that is no port names the setting
    // and the settings file.
    char szSettings[512];
    SettingsFileName(szSettings, sizeof szSettings);
    const std::string settings = szSettings;
    ASSERT_FALSE(settings.empty());
    auto noPort = [&](int n) {
        return "Invalid or unsupported ID.\n\nThere is no port COM" + std::to_string(n) +
               ": Tolvan has COM1: to COM4:. The Port setting in the [options] section of " + settings + " is " +
               std::to_string(n) + "; no port is open until one of them is chosen under Communications.";
    };
    const Case cases[] = {
        {0, 0, IE_BADID, noPort(0)},
        {5, 0, IE_BADID, noPort(5)},
        {9, 0, IE_BADID, noPort(9)},
        {-1, 0, IE_BADID, noPort(-1)},
        {1, IE_BADID, IE_BADID, "Invalid or unsupported ID."},
        {1, IE_OPEN, IE_OPEN, "Device already open."},
        {1, IE_NOPEN, IE_NOPEN, "Device not open."},
        {1, IE_MEMORY, IE_MEMORY, "Unable to allocate queues."},
        {1, IE_DEFAULT, IE_DEFAULT, "Error in default parameters."},
        {1, IE_HARDWARE, IE_HARDWARE, "Hardware is not available or busy."},
        {1, IE_BYTESIZE, IE_BYTESIZE, "Invalid byte size."},
        {1, IE_BAUDRATE, IE_BAUDRATE, "Unsupported baud rate."},
        {1, -6, -6, "Unknown error on open"},
        {1, -7, -7, "Unknown error on open"},
        {1, -9, -9, "Unknown error on open"},
        {1, -13, -13, "Unknown error on open"},
        {1, -32768, -32768, "Unknown error on open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "COM" << c.iPort << " code " << c.iCode);
        boxes.clear();
        if (c.iInjected) w16test::FailNextCommOpen(c.iInjected);
        EXPECT_EQ(port.OpenComPort(c.iPort, 4096, 4096), 0);
        EXPECT_EQ(port.IsOpen(), 0);
        EXPECT_EQ(CommPortView{port}.PortID(), c.iCode);
        EXPECT_EQ(boxes, std::vector<std::string> {Box(c.text)});
    }
}

// Every refusal that has a device keeps its code's text as the first line
// (but a device that is not there says so: "not available or busy" would
// mislead), then names the device, the line that chose it and the file
// that holds that line, and what is wrong there.
TEST_F(CommPortTest, OpenFailuresNameDeviceLineAndFile) {
    const std::string missing = dir / "ttyGONE", plain = dir / "notes.txt", folder = dir / "serial";
    tolvantest::WriteFile(plain, "x");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string overlay = dir / "overlay.ini";
    tolvantest::WriteFile(overlay, "[ports]\nCOM4:=" + missing + "\n");
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, missing}, {2, folder}, {3, plain}});
    const std::string sys = dir / "system.ini";
    const std::string head = "Hardware is not available or busy.\n\n";
    const std::string gone = "The serial device is not there.\n\n";
    auto line = [&](int n, const std::string& device, const std::string& file) {
        return "The device is " + device + ", from the line COM" + std::to_string(n) + ":=" + device +
               " in the [ports] section of " + file + ".\n";
    };
    struct Case {
        int16_t iPort;
        bool bOverlay;
        std::string text;
    };
    const Case cases[] = {
        {1, false, gone + line(1, missing, sys) + "There is nothing at " + missing +
                       ": plug the device in, or correct that line."},
        {2, false, head + line(2, folder, sys) + folder + " is a directory, not a serial device: correct that line."},
        {3, false, head + line(3, plain, sys) + plain + " is not a serial device: correct that line."},
        // A line of the overlay outranks the system profile and is named.
        {4, true, gone + line(4, missing, overlay) + "There is nothing at " + missing +
                      ": plug the device in, or correct that line."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "COM" << c.iPort << (c.bOverlay ? " with the overlay" : ""));
        if (c.bOverlay) setenv("TOLVAN_SYSTEM_OVERLAY", overlay.c_str(), 1);
        boxes.clear();
        EXPECT_EQ(port.OpenComPort(c.iPort, 4096, 4096), 0);
        EXPECT_EQ(boxes, std::vector<std::string> {Box(c.text)});
        unsetenv("TOLVAN_SYSTEM_OVERLAY");
    }
}

// The box for a device the user may not open names a group to join only
// where that group may read and write the device and is not root's own;
// otherwise it shows owner, group and mode and a udev rule that fixes them.
// Root opens anything, so a child without privileges tries.
TEST_F(CommPortTest, PermissionDeniedNamesAGroupOnlyWhereJoiningItHelps) {
    const bool bRoot = geteuid() == 0;
    struct stat st {};
    ASSERT_EQ(stat(pty.SlavePath().c_str(), &st), 0);
    group* gr = getgrgid(st.st_gid);
    ASSERT_NE(gr, nullptr);
    const std::string ttyGroup = gr->gr_name;
    const std::string node = dir / "ttyNODE";
    tolvantest::WriteFile(node, "");
    // A node of ours (as a user) or of root (as root) in the group given.
    gid_t gid = bRoot ? st.st_gid : getegid();
    gr = getgrgid(gid);
    ASSERT_NE(gr, nullptr);
    const std::string nodeGroup = gr->gr_name;
    if (bRoot) {
        // The unprivileged child must be able to read the profile.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chown(node.c_str(), 0, gid), 0);
    }
    struct Case {
        const char* what;
        std::string device;
        mode_t mode;    // for the node of this test; 0: the pseudo-terminal as it is
        bool bGroup;    // the hint names the group
        std::string group;
    };
    std::vector<Case> cases = {
        // Pseudo-terminals let their group write, not read.
        {"pseudo-terminal", pty.SlavePath(), 0, false, ttyGroup},
        {"group may read and write", node, static_cast<mode_t>(bRoot ? 0660 : 0060), nodeGroup != "root", nodeGroup},
        {"owner alone", node, static_cast<mode_t>(bRoot ? 0600 : 0), false, nodeGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.device == node) {
            ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
        } else if (!bRoot) {
            ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0020), 0);
        }
        tolvantest::UseSystemProfile(dir / "system.ini", {{1, c.device}});
        if (bRoot) {
            ASSERT_EQ(chmod((dir / "system.ini").c_str(), 0644), 0);
        }
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (bRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
            std::vector<std::string> seen;
            w16test::RecordMessageBoxes(&seen);
            CommPort denied;
            int16_t ok = denied.OpenComPort(1, 4096, 4096);
            std::string text = std::to_string(ok) + "|" + std::to_string(CommPortView{denied}.PortID()) + "|" +
                               (seen.empty() ? std::string() : seen[0]);
            (void)!write(out[1], text.data(), text.size());
            _exit(0);
        }
        close(out[1]);
        std::string got;
        char buf[1024];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        std::string prefix = "0|" + std::to_string(IE_HARDWARE) + "|" +
                             Box("No permission to use the serial device.\n\nThe device is " + c.device +
                                 ", from the line COM1:=" + c.device + " in the [ports] section of " +
                                 dir / "system.ini" + ".\nTolvan may not open " + c.device);
        EXPECT_EQ(got.rfind(prefix, 0), 0u) << got;
        if (c.bGroup) {
            EXPECT_NE(got.find("group \"" + c.group + "\""), std::string::npos) << got;
            EXPECT_NE(got.find("usermod -aG " + c.group + " "), std::string::npos) << got;
            EXPECT_EQ(got.find("udev"), std::string::npos) << got;
        } else {
            struct stat now {};
            ASSERT_EQ(stat(c.device.c_str(), &now), 0);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(now.st_mode & 07777));
            EXPECT_NE(got.find(", group " + c.group + ", mode " + mode + ")"), std::string::npos) << got;
            EXPECT_NE(got.find("KERNEL==\"" + c.device.substr(c.device.rfind('/') + 1) + "\""), std::string::npos)
                << got;
            EXPECT_EQ(got.find("usermod -aG " + c.group + " "), std::string::npos) << got;
        }
    }
}

TEST_F(CommPortTest, FailedOpenTouchesNoDevice) {
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, dir / "ttyGONE"}});
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 0);
    boxes.clear();
    // The timer polls whether or not the port opened; program end closes it.
    EXPECT_EQ(port.CharsWaitingToBeRead(), 0);
    EXPECT_EQ(port.CloseComPort(), 1);
    EXPECT_TRUE(boxes.empty());
    COMSTAT stat;
    stat.cbInQue = 77;
    EXPECT_EQ(GetCommError(IE_HARDWARE, &stat), 0);
    EXPECT_EQ(stat.cbInQue, 0);
    EXPECT_LT(FlushComm(IE_HARDWARE, 0), 0);
    EXPECT_LT(CloseComm(IE_HARDWARE), 0);
    char c;
    EXPECT_LT(ReadComm(IE_HARDWARE, &c, 1), 0);
    // Identifiers that were never handed out are refused alike.
    EXPECT_LT(FlushComm(3, 1), 0);
    EXPECT_EQ(GetCommError(200, &stat), 0);
    EXPECT_STREQ(GetCommDevicePath(IE_HARDWARE), "");
}

TEST_F(CommPortTest, ErrorShowsExactlyTheSingleWords) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    // The device that went away is named with its port.
    const std::string gone = "COM1: (" + pty.SlavePath() + ") was unplugged; Tolvan will resume when it is back.";
    // Every single bit the driver reports has its row, and shows that row's
    // text and nothing else.
    const UINT bits[] = {CE_RXOVER, CE_OVERRUN, CE_RXPARITY, CE_FRAME, CE_BREAK, CE_CTSTO, CE_DSRTO, CE_RLSDTO,
                         CE_TXFULL, CE_PTO,    CE_IOE,      CE_DNS,   CE_OOP,   CE_MODE,  CE_DISCONNECT};
    std::set<std::string> texts;
    for (UINT w : bits) {
        SCOPED_TRACE(w);
        const char* text = nullptr;
        for (int16_t i = 0; i < cErrorWords; ++i)
            if (ErrorWords[i].wError == w) text = ErrorWords[i].szText;
        ASSERT_NE(text, nullptr);
        boxes.clear();
        w16test::RaiseCommError(CommPortView{port}.PortID(), w);
        EXPECT_EQ(port.Error(), 1);
        EXPECT_EQ(boxes, std::vector<std::string> {Box(w == CE_DISCONNECT ? gone : text)});
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(bits)) << "two words share a text";
    EXPECT_EQ(cErrorWords, static_cast<int16_t>(std::size(bits)));
    // The wording, as the user reads it, for a few of them.
    const std::pair<UINT, const char*> wording[] = {
        {CE_RXOVER, "Receive queue overflow."},
        {CE_FRAME, "The hardware detects a framing error."},
    };
    for (const auto& [w, text] : wording) {
        boxes.clear();
        w16test::RaiseCommError(CommPortView{port}.PortID(), w);
        port.Error();
        EXPECT_EQ(boxes, std::vector<std::string> {Box(text)});
    }
    // Several bits at once show nothing, and are cleared all the same.
    for (UINT w : {UINT(CE_RXOVER | CE_OVERRUN), UINT(CE_FRAME | CE_OVERRUN), UINT(0x2000), UINT(0)}) {
        SCOPED_TRACE(w);
        boxes.clear();
        w16test::RaiseCommError(CommPortView{port}.PortID(), w);
        EXPECT_EQ(port.Error(), 0);
        EXPECT_TRUE(boxes.empty());
        COMSTAT stat;
        EXPECT_EQ(GetCommError(CommPortView{port}.PortID(), &stat), 0);
    }
}

TEST_F(CommPortTest, PollCountsDespiteLineErrorAndClearsIt) {
    ASSERT_EQ(port.OpenComPort(1, 4096, 4096), 1);
    ASSERT_TRUE(pty.Send("12345"));
    w16test::RaiseCommError(CommPortView{port}.PortID(), CE_OVERRUN);
    EXPECT_EQ(port.CharsWaitingToBeRead(), 5);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(port.Error(), 0);  // nothing left to show
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommPortTest, CountIsLiveObjects) {
    int32_t before = CommPort::count;
    {
        CommPort a, b;
        EXPECT_EQ(CommPort::count, before + 2);
        EXPECT_EQ(a.IsOpen(), 0);
    }
    EXPECT_EQ(CommPort::count, before);
}

}  // namespace
