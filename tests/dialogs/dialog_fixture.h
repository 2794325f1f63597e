// Settings dialogs against real files: a temporary directory that is the
// current directory (so ".\tolvan.ini" and Ini name one file), the dialogs'
// templates and strings registered, an owner window standing in for the main
// window, and a driver that works a modal dialog from inside its own loop.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "map.h"
#include "resources_dialogs.h"
#include "tempdir.h"
#include "testview.h"
#include "w16/testing.h"
#include "win16.h"

namespace dialogtest {

constexpr HINSTANCE kInst = 1;

// The owner counts the title refreshes (WM_INITDIALOG) the dialogs send or
// post it.
inline int g_iTitleRefreshes = 0;

inline LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        ++g_iTitleRefreshes;
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// One step of a scripted session, run from the loop of whatever modal
// dialog is active at that moment.
using Step = std::function<void(HWND hDlg)>;

class Driver {
public:
    static Driver*& Current() {
        static Driver* p = nullptr;
        return p;
    }

    // Runs lpfnOpen (which opens a modal dialog and returns when it ends)
    // while the steps are played, one per timer tick, on the active dialog.
    void Run(HWND hTimerWnd, std::vector<Step> steps, const std::function<void()>& lpfnOpen) {
        steps_ = std::move(steps);
        next_ = 0;
        idle_ = 0;
        dwNextAt_ = 0;
        Current() = this;
        SetTimer(hTimerWnd, kTimer, 5, nullptr);
        lpfnOpen();
        KillTimer(hTimerWnd, kTimer);
        Current() = nullptr;
        EXPECT_EQ(next_, steps_.size()) << "the dialog ended before every step had run";
    }

    void Tick() {
        HWND hDlg = GetActiveWindow();
        for (HWND h : ignored_)
            if (hDlg == h) hDlg = 0;
        // A window just shown is drawn and placed before it is worked.
        if (dwGap_ && hDlg != hLast_) {
            hLast_ = hDlg;
            dwNextAt_ = GetTickCount() + dwGap_;
            return;
        }
        if (GetTickCount() < dwNextAt_) return;
        if (next_ < steps_.size()) {
            if (!hDlg) return;
            Step step = steps_[next_++];
            step(hDlg);
            dwNextAt_ = GetTickCount() + dwGap_;
            return;
        }
        // A script that leaves its dialog open must not hang the test.
        if (hDlg && ++idle_ > 50 && GetTickCount() >= dwNextAt_ + dwGap_) {
            ADD_FAILURE() << "the dialog is still open after the last step";
            PostMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
        }
    }

    // With a real display a click takes its way through the X server before
    // the program sees it; the next step waits that long.
    void SetStepGap(DWORD dwMs) { dwGap_ = dwMs; }
    bool Done() const { return next_ >= steps_.size(); }
    // From inside a step: play the same step again at the next tick.
    void Again() {
        if (next_ > 0) --next_;
        dwNextAt_ = 0;
    }
    // Windows that are active before the dialog opens; steps wait for another.
    void Ignore(HWND hWnd) { ignored_.push_back(hWnd); }

    static constexpr UINT kTimer = 77;

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    int idle_ = 0;
    DWORD dwGap_ = 0;
    std::vector<HWND> ignored_;
    HWND hLast_ = 0;
    DWORD dwNextAt_ = 0;
};

inline LRESULT DriverProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TIMER && w == Driver::kTimer) {
        if (Driver* d = Driver::Current()) d->Tick();
        return 0;
    }
    return OwnerProc(h, m, w, l);
}

// Presses a dialog's button the way a click arrives: a queued WM_COMMAND.
inline Step Press(int16_t iId) {
    return [iId](HWND hDlg) { PostMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(iId), MAKELPARAM(GetDlgItem(hDlg, iId), BN_CLICKED)); };
}

// The user picks entry iIndex of a list box: the selection moves and the
// owner hears LBN_SELCHANGE.
inline void UserSelects(HWND hDlg, int16_t iId, int16_t iIndex) {
    HWND hList = GetDlgItem(hDlg, iId);
    SendMessage(hList, LB_SETCURSEL, static_cast<WPARAM>(iIndex), 0);
    SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(iId), MAKELPARAM(hList, LBN_SELCHANGE));
}

inline std::string ItemText(HWND hDlg, int16_t iId) {
    char sz[80] = {};
    GetDlgItemText(hDlg, iId, sz, sizeof sz);
    return sz;
}

