// The dialogs as the window manager frames them: a dialog asks for closing
// and moving, not for minimizing or maximizing, and its title bar shows no
// button for them.  With TOLVAN_SCREEN_SHOTS set to a directory, each
// dialog's screen is saved there to be looked at.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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

// How many buttons the title bar of hWnd (X window window) shows at its
// right end, counted in the pixels on the screen: a button is a box, and its
// top or bottom edge is a line of 8 pixels or more that stands out from the
// bar behind it.
int TitleBarButtons(HWND hWnd, const std::string& window) {
    unsigned left = 0, right = 0, top = 0, bottom = 0;
    std::string extents = Xprop(window, "_NET_FRAME_EXTENTS");
    if (std::sscanf(extents.c_str() + extents.find('=') + 1, " %u, %u, %u, %u", &left, &right, &top, &bottom) != 4)
        return -1;
    RECT r;
    GetWindowRect(hWnd, &r);
    const int width = std::max((r.right - r.left) / 4, 56);
    int most = 0;
    for (int y = r.top + static_cast<int>(left); y < r.top + static_cast<int>(top); ++y) {
        // The bar's colour is the one most of its row has.
        std::vector<COLORREF> row;
        std::map<COLORREF, int> seen;
        for (int x = r.left + static_cast<int>(left); x < r.right - static_cast<int>(right); ++x) {
            row.push_back(w16test::ScreenPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)));
            ++seen[row.back()];
        }
        row.erase(row.begin(), row.end() - std::min<int>(width, static_cast<int>(row.size())));
        const COLORREF bar =
            std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        auto differs = [bar](COLORREF c) {
            return std::abs(GetRValue(c) - GetRValue(bar)) + std::abs(GetGValue(c) - GetGValue(bar)) +
                       std::abs(GetBValue(c) - GetBValue(bar)) >
                   60;
        };
        int lines = 0, run = 0;
        for (COLORREF c : row) {
            run = differs(c) ? run + 1 : 0;
            if (run == 8) ++lines;
        }
        most = std::max(most, lines);
    }
    return most;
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
        Open(c.wCommand, c.title, [](HWND hDlg, const std::string& window) {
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
            // What this window manager makes of it: closing, neither
            // minimizing nor maximizing, and on the title bar the close
            // button alone.
            std::string actions = Xprop(window, "_NET_WM_ALLOWED_ACTIONS");
            EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
            EXPECT_EQ(TitleBarButtons(hDlg, window), 1);
            // And it is still the window that has the keyboard.
            tolvantest::RunResult active = tolvantest::RunProgram({"/usr/bin/xdotool", "getactivewindow"});
            EXPECT_EQ(active.out.substr(0, active.out.find('\n')), window);
        });
    }
    // The main window keeps the buttons its style and the window manager
    // give it; the count sees them there.
    EXPECT_GE(TitleBarButtons(hMain_, WindowNamed("Tolvan")), 2);
}

}  // namespace
