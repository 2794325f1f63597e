// A real window on a private X server with a window manager: placed flush in
// the lower right corner with its frame, GDI drawing on the server's pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resources.h"
#include "tolvan.h"
#include "utility.h"
#include "w16/testing.h"
#include "xserver.h"
#include "win16.h"

namespace {

using tolvantest::OnPath;

constexpr HINSTANCE kInst = 3;
constexpr int16_t kLampBox = 121;
const DLGITEMTEMPLATE kItems[] = {
    {109, "button", "Comm", 4, 4, 28, 18, WS_TABSTOP},
    {kLampBox, "static", "", 104, 2, 14, 23, SS_BLACKFRAME},
};
const DLGTEMPLATE kDialogs[] = {
    {103, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 123, 27, "shot", "Screenshot Test", 8, "Helv", kItems, 2}};
const RESOURCETABLE kTable = {kDialogs, 1, nullptr, 0, nullptr, 0};

// Paints a green lamp over the whole lamp box, the way the program draws
// its lamps: into the box's own context, from the main window's paint.
LRESULT CALLBACK_Shot(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        HWND box = GetDlgItem(h, kLampBox);
        RECT rc;
        GetClientRect(box, &rc);
        HDC hdc = GetDC(box);
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        SelectObject(hdc, green);
        Rectangle(hdc, 0, 0, rc.right, rc.bottom);
        SelectObject(hdc, GetStockObject(WHITE_BRUSH));
        DeleteObject(green);
        ReleaseDC(box, hdc);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        std::string display;
        server_ = tolvantest::StartXvfb("640x480x24", false, &display);
        ASSERT_NE(server_, 0) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(OnPath("openbox")) << "openbox is missing (Debian package openbox)";
        wm_ = tolvantest::StartOpenbox();
        ASSERT_NE(wm_, 0) << "openbox did not come up";
    }
    void TearDown() override {
        w16test::ResetWindows();
        tolvantest::StopProcess(wm_);
        tolvantest::StopProcess(server_);
    }
    // Runs the program's loop, as the program would, until done says so or
    // the time is up: the window manager frames and places a window when
    // it gets to it, which on a loaded machine takes its time.
    static bool RunUntil(const std::function<bool()>& done, int ms = 30000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        MSG m;
        while (std::chrono::steady_clock::now() < end) {
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // h framed by the window manager and placed flush in the corner.
    static bool InTheCorner(HWND h) {
        RECT r, client;
        GetWindowRect(h, &r);
        GetClientRect(h, &client);
        return r.bottom - r.top > client.bottom && r.right == GetSystemMetrics(SM_CXSCREEN) &&
               r.bottom == GetSystemMetrics(SM_CYSCREEN);
    }
    static std::string AllowedActions() {
        std::string actions;
        if (FILE* p = popen("xprop -name 'Screenshot Test' _NET_WM_ALLOWED_ACTIONS 2>/dev/null", "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) actions += buf;
            pclose(p);
        }
        return actions;
    }
    pid_t server_ = -1, wm_ = -1;
};

TEST_F(Screenshot, MainWindowSitsFlushInTheCornerAndShowsItsDrawing) {
    WNDCLASS wc{};
    wc.lpfnWndProc = CALLBACK_Shot;
    wc.cbWndExtra = 30;
    wc.hInstance = kInst;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "Shot";
    ASSERT_NE(RegisterClass(&wc), 0);
    RegisterResources(kInst, &kTable);
    HWND h = CreateDialog(kInst, 103, 0, nullptr);
    ASSERT_NE(h, 0);
    LowerRightWindow(h);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    auto lampCenter = [&] {
        RECT box;
        GetWindowRect(GetDlgItem(h, kLampBox), &box);
        return std::pair<int16_t, int16_t>((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    };
    RunUntil([&] {
        auto [x, y] = lampCenter();
        return InTheCorner(h) && w16test::ScreenPixel(x, y) == RGB(0, 255, 0) &&
               AllowedActions().find("_NET_WM_ACTION_MOVE") != std::string::npos;
    });

    // Flush with the work area's corner, the frame included.
    int16_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.bottom, sh);
    RECT client;
    GetClientRect(h, &client);
    EXPECT_GT(r.bottom - r.top, client.bottom) << "the window manager's frame is counted";

    // Without a maximize box or sizing border the window manager offers
    // neither (openbox still draws its maximize button, greyed out in
    // themes that have a disabled look).
    std::string actions = AllowedActions();
    EXPECT_NE(actions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;

    // What the X server shows: the window's white client and the lamp box
    // painted green through GDI, where the window table says they are.
    RECT box;
    GetWindowRect(GetDlgItem(h, kLampBox), &box);
    int16_t cx = static_cast<int16_t>((box.left + box.right) / 2), cy = static_cast<int16_t>((box.top + box.bottom) / 2);
    EXPECT_EQ(w16test::ScreenPixel(cx, cy), RGB(0, 255, 0));
    EXPECT_EQ(w16test::ScreenPixel(box.left, cy), RGB(0, 0, 0));
    EXPECT_EQ(w16test::ScreenPixel(static_cast<int16_t>(box.left - 2), cy), RGB(255, 255, 255));

    std::string shot = std::string(TOLVAN_BINARY_DIR) + "/screenshot-main-window.png";
    EXPECT_TRUE(w16test::SaveScreenImage(0, shot));
}

}  // namespace

// The program's own main window, started as the program starts it: with no
// serial device its port stays closed, so the top lamp is lit red.
TEST_F(Screenshot, TheProgramsMainWindowInItsCorner) {
    std::string ini = std::string(TOLVAN_BINARY_DIR) + "/screenshot-system.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[ports]\nCOM1:=/nonexistent/ttyUSB0\n", f);
    std::fclose(f);
    setenv("TOLVAN_SYSTEM_INI", ini.c_str(), 1);
    std::vector<std::string> boxes;
    w16test::RecordMessageBoxes(&boxes);
    RegisterTolvanResources(1);
    ASSERT_TRUE(InitApplication(1));
    ASSERT_TRUE(InitInstance(1, SW_SHOWNORMAL));
    HWND h = 0;
    for (HWND c = 1; c < 400 && !h; ++c)
        if (IsWindow(c) && GetParent(c) == 0 && GetDlgItem(c, 121)) h = c;
    ASSERT_NE(h, 0);
    // Placed, and the lamps drawn: the top one lit, the bottom one dark.
    RunUntil([&] {
        RECT box, client;
        GetWindowRect(GetDlgItem(h, 121), &box);
        GetClientRect(GetDlgItem(h, 121), &client);
        auto x = static_cast<int16_t>(box.left + client.right / 2);
        return InTheCorner(h) &&
               w16test::ScreenPixel(x, static_cast<int16_t>(box.top + client.bottom / 4)) == RGB(255, 0, 0) &&
               w16test::ScreenPixel(x, static_cast<int16_t>(box.top + 3 * client.bottom / 4)) == RGB(0, 64, 0);
    });
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    char title[80];
    GetWindowText(h, title, sizeof title);
    EXPECT_EQ(std::string(title).rfind("Tolvan (", 0), 0u) << title;

    RECT box, client;
    GetWindowRect(GetDlgItem(h, 121), &box);
    GetClientRect(GetDlgItem(h, 121), &client);
    int16_t x = static_cast<int16_t>(box.left + client.right / 2);
    int16_t yi = static_cast<int16_t>(client.bottom / 4);
    EXPECT_EQ(w16test::ScreenPixel(x, static_cast<int16_t>(box.top + yi)), RGB(255, 0, 0));
    EXPECT_EQ(w16test::ScreenPixel(x, static_cast<int16_t>(box.top + 3 * yi)), RGB(0, 64, 0));
    EXPECT_TRUE(w16test::SaveScreenImage(h, std::string(TOLVAN_BINARY_DIR) + "/screenshot-tolvan.png"));
    w16test::RecordMessageBoxes(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Communications Error|", 0), 0u) << boxes[0];
}
