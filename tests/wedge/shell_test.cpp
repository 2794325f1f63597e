// The main window as the user meets it: start-up, lamps, title,
// commands, shut-down, a second instance.
#include "wedge_fixture.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

#include "menu.h"
#include "tolvan.h"

extern char** environ;

using namespace wedgetest;

namespace {

// A lit lamp has its channels at 255 and an unlit one at 64. The tests compare pixels for exact
// equality, so a changed shade fails them even when the right lamp is lit.
constexpr COLORREF kRed = RGB(255, 0, 0), kYellow = RGB(255, 255, 0), kGreen = RGB(0, 255, 0);
constexpr COLORREF kRedDim = RGB(64, 0, 0), kYellowDim = RGB(64, 64, 0), kGreenDim = RGB(0, 64, 0);

// Drives the window by sending messages straight to it and by emptying the queue by hand, then
// reads the result from painted pixels and from the program's own globals.
class ShellTest : public WedgeTest {
protected:
    std::string Mode() override { return "auto"; }

    // The exit code the message loop ends with.
    int RunToQuit() {
        MSG m;
        // GetMessage returns 0 only for WM_QUIT, whose wParam carries the exit code. After 1000
        // other messages the result is -1, which no caller expects, so a loop kept busy fails
        // instead of running on.
        for (int i = 0; i < 1000; ++i) {
            if (!GetMessage(&m, 0, 0, 0)) return m.wParam;
            DispatchMessage(&m);
        }
        return -1;
    }

    // The centre of each lamp, from the lamp box's size as TrafficLight
    // computes it.
    std::vector<COLORREF> Lamps() {
        HWND hLamp = GetDlgItem(hWnd, IDC_LAMPS);
        RECT rc;
        GetClientRect(hLamp, &rc);
        // With a client height of 80 the step is 20, and the samples lie at y = 20, 40 and 60. The
        // vector therefore runs from the top down: red at 0, yellow at 1, green at 2.
        int16_t W = rc.right, iYinc = static_cast<int16_t>(rc.bottom / 4);
        std::vector<COLORREF> v;
        for (int16_t y = 1; y <= 3; ++y) v.push_back(w16test::WindowPixel(hLamp, static_cast<int16_t>(W / 2), y * iYinc));
        return v;
    }
};

TEST_F(ShellTest, StartUpShowsTheWindowInTheCornerWithTheMappingInItsTitle) {
    // Fixed before the window is created, because the corner checked below is that of this screen
    // size.
    w16test::SetScreenSize(640, 480);
    WriteSettings("[options]\nPort=1\nParity=NONE\n");
    ASSERT_TRUE(InitApplication(kInst));
    // Asked to start minimized, the window must still come up visible and not iconic.
    ASSERT_TRUE(InitInstance(kInst, SW_SHOWMINIMIZED));
    // The test gets no handle back from InitInstance, so it tries the 16-bit handle values from 1
    // up and takes the first top-level window that has the lamp box. The loop runs only while hWnd
    // is still 0.
    for (DWORD h = 1; h < 0x10000 && !hWnd; ++h)
        if (IsWindow(static_cast<HWND>(h)) && !GetParent(static_cast<HWND>(h)) && GetDlgItem(static_cast<HWND>(h), IDC_LAMPS))
            hWnd = static_cast<HWND>(h);
    ASSERT_NE(hWnd, 0);
    EXPECT_TRUE(IsWindowVisible(hWnd));
    EXPECT_FALSE(IsIconic(hWnd));
    RECT rc;
    GetWindowRect(hWnd, &rc);
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);

    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    char szTitle[80];
    GetWindowText(hWnd, szTitle, sizeof szTitle);
    // The settings beside the test program do not exist: the default mapping.
    EXPECT_STREQ(szTitle, "Tolvan (generic)");

}

