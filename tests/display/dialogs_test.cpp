// The dialog manager: templates, modal loops and the dialog keyboard.
#include "display_fixture.h"

#include <cstring>

using namespace displaytest;

namespace {

class Dialogs : public DisplayTest {};

TEST_F(Dialogs, EndDialogResultIsReturnedAndTheOwnerIsDisabledMeanwhile) {
    HWND owner = Modeless();
    ShowWindow(owner, SW_SHOWNORMAL);
    bool ownerEnabledInside = true;
    int16_t r = RunModal(
        [&](HWND h) {
            ownerEnabledInside = IsWindowEnabled(owner) != 0;
            EXPECT_EQ(GetParent(h), owner);
            EXPECT_EQ(GetWindowWord(h, GWW_HINSTANCE), kInst);
            EXPECT_EQ(GetParent(GetDlgItem(h, IDOK)), h);
            EndDialog(h, 42);
        },
        owner);
    EXPECT_EQ(r, 42);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(DialogBox(kInst, 999, 0, Proc), -1);
}

// A dialog opened from a click must run its loop in ours, not nested in the
// toolkit's handling of that click: there the X11 toolkit leaves the nested
// window unpainted.
bool g_clickHandledInside = true;
int16_t g_nestedResult = 0;
BOOL EndAtOnce(HWND h, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) EndDialog(h, 7);
    return msg == WM_INITDIALOG;
}
BOOL NestingProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_COMMAND || wp != kKey) return FALSE;
    g_clickHandledInside = w16test::InInputHandling();
    g_nestedResult = DialogBox(kInst, kDialog, h, EndAtOnce);
    return TRUE;
}

TEST_F(Dialogs, ADialogOpenedByAClickRunsOutsideTheToolkitsHandlingOfIt) {
    HWND outer = CreateDialog(kInst, kDialog, 0, NestingProc);
    ShowWindow(outer, SW_SHOWNORMAL);
    ASSERT_TRUE(w16test::Click(GetDlgItem(outer, kKey)));
    EXPECT_FALSE(g_clickHandledInside);
    EXPECT_EQ(g_nestedResult, 7);
    // Keys and the system menu take the same road.
    g_clickHandledInside = true;
    g_nestedResult = 0;
    SetFocus(GetDlgItem(outer, kKey));
    ASSERT_TRUE(w16test::PressKey(VK_SPACE, false, false, ' '));
    ASSERT_TRUE(w16test::PressKey('C', false, true));
    EXPECT_FALSE(g_clickHandledInside);
    EXPECT_EQ(g_nestedResult, 7);
}

TEST_F(Dialogs, FirstTabStopHasTheFocusAndTabWalksTheTabStopsInTemplateOrder) {
    std::vector<int16_t> order;
    RunModal([&](HWND h) {
        auto id = [] { return static_cast<int16_t>(GetWindowWord(GetFocus(), GWW_ID)); };
        order.push_back(id());
        for (int i = 0; i < 6; ++i) {
            w16test::PressKey(VK_TAB);
            order.push_back(id());
        }
        w16test::PressKey(VK_TAB, true);
        order.push_back(id());
        w16test::PressKey(VK_TAB, true);
        order.push_back(id());
        EndDialog(h, 0);
    });
    // The list box has no tab stop; after Cancel the walk wraps.
    EXPECT_EQ(order, (std::vector<int16_t>{kName, kCombo, kCheck, kKey, IDOK, IDCANCEL, kName, IDCANCEL, IDOK}));
}

TEST_F(Dialogs, MnemonicsMoveToTheirControlAStaticsToTheNextTabStop) {
    std::vector<int16_t> focus;
    RunModal([&](HWND h) {
        auto id = [] { return static_cast<int16_t>(GetWindowWord(GetFocus(), GetFocus() ? GWW_ID : 0)); };
        w16test::PressKey('X', false, true);  // "E&xisting" before the list without a tab stop
        focus.push_back(id());
        w16test::PressKey('N', false, true);  // "&Name" before the field
        focus.push_back(id());
        w16test::PressKey('U', false, true);  // check box: focus and toggle
        focus.push_back(id());
        w16test::PressKey('C', false, false);  // a plain letter on a button: the "&CR" button
        EndDialog(h, 0);
    });
    EXPECT_EQ(focus, (std::vector<int16_t>{kCombo, kName, kCheck}));
    EXPECT_EQ(CommandIds(), (std::vector<WPARAM>{kCheck, kKey}));
}