inline std::string Caption(HWND hWnd) {
    char sz[80] = {};
    GetWindowText(hWnd, sz, sizeof sz);
    return sz;
}

// The texts of a list box's or drop-down list's items, by the control's own
// count and text messages.
inline std::vector<std::string> ItemsOf(HWND hCtl, UINT uCount, UINT uText) {
    std::vector<std::string> items;
    LRESULT n = SendMessage(hCtl, uCount, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char sz[80] = {};
        SendMessage(hCtl, uText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sz));
        items.push_back(sz);
    }
    return items;
}

inline std::vector<std::string> ListItems(HWND hDlg, int16_t iId) {
    return ItemsOf(GetDlgItem(hDlg, iId), LB_GETCOUNT, LB_GETTEXT);
}

inline std::vector<std::string> ComboItems(HWND hDlg, int16_t iId) {
    return ItemsOf(GetDlgItem(hDlg, iId), CB_GETCOUNT, CB_GETLBTEXT);
}

inline LRESULT ListSel(HWND hDlg, int16_t iId) { return SendDlgItemMessage(hDlg, iId, LB_GETCURSEL, 0, 0); }
inline LRESULT ComboSel(HWND hDlg, int16_t iId) { return SendDlgItemMessage(hDlg, iId, CB_GETCURSEL, 0, 0); }

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(szOldDir_, sizeof szOldDir_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        std::snprintf(Ini.szFileName, sizeof Ini.szFileName, "%s/tolvan.ini", dir_.path().c_str());
        Ini.uMaxBuffSize = 128;

        static const RESOURCETABLE table = {g_settingsDialogs, g_cSettingsDialogs, g_settingsStrings,
                                            g_cSettingsStrings, nullptr, 0};
        RegisterResources(kInst, &table);

        WNDCLASS wc{};
        wc.lpfnWndProc = DriverProc;
        wc.hInstance = kInst;
        wc.lpszClassName = "DialogOwner";
        RegisterClass(&wc);
        hOwner_ = CreateWindow("DialogOwner", "Tolvan", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 200,
                               60, 0, 0, kInst, nullptr);
        ASSERT_NE(hOwner_, 0);
        w16test::SetAppActive(true);
        w16test::RecordMessageBoxes(&boxes_);
        g_iTitleRefreshes = 0;
    }

    void TearDown() override {
        w16test::RecordMessageBoxes(nullptr);
        w16test::ResetWindows();
        if (chdir(szOldDir_) != 0) ADD_FAILURE() << "cannot return to " << szOldDir_;
    }

    std::string IniPath() const { return dir_ / "tolvan.ini"; }
    void WriteIni(const std::string& text) {
        tolvantest::WriteFile(IniPath(), text);
        LoadGlobalsFromIni();
    }
    std::string ReadIni() const { return tolvantest::ReadFile(IniPath()); }

    // A value as the profile functions read it; "<none>" when missing.
    std::string Value(const char* szSection, const char* szKey) const {
        char sz[128];
        GetPrivateProfileString(szSection, szKey, "<none>", sz, sizeof sz, IniPath().c_str());
        return sz;
    }

    // The keys the Communications dialog writes, as Port, Baud, Parity,
    // DataBits, StopBits, XonXoff, CtsRts.
    std::vector<std::string> PortSettings() const {
        std::vector<std::string> values;
        for (const char* key : {"Port", "Baud", "Parity", "DataBits", "StopBits", "XonXoff", "CtsRts"})
            values.push_back(Value("options", key));
        return values;
    }

    // The section's key names, in file order.
    std::vector<std::string> Keys(const char* szSection) const {
        char sz[4096];
        int16_t n = GetPrivateProfileString(szSection, nullptr, "", sz, sizeof sz, IniPath().c_str());
        std::vector<std::string> keys;
        for (int16_t i = 0; i < n && sz[i];) {
            keys.emplace_back(sz + i);
            i = static_cast<int16_t>(i + keys.back().size() + 1);
        }
        return keys;
    }

    void Run(std::vector<Step> steps, const std::function<void()>& lpfnOpen) {
        Driver driver;
        driver.Run(hOwner_, std::move(steps), lpfnOpen);
    }

    tolvantest::TempDir dir_;
    char szOldDir_[PATH_MAX] = {};
    HWND hOwner_ = 0;
    std::vector<std::string> boxes_;
};

}  // namespace dialogtest
