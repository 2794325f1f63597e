// The port the Communications dialog's OK reopens types the next scan, on a
// pseudo-terminal whose far end stays open as the virtual reader's does.
// Root's opens ignore exclusive mode, so this runs again as an ordinary user.
#include <unistd.h>

#include "process.h"
#include "resources_dialogs.h"
#include "wedge_fixture.h"

namespace {

using namespace wedgetest;

class ReopenTest : public WedgeTest {};

TEST_F(ReopenTest, AfterCommunicationsOkTheNextScanIsTyped) {
    if (geteuid() == 0) tolvantest::PassesAsNobody();
    Start();
    for (char digit : {'1', '2'}) {
        SCOPED_TRACE(digit);
        HWND hDlg = CreateDialog(kInst, IDD_COMMUNICATIONS, hWnd, COMMUNICATIONSPROC);
        ASSERT_NE(hDlg, 0);
        SendDlgItemMessage(hDlg, IDC_BAUD, CB_SETCURSEL, 3, 0);  // 4800
        SendMessage(hDlg, WM_COMMAND, IDOK, 0);
        if (IsWindow(hDlg)) DestroyWindow(hDlg);
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_TRUE(GlobalPort.IsOpen());
        delivered.clear();
        Burst(std::string(1, digit) + "\r");
        Play();
        EXPECT_EQ(Typed(), Pair(static_cast<WORD>(digit)) + Pair(VK_RETURN));
    }
}

}  // namespace