TEST_F(Dialogs, ArrowsMoveWithinAGroupOfButtons) {
    std::vector<int16_t> focus;
    RunModal([&](HWND h) {
        SetFocus(GetDlgItem(h, IDOK));
        w16test::PressKey(VK_RIGHT);
        focus.push_back(static_cast<int16_t>(GetWindowWord(GetFocus(), GWW_ID)));
        w16test::PressKey(VK_DOWN);  // wraps within the group
        focus.push_back(static_cast<int16_t>(GetWindowWord(GetFocus(), GWW_ID)));
        EndDialog(h, 0);
    });
    EXPECT_EQ(focus, (std::vector<int16_t>{IDCANCEL, IDOK}));
}

TEST_F(Dialogs, EscIsCancelAndEnterIsOkOrTheFocusedButton) {
    EXPECT_EQ(RunModal([](HWND) { w16test::PressKey(VK_ESCAPE); }), 20);
    EXPECT_EQ(CommandIds(), (std::vector<WPARAM>{IDCANCEL}));
    commands.clear();
    EXPECT_EQ(RunModal([](HWND) { w16test::PressKey(VK_RETURN); }), 10);  // focus in the name field
    EXPECT_EQ(CommandIds(), (std::vector<WPARAM>{IDOK}));
    commands.clear();
    EXPECT_EQ(RunModal([](HWND h) {
                  SetFocus(GetDlgItem(h, kKey));
                  w16test::PressKey(VK_RETURN);
                  EndDialog(h, 5);
              }),
              5);
    EXPECT_EQ(CommandIds(), (std::vector<WPARAM>{kKey}));
}

TEST_F(Dialogs, TheCloseButtonOfADialogIsItsCancel) {
    EXPECT_EQ(RunModal([](HWND h) { SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0); }), 20);
}

// The loop inside a modal dialog and inside a message box is the program's
// loop: a timer of the main window keeps ticking in both.
int g_ticks = 0;
void CALLBACK_Tick(HWND, UINT, UINT, DWORD) { ++g_ticks; }

TEST_F(Dialogs, TimersKeepTickingInsideADialogBoxAndAMessageBox) {
    w16test::FreezeTickCount(1000);
    g_ticks = 0;
    HWND main = Modeless();
    SetTimer(main, 1, 50, CALLBACK_Tick);
    init = [](HWND h) { SetTimer(h, 7, 500, nullptr); };
    int ticksInDialog = -1;
    // The script runs again on each WM_TIMER of the dialog (through the
    // default procedure the fixture's Proc does not handle).
    script = nullptr;
    struct Local {
        static BOOL Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
            if (msg == WM_TIMER && wp == 7) {
                EndDialog(h, 3);
                return TRUE;
            }
            return DisplayTest::Proc(h, msg, wp, lp);
        }
    };
    EXPECT_EQ(DialogBox(kInst, kDialog, main, Local::Proc), 3);
    ticksInDialog = g_ticks;
    EXPECT_GE(ticksInDialog, 9);

    // A message box waits for its OK while the timer goes on.
    w16test::InteractiveMessageBoxes(true);
    g_ticks = 0;
    struct Closer {
        static void Tick(HWND, UINT, UINT, DWORD) {
            if (++g_ticks == 5) {
                EXPECT_TRUE(w16test::DismissMessageBox());
            }
        }
    };
    SetTimer(main, 1, 50, Closer::Tick);
    EXPECT_EQ(MessageBox(main, "Hardware is not available or busy.", "Communications Error", MB_OK | MB_ICONEXCLAMATION),
              IDOK);
    EXPECT_EQ(g_ticks, 5);
    EXPECT_TRUE(IsWindowEnabled(main));
    w16test::InteractiveMessageBoxes(false);
    w16test::ThawTickCount();
}

// A template that names a registered class sends the window's messages to
// that class's procedure, WM_CREATE included.
std::vector<UINT> g_classMessages;
LRESULT CALLBACK_ClassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CREATE || m == WM_INITDIALOG || m == WM_COMMAND) g_classMessages.push_back(m);
    return DefWindowProc(h, m, w, l);
}

