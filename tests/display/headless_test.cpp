// With [display] Mode=headless the same dialogs run without any widget:
// the controls keep their semantics, GDI draws into the surfaces, message
// boxes print and return.
#include "display_fixture.h"

#include <cstdio>

using namespace displaytest;

namespace {

class Headless : public DisplayTest {
protected:
    void SetUp() override {
        std::string ini = std::string(TOLVAN_BINARY_DIR) + "/headless-system.ini";
        FILE* f = std::fopen(ini.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[display]\nMode=headless\n", f);
        std::fclose(f);
        setenv("TOLVAN_SYSTEM_INI", ini.c_str(), 1);
        DisplayTest::SetUp();
    }
};

TEST_F(Headless, DialogsAndControlsWorkWithoutWidgets) {
    int16_t r = RunModal([this](HWND h) {
        HWND list = GetDlgItem(h, kList);
        EXPECT_FALSE(w16test::Click(list)) << "no widget to click";
        for (const char* s : {"generic", "gen"}) Add(list, LB_ADDSTRING, s);
        EXPECT_EQ(SendMessage(list, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("gen")), 1);
        EXPECT_EQ(GetFocus(), GetDlgItem(h, kName));
        HDC hdc = GetDC(GetDlgItem(h, kLamp));
        SelectObject(hdc, GetStockObject(BLACK_BRUSH));
        EXPECT_TRUE(Rectangle(hdc, 0, 0, 4, 4));
        ReleaseDC(GetDlgItem(h, kLamp), hdc);
        EXPECT_EQ(w16test::WindowPixel(GetDlgItem(h, kLamp), 2, 2), RGB(0, 0, 0));
        EXPECT_EQ(MessageBox(h, "text", "caption", MB_OK), IDOK);  // prints, returns at once
        PostMessage(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(r, 10);
    HDC hdc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(hdc, VERTRES), 768);
    DeleteDC(hdc);
    // Dialog units take the old base units of the dialog font: 6 x 13.
    HWND d = Modeless();
    RECT rc;
    GetClientRect(d, &rc);
    EXPECT_EQ(rc.right, 150 * 6 / 4);
    EXPECT_EQ(rc.bottom, 198);  // 122 * 13 / 8, rounded
}

}  // namespace
