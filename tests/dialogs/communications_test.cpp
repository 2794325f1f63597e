// The Communications dialog: the lists it offers, the seven keys OK writes,
// and the port it closes and opens again.  Where the port is configured the
// files ask for no parity and 8 data bits: a pseudo-terminal carries no
// others.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "com.h"
#include "testview.h"
#include "dialog_fixture.h"
#include "process.h"
#include "pty.h"

namespace {

using namespace dialogtest;

class Communications_ : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // COM1 and COM3 name devices that are not there.
        Ports({});
    }
    void TearDown() override {
        if (GlobalPort.IsOpen()) GlobalPort.CloseComPort();
        DialogTest::TearDown();
    }
    // The system profile: the given ports on their pseudo-terminals, every
    // other COMn: on a device node that does not exist.
    void Ports(const std::vector<std::pair<int, const tolvantest::Pty*>>& present) {
        std::vector<std::pair<int, std::string>> ports;
        for (int n = 1; n <= 4; ++n) {
            std::string device = dir_ / ("missing-ttyS" + std::to_string(n - 1));
            for (const auto& [m, pty] : present)
                if (m == n) device = pty->SlavePath();
            ports.emplace_back(n, device);
        }
        tolvantest::UseSystemProfile(dir_ / "system.ini", ports);
    }
    void Comm(std::vector<Step> steps) { Run(std::move(steps), [this] { Communications(hOwner_); }); }
    void OpenGlobalPort() {
        ASSERT_EQ(GlobalPort.OpenComPort(iGlobalPort, 4096, 4096), 1);
        GlobalPort.SetComPortParameters(iGlobalBaud, iGlobalParity, iGlobalDataBits, iGlobalStopBits, bGlobalXonXoff,
                                        bGlobalCtsRts);
    }
    static std::string Shown(HWND hDlg, int16_t iId) { return ItemText(hDlg, iId); }
};

TEST_F(Communications_, ListsOnlyPortsWhoseDeviceExistsInOrder) {
    tolvantest::Pty com2, com4;
    Ports({{2, &com2}, {4, &com4}});
    WriteIni("[options]\nPort=3\n");
    Comm({[](HWND hDlg) {
              EXPECT_EQ(Caption(hDlg), "Communications");
              EXPECT_EQ(ComboItems(hDlg, IDC_PORT), (std::vector<std::string>{"COM2:", "COM4:"}));
              EXPECT_EQ(ComboSel(hDlg, IDC_PORT), CB_ERR) << "COM3 is not offered, so nothing is selected";
              EXPECT_EQ(ComboItems(hDlg, IDC_BAUD), (std::vector<std::string>{"300", "1200", "2400", "4800", "9600"}));
              EXPECT_EQ(ComboItems(hDlg, IDC_PARITY), (std::vector<std::string>{"EVEN", "MARK", "ODD", "NONE"}));
              EXPECT_EQ(ComboItems(hDlg, IDC_DATABITS), (std::vector<std::string>{"4", "5", "6", "7", "8"}));
              EXPECT_EQ(ComboItems(hDlg, IDC_STOPBITS), (std::vector<std::string>{"1", "1.5", "2"}));
          },
          Press(IDCANCEL)});
}

// Each list opens on the global setting's row.
TEST_F(Communications_, OpensOnTheCurrentSettings) {
    tolvantest::Pty com2;
    Ports({{2, &com2}});
    WriteIni("[options]\nPort=2\nBaud=1200\nParity=MARK\nDataBits=7\nStopBits=1.5\nXonXoff=ON\nCtsRts=OFF\n");
    Comm({[](HWND hDlg) {
              EXPECT_EQ(Shown(hDlg, IDC_PORT), "COM2:");
              EXPECT_EQ(Shown(hDlg, IDC_BAUD), "1200");
              EXPECT_EQ(Shown(hDlg, IDC_PARITY), "MARK");
              EXPECT_EQ(Shown(hDlg, IDC_DATABITS), "7");
              EXPECT_EQ(Shown(hDlg, IDC_STOPBITS), "1.5");
              EXPECT_TRUE(IsDlgButtonChecked(hDlg, IDC_XONXOFF));
              EXPECT_FALSE(IsDlgButtonChecked(hDlg, IDC_CTSRTS));
          },
          Press(IDCANCEL)});
}