TEST_F(Dialogs, ATemplateNamingAClassRunsThatClassesProcedure) {
    WNDCLASS wc{};
    wc.lpfnWndProc = CALLBACK_ClassProc;
    wc.cbWndExtra = 30;
    wc.hInstance = kInst;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "Tolvan";
    ASSERT_NE(RegisterClass(&wc), 0);
    static const DLGITEMTEMPLATE items[] = {{109, "button", "Comm", 4, 4, 28, 18, WS_TABSTOP}};
    static const DLGTEMPLATE dlgs[] = {{103, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 123, 27, "tolvan", "Tolvan", 8,
                                        "Helv", items, 1}};
    static const RESOURCETABLE table = {dlgs, 1, nullptr, 0, nullptr, 0};
    RegisterResources(2, &table);
    g_classMessages.clear();
    HWND h = CreateDialog(2, 103, 0, nullptr);
    ASSERT_NE(h, 0);
    EXPECT_FALSE(IsWindowVisible(h));
    w16test::Click(GetDlgItem(h, 109));  // not shown yet: still a widget that takes the click
    EXPECT_EQ(g_classMessages, (std::vector<UINT>{WM_CREATE, WM_INITDIALOG, WM_COMMAND}));
    char title[80];
    GetWindowText(h, title, 80);
    EXPECT_STREQ(title, "Tolvan");
    // Dialog units follow the font: the client is 123 x 27 units.
    RECT rc;
    GetClientRect(h, &rc);
    EXPECT_GT(rc.right, 123);
    EXPECT_GT(rc.bottom, 27);
}

// The system menu opens on a right click anywhere in the window, the
// system's own entries first and then the program's; a choice arrives as
// WM_SYSCOMMAND with the entry's number.
std::vector<WPARAM> g_sysCommands;
LRESULT CALLBACK_SysProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SYSCOMMAND) g_sysCommands.push_back(w);
    return DefWindowProc(h, m, w, l);
}

TEST_F(Dialogs, SystemMenuChoicesArriveAsSystemCommands) {
    WNDCLASS wc{};
    wc.lpfnWndProc = CALLBACK_SysProc;
    wc.hInstance = kInst;
    wc.lpszClassName = "SysMenuTest";
    ASSERT_NE(RegisterClass(&wc), 0);
    static const DLGITEMTEMPLATE items[] = {{109, "button", "Comm", 4, 4, 28, 18, WS_TABSTOP}};
    static const DLGTEMPLATE dlgs[] = {{103, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 123, 27, "SysMenuTest",
                                        "Tolvan", 8, "Helv", items, 1}};
    static const RESOURCETABLE table = {dlgs, 1, nullptr, 0, nullptr, 0};
    RegisterResources(4, &table);
    HWND h = CreateDialog(4, 103, 0, nullptr);
    ASSERT_NE(h, 0);
    HMENU menu = GetSystemMenu(h, FALSE);
    ASSERT_NE(menu, 0);
    EXPECT_TRUE(AppendMenu(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenu(menu, MF_STRING, 109, "Communications..."));
    ShowWindow(h, SW_SHOWNORMAL);
    g_sysCommands.clear();

    ASSERT_TRUE(w16test::RightClick(GetDlgItem(h, 109)));  // on a control too
    EXPECT_TRUE(w16test::ChooseMenuEntry("Communications..."));
    EXPECT_FALSE(w16test::ChooseMenuEntry("Close")) << "the menu closes with a choice";
    ASSERT_TRUE(w16test::RightClick(h));
    EXPECT_FALSE(w16test::ChooseMenuEntry("Restore")) << "greyed while the window is not minimized";
    EXPECT_TRUE(w16test::ChooseMenuEntry("Minimize"));
    EXPECT_TRUE(IsIconic(h));
    ASSERT_TRUE(w16test::RightClick(h));
    EXPECT_TRUE(w16test::ChooseMenuEntry("Restore"));
    EXPECT_FALSE(IsIconic(h));
    ASSERT_TRUE(w16test::RightClick(h));
    EXPECT_TRUE(w16test::ChooseMenuEntry("Close"));
    EXPECT_EQ(g_sysCommands, (std::vector<WPARAM>{109, SC_MINIMIZE, SC_RESTORE, SC_CLOSE}));
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Dialogs, StringsLoadCutToTheBufferAndAnEmptyEntryIsEmpty) {
    char buf[80];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadString(kInst, 145, buf, 80), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LoadString(kInst, 116, buf, 80), 2);
    EXPECT_STREQ(buf, "CR");
    EXPECT_EQ(LoadString(kInst, 116, buf, 2), 1);
    EXPECT_STREQ(buf, "C");
    EXPECT_EQ(LoadString(kInst, 999, buf, 80), 0);
    EXPECT_NE(LoadCursor(0, IDC_ARROW), 0);
    EXPECT_EQ(LoadIcon(kInst, 107), 0);  // no icons in this table
}

}  // namespace
