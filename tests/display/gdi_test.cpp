// GDI with the old geometry, checked on the pixels the window shows.
#include <cstdio>

#include "display_fixture.h"

using namespace displaytest;

namespace {

class Gdi : public DisplayTest {};

constexpr COLORREF kGrey = RGB(192, 192, 192), kBlack = RGB(0, 0, 0);

// A rule above a dialog's buttons (a black rectangle one dialog unit high)
// is one thin line in the frame colour of the desktop, not a bar of black;
// a black rectangle of some size stays solid black.
TEST_F(Gdi, ARuleIsOneThinLine) {
    HWND dlg = Modeless();
    HWND rule = CreateWindow("static", "", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 4, 90, 120, 2, dlg, 0, kInst, nullptr);
    HWND block = CreateWindow("static", "", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 4, 96, 20, 12, dlg, 0, kInst, nullptr);
    ASSERT_NE(rule, 0);
    ShowWindow(dlg, SW_SHOWNORMAL);
    COLORREF line = w16test::WindowPixel(rule, 60, 0), below = w16test::WindowPixel(rule, 60, 1);
    EXPECT_NE(line, kBlack);
    EXPECT_NE(line, below) << "the rule does not show";
    EXPECT_EQ(below, w16test::WindowPixel(dlg, 2, 2)) << "the rule is thicker than one pixel";
    EXPECT_EQ(w16test::WindowPixel(block, 10, 6), kBlack);
}

// A list box shows whole rows: no part of a row is cut off at its bottom.
TEST_F(Gdi, AListBoxShowsNoPartOfARow) {
    HWND dlg = Modeless();
    HWND list = GetDlgItem(dlg, kList);
    for (int i = 0; i < 40; ++i) {
        char sz[8];
        std::snprintf(sz, sizeof sz, "%02d=MM", i);
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    ShowWindow(dlg, SW_SHOWNORMAL);
    RECT item;
    ASSERT_TRUE(w16test::ScreenRectOf(list, 0, &item));
    const int row = item.bottom - item.top;
    ASSERT_GT(row, 4);
    // Five rows and a half, with a frame of a pixel or two.
    MoveWindow(list, 4, 20, 80, static_cast<int16_t>(4 + 5 * row + row / 2), TRUE);
    RECT rc;
    GetClientRect(list, &rc);
    const COLORREF base = w16test::WindowPixel(list, 6, static_cast<int16_t>(rc.bottom - 3));
    int inked = 0;
    for (int y = 3 + 5 * row; y < rc.bottom - 2; ++y)
        for (int x = 3; x < 40; ++x)
            if (w16test::WindowPixel(list, static_cast<int16_t>(x), static_cast<int16_t>(y)) != base) ++inked;
    EXPECT_EQ(inked, 0) << "part of a sixth row shows below the five whole ones";
}

// A static text breaks at blanks only: a path too long for its line is not
// split across lines inside a name, and each line the text gives is one
// line on the screen.
TEST_F(Gdi, AStaticTextBreaksAtBlanksOnly) {
    HWND dlg = Modeless();
    HWND text = CreateWindow("static", "Settings: /tmp/a/\nMMMMWWWWMMMMWWWWMMMM/tolvan.ini",
                             WS_CHILD | WS_VISIBLE | SS_CENTER, 4, 4, 120, 80, dlg, 0, kInst, nullptr);
    ASSERT_NE(text, 0);
    ShowWindow(dlg, SW_SHOWNORMAL);
    const COLORREF base = w16test::WindowPixel(text, 0, 79);
    int lines = 0;
    bool inked = false;
    for (int16_t y = 0; y < 80; ++y) {
        bool row = false;
        for (int16_t x = 0; x < 120 && !row; ++x) row = w16test::WindowPixel(text, x, y) != base;
        if (row && !inked) ++lines;
        inked = row;
    }
    EXPECT_EQ(lines, 2);
}

// The lamp box of the main window: 21 x 35 pixels, three lamps drawn with
// Ellipse over a grey Rectangle, one pixel black pen.
TEST_F(Gdi, LampGeometryOnTheRenderedPixels) {
    HWND dlg = Modeless();
    HWND lamp = GetDlgItem(dlg, kLamp);
    MoveWindow(lamp, 10, 10, 21, 35, TRUE);
    ShowWindow(dlg, SW_SHOWNORMAL);
    RECT rc;
    GetClientRect(lamp, &rc);
    ASSERT_EQ(rc.right, 21);
    ASSERT_EQ(rc.bottom, 35);

    const COLORREF lit[3] = {RGB(64, 0, 0), RGB(255, 255, 0), RGB(0, 64, 0)};
    HBRUSH brushes[3];
    for (int i = 0; i < 3; ++i) brushes[i] = CreateSolidBrush(lit[i]);
    HDC hdc = GetDC(lamp);
    SelectObject(hdc, GetStockObject(LTGRAY_BRUSH));
    Rectangle(hdc, 0, 0, 21, 35);
    int16_t xs = 21 / 4, yi = 35 / 4;
    for (int16_t y = 1; y <= 3; ++y) {
        SelectObject(hdc, brushes[y - 1]);
        Ellipse(hdc, xs, static_cast<int16_t>(y * yi - yi / 2), static_cast<int16_t>(21 - xs), static_cast<int16_t>(y * yi + yi / 2));
    }
    ReleaseDC(lamp, hdc);

    // The rectangle: its outline on the inside of (0, 0, 21, 35).
    EXPECT_EQ(w16test::WindowPixel(lamp, 0, 0), kBlack);
    EXPECT_EQ(w16test::WindowPixel(lamp, 20, 34), kBlack);
    EXPECT_EQ(w16test::WindowPixel(lamp, 1, 1), kGrey);
    EXPECT_EQ(w16test::WindowPixel(lamp, 19, 33), kGrey);

    // Lamps at (5, 4, 16, 12), (5, 12, 16, 20), (5, 20, 16, 28).
    const int tops[3] = {4, 12, 20};
    for (int i = 0; i < 3; ++i) {
        int top = tops[i], bottom = top + 8, midY = top + 4;
        SCOPED_TRACE(i);
        EXPECT_EQ(w16test::WindowPixel(lamp, 10, static_cast<int16_t>(midY)), lit[i]);  // filled by its brush
        EXPECT_EQ(w16test::WindowPixel(lamp, 5, static_cast<int16_t>(midY)), kBlack);   // leftmost column
        EXPECT_EQ(w16test::WindowPixel(lamp, 15, static_cast<int16_t>(midY)), kBlack);  // rightmost column is 16 - 1
        EXPECT_EQ(w16test::WindowPixel(lamp, 4, static_cast<int16_t>(midY)), kGrey);
        EXPECT_EQ(w16test::WindowPixel(lamp, 16, static_cast<int16_t>(midY)), kGrey);
        EXPECT_EQ(w16test::WindowPixel(lamp, 10, static_cast<int16_t>(top)), kBlack);
        if (i == 2) {
            EXPECT_EQ(w16test::WindowPixel(lamp, 10, static_cast<int16_t>(bottom - 1)), kBlack);
            EXPECT_EQ(w16test::WindowPixel(lamp, 10, static_cast<int16_t>(bottom)), kGrey);
        }
    }
    // A lamp's corner box stays grey: it is an ellipse, without smoothing.
    EXPECT_EQ(w16test::WindowPixel(lamp, 5, 4), kGrey);

    // The static's own repaint keeps the drawing; it lasts until drawn anew.
    InvalidateRect(lamp, nullptr, TRUE);
    UpdateWindow(lamp);
    EXPECT_EQ(w16test::WindowPixel(lamp, 10, 24), lit[2]);

    for (HBRUSH b : brushes) EXPECT_TRUE(DeleteObject(b));
}

TEST_F(Gdi, StaleAndMadeUpHandlesFailCleanly) {
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_NE(b, 0);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(0));
    HWND dlg = Modeless();
    HDC hdc = GetDC(GetDlgItem(dlg, kLamp));
    EXPECT_EQ(SelectObject(hdc, b), 0);
    EXPECT_EQ(SelectObject(hdc, 0x1234), 0);
    // A brush still selected stays until it is selected out.
    HBRUSH keep = CreateSolidBrush(RGB(9, 9, 9));
    HGDIOBJ old = SelectObject(hdc, keep);
    EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(DeleteObject(keep));
    SelectObject(hdc, old);
    EXPECT_TRUE(DeleteObject(keep));
    EXPECT_EQ(ReleaseDC(0, hdc), 1);
    EXPECT_EQ(ReleaseDC(0, hdc), 0);
    EXPECT_FALSE(Rectangle(hdc, 0, 0, 5, 5));
    EXPECT_FALSE(Ellipse(0, 0, 0, 5, 5));
    EXPECT_EQ(GetDC(0x7777), 0);
    EXPECT_EQ(GetDeviceCaps(0, HORZRES), 0);
    EXPECT_EQ(GetStockObject(99), 0);
    // A destroyed window's context draws nothing.
    HDC dead = GetDC(GetDlgItem(dlg, kLamp));
    DestroyWindow(dlg);
    EXPECT_FALSE(Rectangle(dead, 0, 0, 5, 5));
}

TEST_F(Gdi, DisplayContextReportsTheScreenSize) {
    w16test::SetScreenSize(640, 480);
    HDC hdc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(hdc, 0);
    EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(hdc, VERTRES), 480);
    EXPECT_TRUE(DeleteDC(hdc));
    EXPECT_FALSE(DeleteDC(hdc));
    EXPECT_EQ(CreateDC("PRINTER", nullptr, nullptr, nullptr), 0);
    w16test::SetScreenSize(0, 0);
    hdc = CreateDC("display", nullptr, nullptr, nullptr);
    EXPECT_GT(GetDeviceCaps(hdc, HORZRES), 0);  // the offscreen screen's work area
    DeleteDC(hdc);
}

}  // namespace
