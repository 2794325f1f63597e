// Each dialog as a user meets it: opened from the main window's button or
// system menu, worked with clicks, closed with OK; then the settings file
// and the main window's title.
#include <string>
#include <vector>

#include "com.h"
#include "dialog_fixture.h"
#include "message.h"
#include "pty.h"
#include "resources.h"

namespace {

using namespace dialogtest;

// Runs the real main window against a settings file and two pseudo-terminals. A test passes Use()
// one gesture on that window and the steps for the dialog it opens, then checks the file, the
// globals and the caption.
class ClickThrough : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Only ports 1 and 3 have a device. The dialog lists just the ports it finds, so row 0 is
        // COM1 and row 1 is COM3.
        tolvantest::UseSystemProfile(dir_ / "system.ini",
                                     {{1, com1_.SlavePath()}, {2, dir_ / "none"}, {3, com3_.SlavePath()}, {4, dir_ / "none"}});
        RegisterTolvanResources(kInst);
        // The file has to be there before the main window is created, since the caption and the
        // open port checked below come from it.
        tolvantest::WriteFile(IniPath(),
                              "[options]\nPort=1\nParity=NONE\nCurrentConfig=generic\n"
                              "[generic]\nCR=TAB\n[scale]\nNumericOnly=ON\nCR=HOME\n[old]\nEND0=UP\n");
        RegisterMainClassForTests(kInst);
        hMain_ = CreateDialog(kInst, IDD_MAIN, 0, nullptr);
        ASSERT_NE(hMain_, 0);
        ShowWindow(hMain_, SW_SHOWNORMAL);
        w16test::SetAppActive(true);
        Pump();
        ASSERT_EQ(Caption(hMain_), "Tolvan (generic)");
        ASSERT_TRUE(GlobalPort.IsOpen());
    }
    void TearDown() override {
        // GlobalPort outlives the fixture, so a port left open here would carry over into the next
        // test.
        if (GlobalPort.IsOpen()) GlobalPort.CloseComPort();
        DialogTest::TearDown();
    }
    static void Pump() {
        // PeekMessage returns zero on an empty queue, so this handles what is pending and returns,
        // where GetMessage would wait.
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    // The user's gesture that opens the dialog, then the steps inside it.
    void Use(const std::function<void()>& lpfnGesture, std::vector<Step> steps) {
        // The gesture may only post a message, so the queue is pumped inside Run(), while the
        // steps are ready for the dialog that opens. The second pump handles what is left once it
        // has closed.
        Run(std::move(steps), [&] {
            lpfnGesture();
            Pump();
        });
        Pump();
    }
    void ClickButton(int16_t iId) { ASSERT_TRUE(w16test::Click(GetDlgItem(hMain_, iId))); }
    static Step Click(int16_t iId) {
        // The id is captured by value because the step runs after Click() has returned.
        return [iId](HWND hDlg) { EXPECT_TRUE(w16test::Click(GetDlgItem(hDlg, iId))) << "control " << iId; };
    }
    static Step Choose(int16_t iId, int16_t iIndex) {
        return [=](HWND hDlg) { EXPECT_TRUE(w16test::ClickItem(GetDlgItem(hDlg, iId), iIndex)) << "control " << iId; };
    }

    tolvantest::Pty com1_, com3_;
    HWND hMain_ = 0;
};

TEST_F(ClickThrough, CommButtonChangesThePortAndFlowControl) {
    // Row 1 of the baud list 300, 1200, 2400, 4800, 9600 is 1200, and row 1 of the ports is COM3,
    // stored as "3".
    Use([&] { ClickButton(109); },
        {Choose(IDC_PORT, 1), Click(IDC_XONXOFF), Choose(IDC_BAUD, 1), Click(IDOK)});
    EXPECT_EQ(Value("options", "Port"), "3");
    EXPECT_EQ(Value("options", "XonXoff"), "ON");
    EXPECT_EQ(Value("options", "Baud"), "1200");
    EXPECT_TRUE(com3_.SlaveOpen());
    EXPECT_FALSE(com1_.SlaveOpen());
    EXPECT_EQ(Caption(hMain_), "Tolvan (generic)");
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(ClickThrough, EditButtonFillsTheMacroAndSaveAsCopiesIt) {
    Use([&] { ClickButton(112); },
        {Choose(IDC_MACRO, 0), Click(IDC_KEY_DOWN), Click(IDC_KEY_CR), Click(IDC_NUMERICONLY),
         Choose(IDC_CRREMAP, 6),  // HOME
         Click(IDC_SAVEAS), Choose(IDC_EXISTING, 1),  // generic, old, scale: "old"
         [](HWND hDlg) { EXPECT_EQ(ItemText(hDlg, IDC_NAME), "old"); }, Click(IDOK),
         Click(IDOK)});
    for (const char* szSection : {"generic", "old"}) {
        SCOPED_TRACE(szSection);
        // The file began with only CR in generic and only END0 in old. Both must end with the same
        // four keys in this order, so appending NumericOnly after the existing CR would fail.
        EXPECT_EQ(Keys(szSection), (std::vector<std::string>{"NumericOnly", "CR", "END0", "END1"}));
        EXPECT_EQ(Value(szSection, "NumericOnly"), "ON");
        EXPECT_EQ(Value(szSection, "CR"), "HOME");
        EXPECT_EQ(Value(szSection, "END0"), "DOWN");
        EXPECT_EQ(Value(szSection, "END1"), "CR");
    }
    EXPECT_EQ(iGlobalEndCnt, 2);
    EXPECT_EQ(Caption(hMain_), "Tolvan (generic)");
}

TEST_F(ClickThrough, SelectButtonMakesAnotherMappingCurrent) {
    // The mappings are listed as generic, old, scale, so row 2 is scale, whose NumericOnly=ON must
    // reach the global.
    Use([&] { ClickButton(114); },
        {Choose(IDC_EXISTING, 2), [](HWND hDlg) { EXPECT_EQ(ItemText(hDlg, IDC_NAME), "scale"); }, Click(IDOK)});
    EXPECT_EQ(Value("options", "CurrentConfig"), "scale");
    EXPECT_EQ(bGlobalNumericOnly, 1);
    EXPECT_EQ(Caption(hMain_), "Tolvan (scale)");
}

TEST_F(ClickThrough, DeleteFromTheSystemMenuRemovesTheMapping) {
    // PostMessage returns at once, so the dialog opens only when Use() pumps the queue. Row 1 is
    // old, which is not the current mapping, so the caption must stay as it was.
    Use([&] { PostMessage(hMain_, WM_SYSCOMMAND, 110, 0); },
        {Choose(IDC_EXISTING, 1), Click(IDOK)});
    EXPECT_EQ(Value("old", "END0"), "<none>");
    EXPECT_EQ(Value("scale", "CR"), "HOME");
    EXPECT_EQ(Caption(hMain_), "Tolvan (generic)");
}

}  // namespace
