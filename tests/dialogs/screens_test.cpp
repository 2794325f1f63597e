// The dialogs as the window manager frames them: a dialog asks for closing
// and moving, not for minimizing or maximizing.  With TOLVAN_SCREEN_SHOTS set
// to a directory, each dialog's screen is saved there to be looked at.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "menu.h"
#include "process.h"
#include "screen_fixture.h"

namespace {

using namespace dialogtest;

std::string Xprop(const std::string& window, const std::string& atom) {
    tolvantest::RunResult r = tolvantest::RunProgram({"/usr/bin/xprop", "-id", window, atom});
    return r.status == 0 ? r.out : "";
}

// The window whose title begins so.
std::string WindowNamed(const std::string& name) {
    tolvantest::RunResult r =
        tolvantest::RunProgram({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + name});
    std::string out = r.out.substr(0, r.out.find('\n'));
    return r.status == 0 ? out : "";
}

class Screens : public OnScreen {
protected:
    // Opens a dialog by its command and runs check on it.
    void Open(WPARAM wCommand, const std::string& title, const std::function<void(HWND, const std::string&)>& check) {
        Driver driver;
        driver.SetStepGap(600);
        driver.Ignore(hMain_);
        driver.Ignore(hOwner_);
        driver.Run(hOwner_,
                   {[&](HWND hDlg) {
                       std::string window = WindowNamed(title);
                       EXPECT_NE(window, "") << title << " is not on the screen";
                       if (const char* dir = std::getenv("TOLVAN_SCREEN_SHOTS"))
                           w16test::SaveScreenImage(0, std::string(dir) + "/" + title + ".png");
                       check(hDlg, window);
                       PostMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
                   }},
                   [&] { SendMessage(hMain_, WM_COMMAND, wCommand, 0); });
        RunFor(300);
    }
};

TEST_F(Screens, DialogsOfferNeitherMinimizeNorMaximize) {
    if (!tolvantest::OnPath("xprop")) GTEST_SKIP() << "xprop is needed (Debian package x11-utils)";
    StartMain("[options]\nPort=1\nCurrentConfig=generic\n[generic]\nCR=TAB\nEND0=DOWN\nEND1=TAB\n");
    struct Case {
        WPARAM wCommand;
        const char* title;
    } cases[] = {{IDM_ABOUT, "About"}, {IDM_COMMUNICATIONS, "Communications"}, {IDM_MAPPINGS, "Mapping"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Open(c.wCommand, c.title, [](HWND, const std::string& window) {
            // What the window asks of any window manager: functions and
            // decorations without minimize (0x08, 0x20) or maximize (0x10,
            // 0x40).
            std::string motif = Xprop(window, "_MOTIF_WM_HINTS");
            unsigned flags = 0, functions = 0, decorations = 0;
            ASSERT_EQ(std::sscanf(motif.c_str() + motif.find('=') + 1, " %x, %x, %x", &flags, &functions, &decorations),
                      3)
                << motif;
            EXPECT_EQ(flags & 3u, 3u) << motif;
            EXPECT_EQ(functions & 0x19u, 0u) << motif;
            EXPECT_EQ(decorations & 0x61u, 0u) << motif;
            // What this window manager makes of it: closing, no maximizing
            // (it keeps minimizing for every dialog, whatever it is asked).
            std::string actions = Xprop(window, "_NET_WM_ALLOWED_ACTIONS");
            EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
        });
    }
}

}  // namespace