TEST_F(ShellTest, TheLampsShowTheStateOfAnOpenPort) {
    Start();
    ShowWindow(hWnd, SW_SHOWNORMAL);
    struct Row {
        ProgramStates state;
        std::vector<COLORREF> lamps;
    } rows[] = {
        {InTheProgram, {kRedDim, kYellow, kGreenDim}},
        {PlayingKeyStrokes, {kRed, kYellowDim, kGreenDim}},
        {WaitingForInput, {kRedDim, kYellowDim, kGreen}},
    };
    for (const Row& r : rows) {
        // The state is set by hand and the paint is sent, not posted, so no timer tick gets
        // between them and the painting is finished when the pixels are read.
        ProgramState = r.state;
        SendMessage(hWnd, WM_PAINT, 0, 0);
        EXPECT_EQ(Lamps(), r.lamps) << "state " << r.state;
    }
}

TEST_F(ShellTest, ActivationStopsAndStartsTheTimerAndRepaintsAtOnce) {
    Start();
    ShowWindow(hWnd, SW_SHOWNORMAL);
    SendMessage(hWnd, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(ProgramState, InTheProgram);
    // No WM_PAINT is sent here or after the deactivation below: the activation handler itself must
    // have repainted.
    EXPECT_EQ(Lamps()[1], kYellow);
    // Bytes wait at the port while Tolvan is active: no tick takes them.
    Send("5");
    MSG m;
    // 50 steps of 50 ms make 2500 ms, five times what the loop after the deactivation needs to get
    // the same byte typed.
    for (int i = 0; i < 50; ++i) {
        w16test::AdvanceTicks(50);
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(GlobalPort.CharsWaitingToBeRead(), 1);
    SendMessage(hWnd, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(Lamps()[2], kGreen);
    for (int i = 0; i < 10; ++i) {
        w16test::AdvanceTicks(50);
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    EXPECT_EQ(Typed(), Pair('5'));
}

TEST_F(ShellTest, CloseEndsTheLoopWithZeroClosesThePortAndDeletesTheBrushes) {
    Start();
    // Copied while the window lives, so that the checks below use these handles whatever the close
    // does to the globals.
    const HBRUSH brushes[] = {hGlobalRedDim, hGlobalYellowDim, hGlobalGreenDim,
                              hGlobalRed,    hGlobalYellow,    hGlobalGreen};
    SendMessage(hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_FALSE(pty.SlaveOpen());
    // A brush still alive could be deleted now; a freed one is a stale handle.
    for (HBRUSH hBrush : brushes) {
        // DeleteObject fails on a null handle too, so without this check a brush never created
        // would pass for a deleted one.
        EXPECT_NE(hBrush, 0);
        EXPECT_FALSE(DeleteObject(hBrush)) << "brush " << hBrush << " outlived the window";
    }
    EXPECT_EQ(RunToQuit(), 0);
}

TEST_F(ShellTest, ExitRunsTheDestroyHandlerAndUnknownCommandsGetTheDefault) {
    Start();
    // Harlun's end notification with nothing being typed, and a system
    // command without a row, both get the default processing.
    EXPECT_EQ(SendMessage(hWnd, WM_PLAYBACKDONE, 0, 0), 0);
    SendMessage(hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(hWnd));
    SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
    // Unlike WM_CLOSE, the exit command leaves the window standing; the closed port and the ended
    // loop show that the destroy handler's work was done.
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_FALSE(pty.SlaveOpen());
    EXPECT_EQ(RunToQuit(), 0);
}

TEST_F(ShellTest, TheAboutTextShowsTheSettingsPathOnTwoLines) {
    struct Case {
        const char* szPath;
        const char* szText;
    };
    // "Settings: " takes 10 of a line's 26 characters. "/etc/tolvan.ini" adds 15 and fits on one
    // line; "/home/user/" makes 21, and ".config/" would make 29, so the break comes before it.
    // "very/long/place/tolvan.ini" fills a second line exactly.
    const Case cases[] = {
        {"x.ini", "Settings: x.ini"},
        {"/etc/tolvan.ini", "Settings: /etc/tolvan.ini"},
        {"/home/user/.config/tolvan/tolvan.ini", "Settings: /home/user/\n.config/tolvan/tolvan.ini"},
        {"/home/someone/very/long/place/tolvan.ini", "Settings: /home/someone/\nvery/long/place/tolvan.ini"},
        // Longer than both lines: the start, "..." and the end from a '/'.
        {"/home/someone/a/much/longer/place/for/the/settings/tolvan.ini",
         "Settings: /home/someone/a/\n.../settings/tolvan.ini"},
        {"/home/someone/averyveryverylongdirectoryname/tolvan.ini", "Settings: /home/someone/\n.../tolvan.ini"},
        // A name longer than the line: its last characters.
        {"/x/averyveryveryveryverylongfilenameofsettings.ini", "Settings: /x/\n...gfilenameofsettings.ini"},
    };
    for (const Case& c : cases) {
        char sz[80];
        AboutSettingsLine(c.szPath, sz, sizeof sz);
        EXPECT_STREQ(sz, c.szText) << c.szPath;
        // Each line fits the box.
        std::string text = sz;
        // The newline is not counted. After the last line end equals the text's size, so the next
        // start lies beyond it and the loop stops.
        for (size_t start = 0, end; start <= text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            EXPECT_LE(end - start, 26u) << c.szPath;
        }
    }
}

class HeadlessShell : public WedgeTest {};

TEST_F(HeadlessShell, WithoutADisplayTheTimerRunsFromCreationAndScansAreTyped) {
    Start("", "", false);
    EXPECT_EQ(ProgramState, InTheProgram);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    Send("12\r");
    MSG m;
    // Three keys, each with a press and a release, make the six events waited for, with 500 ms as
    // the limit.
    for (int i = 0; i < 10 && delivered.size() < 6; ++i) {
        w16test::AdvanceTicks(50);
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    EXPECT_EQ(Typed(), Pair('1') + Pair('2') + Pair(VK_RETURN));
    EXPECT_EQ(ProgramState, WaitingForInput);
}

// A second Tolvan, started while a first one holds the port.
TEST_F(ShellTest, ASecondInstanceComesUpWithDeviceAlreadyOpenAndARedLamp) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "first");
    // The first instance runs from a directory of its own, with its libraries and its tolvan.ini
    // beside it.
    for (const char* f : {"tolvan", "libw16.so", "libharlun.so"})
        fs::copy_file(std::string(TOLVAN_BINARY_DIR) + "/bin/" + f, dir / ("first/" + std::string(f)));
    tolvantest::WriteFile(dir / "first/tolvan.ini", "[options]\nPort=1\nParity=NONE\n");
    std::string sysIni = "TOLVAN_SYSTEM_INI=" + dir / "system.ini";
    std::string xdg = "XDG_CONFIG_HOME=" + dir / "config";
    // These three variables are the child's whole environment, so it inherits no display setting
    // from the test.
    std::vector<std::string> envs = {sysIni, xdg, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    // The pointers lead into the strings of envs, which must stay unchanged until the spawn.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = dir / "first/tolvan";
    char* argv[] = {exe.data(), nullptr};
    // The first one runs headless, as it would on a server.
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}}, "[display]\nMode=headless\n");
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The other process runs in real time, so this sleeps, up to 200 times 20 ms, instead of
    // advancing the test's clock. Both processes use the same system.ini, which is switched back
    // to auto only once the child holds the port.
    for (int i = 0; i < 200 && !pty.SlaveOpen(); ++i) usleep(20000);
    ASSERT_TRUE(pty.SlaveOpen());
    tolvantest::UseSystemProfile(dir / "system.ini", {{1, pty.SlavePath()}}, "[display]\nMode=auto\n");

    Start("", "", false);
    EXPECT_FALSE(GlobalPort.IsOpen());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Communications Error|Device already open.\n\nThe device is " + pty.SlavePath(), 0), 0u)
        << boxes[0];
    ShowWindow(hWnd, SW_SHOWNORMAL);
    // With the port not open, red is lit whatever the state; with an open port these two states
    // light yellow and green.
    for (ProgramStates s : {InTheProgram, WaitingForInput}) {
        ProgramState = s;
        SendMessage(hWnd, WM_PAINT, 0, 0);
        EXPECT_EQ(Lamps(), (std::vector<COLORREF>{kRed, kYellowDim, kGreenDim}));
    }
    kill(pid, SIGTERM);
    int status;
    // Waits until the child has ended, so that it no longer holds the pseudo-terminal when the
    // fixture is torn down.
    waitpid(pid, &status, 0);
}

}  // namespace
