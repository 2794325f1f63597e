// The program's main window on a private X server with a window manager.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "com.h"
#include "dialog_fixture.h"
#include "message.h"
#include "pty.h"
#include "resources.h"
#include "xserver.h"

namespace dialogtest {

class OnScreen : public DialogTest {
protected:
    void SetUp() override {
        if (!tolvantest::OnPath("Xvfb") || !tolvantest::OnPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb, xdotool)";
        std::string display;
        server_ = tolvantest::StartXvfb("800x600x24", false, &display);
        ASSERT_NE(server_, 0) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);
        // Either variable could steer Qt to another platform than the X server just started.
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("WAYLAND_DISPLAY");
        wm_ = tolvantest::StartOpenbox();
        ASSERT_NE(wm_, 0) << "openbox did not come up (Debian package openbox)";

        DialogTest::SetUp();
        tolvantest::UseSystemProfile(dir_ / "system.ini", {{1, com1_.SlavePath()}, {2, dir_ / "none"},
                                                           {3, com3_.SlavePath()}, {4, dir_ / "none"}});
        RegisterTolvanResources(kInst);
    }
    void TearDown() override {
        if (GlobalPort.IsOpen()) GlobalPort.CloseComPort();
        // A skipped test leaves server_ at 0 and never ran the base set-up, so its tear-down is
        // left out too.
        if (server_ > 0) DialogTest::TearDown();
        tolvantest::StopProcess(wm_);
        tolvantest::StopProcess(server_);
    }

    // The main window on screen with the settings text.
    void StartMain(const std::string& ini) {
        tolvantest::WriteFile(IniPath(), ini);
        RegisterMainClassForTests(kInst);
        hMain_ = CreateDialog(kInst, IDD_MAIN, 0, nullptr);
        ASSERT_NE(hMain_, 0);
        ShowWindow(hMain_, SW_SHOWNORMAL);
        UpdateWindow(hMain_);
        // Clicks go where the window is once the window manager has framed
        // it, which on a loaded machine takes its time.
        EXPECT_TRUE(RunUntil(
            [&] {
                RECT r, client;
                GetWindowRect(hMain_, &r);
                GetClientRect(hMain_, &client);
                return r.bottom - r.top > client.bottom;
            },
            30000))
            << "the window manager did not frame the main window";
    }

    // Runs the program's loop until lpfnDone says so or the time is up.
    static bool RunUntil(const std::function<bool()>& lpfnDone, int iMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
        MSG m;
        // The time is checked only between rounds, so a modal dialog run by DispatchMessage can
        // outlast iMs. The queue is drained before lpfnDone is asked; with a null lpfnDone the
        // loop lasts the full time and returns false.
        while (std::chrono::steady_clock::now() < end) {
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
            if (lpfnDone && lpfnDone()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static void RunFor(int iMs) { RunUntil(nullptr, iMs); }

    tolvantest::Pty com1_, com3_;
    pid_t server_ = 0, wm_ = 0;
    HWND hMain_ = 0;
};

}  // namespace dialogtest