TEST_F(Communications_, OkWithNothingChangedWritesEverySelectedKeyAndReopensThePort) {
    tolvantest::Pty com2;
    Ports({{2, &com2}});
    WriteIni("[options]\nPort=2\nParity=NONE\nCurrentConfig=scale\n");
    OpenGlobalPort();
    // Stale line settings on the open port: only a fresh configuration after
    // the reopen puts the file's back.
    ASSERT_EQ(GlobalPort.SetComPortParameters(300, 0, 8, 2, 1, 0), 1);
    Comm({Press(IDOK)});
    EXPECT_EQ(Keys("options"), (std::vector<std::string>{"Port", "Parity", "CurrentConfig", "Baud", "DataBits",
                                                         "StopBits", "XonXoff", "CtsRts"}));
    EXPECT_EQ(PortSettings(), (std::vector<std::string>{"2", "9600", "NONE", "8", "1", "OFF", "OFF"}));
    EXPECT_TRUE(GlobalPort.IsOpen());
    EXPECT_TRUE(com2.SlaveOpen());
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedSpeed(), 9600);
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedStopBits(), 0);
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedXOnXOff(), 0);
    EXPECT_TRUE(boxes_.empty()) << "the open port was closed before it was opened again: " << ::testing::PrintToString(boxes_);
}

// What a user does first: Baud 4800, OK, and the next scan must arrive.
// Root's opens ignore exclusive mode and its writes ignore file modes, so
// this runs again as an ordinary user.
TEST_F(Communications_, AfterOkTheNextScanArrivesEachTime) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    tolvantest::Pty com2;
    Ports({{2, &com2}});
    WriteIni("[options]\nPort=2\nParity=NONE\n");
    OpenGlobalPort();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Comm({[](HWND hDlg) { SendDlgItemMessage(hDlg, IDC_BAUD, CB_SETCURSEL, 3, 0); }, Press(IDOK)});
        ASSERT_TRUE(boxes_.empty()) << boxes_.front();
        ASSERT_TRUE(GlobalPort.IsOpen());
        EXPECT_EQ(Value("options", "Baud"), "4800");
        ASSERT_TRUE(com2.Send("4006381333931\r"));
        ASSERT_EQ(GlobalPort.CharsWaitingToBeRead(), 14);
        char buf[14];
        ASSERT_EQ(GlobalPort.ReceiveBytes(14, buf), 1);
        EXPECT_EQ(std::string(buf, 14), "4006381333931\r");
    }
}

TEST_F(Communications_, ChoicesAreWrittenReloadedAndApplied) {
    tolvantest::Pty com1, com3;
    Ports({{1, &com1}, {3, &com3}});
    WriteIni("[options]\nPort=1\nParity=NONE\n");
    OpenGlobalPort();
    Comm({[](HWND hDlg) {
              SendDlgItemMessage(hDlg, IDC_PORT, CB_SETCURSEL, 1, 0);      // COM3:
              SendDlgItemMessage(hDlg, IDC_BAUD, CB_SETCURSEL, 2, 0);      // 2400
              SendDlgItemMessage(hDlg, IDC_PARITY, CB_SETCURSEL, 3, 0);    // NONE
              SendDlgItemMessage(hDlg, IDC_DATABITS, CB_SETCURSEL, 4, 0);  // 8
              SendDlgItemMessage(hDlg, IDC_STOPBITS, CB_SETCURSEL, 2, 0);  // 2
              CheckDlgButton(hDlg, IDC_XONXOFF, 1);
              CheckDlgButton(hDlg, IDC_CTSRTS, 1);
          },
          Press(IDOK)});
    // COM3: is stored as its digit.
    EXPECT_EQ(PortSettings(), (std::vector<std::string>{"3", "2400", "NONE", "8", "2", "ON", "ON"}));
    EXPECT_EQ(iGlobalPort, 3);
    EXPECT_EQ(iGlobalParity, 0);
    EXPECT_EQ(iGlobalStopBits, 2);
    EXPECT_TRUE(com3.SlaveOpen());
    EXPECT_FALSE(com1.SlaveOpen());
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedSpeed(), 2400);
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedStopBits(), 2);
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedXOnXOff(), 1);
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedHardware(), 1);
}

