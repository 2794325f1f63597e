// A small dialog of every control kind the program uses, and a fixture that
// runs it modally with a script inside its loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win16.h"
#include "w16/testing.h"

namespace displaytest {

// Builds a ten-control dialog from static tables and serves it through one shared dialog
// procedure. SetUp registers the tables and publishes the running test in a static pointer, which
// is how the static procedure reaches the test's members. WM_INITDIALOG runs init and posts
// kRunScript, so the script starts from the message loop, after creation; each WM_COMMAND is
// recorded for the test to read. RunModal blocks until OK or Cancel ends the dialog, while
// Modeless returns at once and leaves the posted message in the queue.
constexpr HINSTANCE kInst = 1;
constexpr UINT kDialog = 200;
constexpr UINT kRunScript = WM_USER + 100;

enum : int16_t { kName = 135, kList = 124, kCombo = 128, kCheck = 125, kKey = 116, kLamp = 121 };

constexpr DWORD kTab = WS_TABSTOP;
inline const DLGITEMTEMPLATE kItems[] = {
    {-1, "static", "&Name", 4, 6, 25, 8, SS_LEFT | WS_GROUP},
    {kName, "edit", "", 32, 4, 84, 12, WS_BORDER | kTab},
    {-1, "static", "E&xisting", 4, 22, 79, 8, SS_LEFT | WS_GROUP},
    {kList, "listbox", "", 4, 32, 80, 60, LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL},
    {kCombo, "combobox", "", 90, 32, 50, 60, CBS_DROPDOWNLIST | WS_VSCROLL | kTab | WS_GROUP},
    {kCheck, "button", "N&umeric Only", 90, 50, 56, 12, BS_AUTOCHECKBOX | kTab | WS_GROUP},
    {kKey, "button", "&CR", 90, 66, 31, 14, BS_PUSHBUTTON | kTab | WS_GROUP},
    {IDOK, "button", "Ok", 20, 100, 35, 14, BS_PUSHBUTTON | kTab | WS_GROUP},
    {IDCANCEL, "button", "Cancel", 70, 100, 35, 14, BS_PUSHBUTTON | kTab},
    {kLamp, "static", "", 130, 96, 14, 23, SS_BLACKFRAME},
};
inline const DLGTEMPLATE kDialogs[] = {
    {kDialog, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 10, 10, 150, 122, nullptr, "Test Dialog", 8, "Helv",
     kItems, static_cast<int16_t>(std::size(kItems))},
};
inline const STRINGRESOURCE kStrings[] = {{116, "CR"}, {145, ""}};
// The 1 and 2 are the lengths of kDialogs and kStrings and must be changed by hand when either
// grows; the dialog's item count follows kItems by itself.
inline const RESOURCETABLE kTable = {kDialogs, 1, kStrings, 2, nullptr, 0};

struct Command {
    WPARAM id;
    WORD code;
};

class DisplayTest : public ::testing::Test {
protected:
    static inline DisplayTest* current = nullptr;
    std::vector<Command> commands;
    std::function<void(HWND)> script;
    std::function<void(HWND)> init;
    HWND dialog = 0;

    void SetUp() override {
        current = this;
        RegisterResources(kInst, &kTable);
        w16test::SetAppActive(true);
    }
    void TearDown() override {
        // Windows go first: Proc uses current without a null check, so a message sent during the
        // reset still needs it.
        w16test::ResetWindows();
        current = nullptr;
    }

    // Ends the dialog on OK and Cancel as the program's dialogs do.
    static BOOL Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        DisplayTest* t = current;
        switch (msg) {
        case WM_INITDIALOG:
            t->dialog = h;
            if (t->init) t->init(h);
            PostMessage(h, kRunScript, 0, 0);
            return TRUE;
        case kRunScript:
            // A second dialog on this procedure overwrites dialog, so a script message still
            // queued for the first is consumed without running anything.
            if (t->script && h == t->dialog) t->script(h);
            return TRUE;
        case WM_COMMAND:
            // The high word of lp is the notification code. Recording comes before EndDialog, so
            // the closing OK or Cancel is in the list too.
            t->commands.push_back({wp, HIWORD(static_cast<DWORD>(lp))});
            // RunModal returns this result: 10 for OK, 20 for Cancel.
            if (wp == IDOK || wp == IDCANCEL) EndDialog(h, static_cast<int16_t>(wp == IDOK ? 10 : 20));
            return TRUE;
        default: return FALSE;
        }
    }

    int16_t RunModal(std::function<void(HWND)> s, HWND owner = 0) {
        script = std::move(s);
        return DialogBox(kInst, kDialog, owner, Proc);
    }
    HWND Modeless() { return CreateDialog(kInst, kDialog, 0, Proc); }

    std::vector<WPARAM> CommandIds() const {
        std::vector<WPARAM> ids;
        for (auto& c : commands) ids.push_back(c.id);
        return ids;
    }
    static std::string Text(HWND h) {
        char buf[80];
        GetWindowText(h, buf, sizeof buf);
        return buf;
    }
    static std::vector<std::string> Items(HWND list) {
        std::vector<std::string> v;
        LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // LB_GETTEXT takes no buffer size, so entries must stay within 79 characters plus the
            // terminator.
            char buf[80];
            SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            v.emplace_back(buf);
        }
        return v;
    }
    static LRESULT Add(HWND h, UINT msg, const char* s) { return SendMessage(h, msg, 0, reinterpret_cast<LPARAM>(s)); }
};

}  // namespace displaytest