// 19200 from a hand-edited file has no row: the list opens empty, OK leaves
// the key alone and the port still runs at 19200.
TEST_F(Communications_, UnlistedBaudRateIsKept) {
    tolvantest::Pty com2;
    Ports({{2, &com2}});
    WriteIni("[options]\nPort=2\nBaud=19200\nParity=NONE\n");
    OpenGlobalPort();
    Comm({[](HWND hDlg) { EXPECT_EQ(ComboSel(hDlg, IDC_BAUD), CB_ERR); }, Press(IDOK)});
    EXPECT_EQ(Value("options", "Baud"), "19200");
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedSpeed(), 19200);
}

// No port exists at opening: no Port key is written, and the port the file
// names is the one opened again.
TEST_F(Communications_, EmptyPortListReopensThePortTheFileNames) {
    WriteIni("[options]\nPort=2\nParity=NONE\n");
    tolvantest::Pty com2;
    Comm({[&](HWND hDlg) {
              EXPECT_TRUE(ComboItems(hDlg, IDC_PORT).empty());
              Ports({{2, &com2}});  // plugged in while the dialog is open
          },
          Press(IDOK)});
    EXPECT_EQ(Value("options", "Port"), "2");
    EXPECT_TRUE(com2.SlaveOpen());

    // Without a Port key the reopen takes COM1, which is not there: the
    // user is told, and the port stays closed.
    GlobalPort.CloseComPort();
    WriteIni("[options]\n");
    Ports({});
    Comm({Press(IDOK)});
    EXPECT_EQ(Value("options", "Port"), "<none>");
    EXPECT_FALSE(GlobalPort.IsOpen());
    ASSERT_EQ(boxes_.size(), 1u) << ::testing::PrintToString(boxes_);
    EXPECT_EQ(boxes_[0].rfind("Communications Error|", 0), 0u) << boxes_[0];
}

TEST_F(Communications_, CancelAfterTickingTheBoxesChangesNothing) {
    tolvantest::Pty com2;
    Ports({{2, &com2}});
    WriteIni("[options]\nPort=2\nParity=NONE\nXonXoff=OFF\nCtsRts=ON\n");
    OpenGlobalPort();
    const int16_t iSpeed = CommPortView{GlobalPort}.RecordedSpeed();
    const std::string before = ReadIni();
    Comm({[](HWND hDlg) {
              CheckDlgButton(hDlg, IDC_XONXOFF, 1);
              CheckDlgButton(hDlg, IDC_CTSRTS, 0);
              SendDlgItemMessage(hDlg, IDC_BAUD, CB_SETCURSEL, 0, 0);
          },
          Press(IDCANCEL)});
    EXPECT_EQ(ReadIni(), before);
    EXPECT_TRUE(GlobalPort.IsOpen());
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedSpeed(), iSpeed);
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedHardware(), 1);
}

// A read-only settings file: OK tells the user, keeps the dialog open with
// the choices made and the port as it was; once the file can be written the
// same OK saves them.
TEST_F(Communications_, FailedSaveKeepsTheDialogOpen) {
    tolvantest::Pty com2;
    Ports({{2, &com2}});
    WriteIni("[options]\nPort=2\nBaud=9600\nParity=NONE\nXonXoff=OFF\n");
    OpenGlobalPort();
    const std::string before = ReadIni();
    ASSERT_EQ(chmod(IniPath().c_str(), 0444), 0);
    Comm({[](HWND hDlg) {
              CheckDlgButton(hDlg, IDC_XONXOFF, 1);
              SendDlgItemMessage(hDlg, IDC_BAUD, CB_SETCURSEL, 1, 0);
          },
          Press(IDOK),
          [&](HWND hDlg) {
              EXPECT_EQ(Caption(hDlg), "Communications") << "the dialog closed after a failed save";
              EXPECT_EQ(ReadIni(), before);
              EXPECT_EQ(CommPortView{GlobalPort}.RecordedSpeed(), 9600);
              ASSERT_EQ(boxes_.size(), 1u);
              EXPECT_EQ(boxes_[0].rfind("Settings not saved|", 0), 0u) << boxes_[0];
              EXPECT_TRUE(IsDlgButtonChecked(hDlg, IDC_XONXOFF));
              EXPECT_EQ(chmod(IniPath().c_str(), 0644), 0);
          },
          Press(IDOK)});
    EXPECT_EQ(Value("options", "Baud"), "1200");
    EXPECT_EQ(Value("options", "XonXoff"), "ON");
    EXPECT_EQ(CommPortView{GlobalPort}.RecordedSpeed(), 1200);
    EXPECT_EQ(boxes_.size(), 1u);
}

}  // namespace
