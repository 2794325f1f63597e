// The dialogs worked with the real pointer: a private X server with a window
// manager, the main window and its dialogs as the program shows them, and
// xdotool moving the pointer to a control's place on screen and clicking.
// Whatever lies on top of a control there (a frame, a label) gets the click
// first, so what these tests see is what a user's click does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "menu.h"
#include "screen_fixture.h"

namespace {

using namespace dialogtest;

// Longer than a double click's interval, so two clicks on one place stay two.
constexpr DWORD kStepGap = 600;

// The middle of a control, or of one of its items, on the screen.
bool ScreenCenter(HWND hCtl, int16_t iItem, int* x, int* y) {
    RECT r;
    if (!w16test::ScreenRectOf(hCtl, iItem, &r)) return false;
    *x = (r.left + r.right) / 2;
    *y = (r.top + r.bottom) / 2;
    return true;
}

bool PointerClick(HWND hCtl, int16_t iItem = -1) {
    int x, y;
    if (!ScreenCenter(hCtl, iItem, &x, &y)) return false;
    if (const char* dir = std::getenv("TOLVAN_POINTER_SHOTS")) {
        static int n = 0;
        RECT r;
        GetWindowRect(hCtl, &r);
        fprintf(stderr, "click %d at %d,%d (window rect %d,%d-%d,%d)\n", n, x, y, r.left, r.top, r.right, r.bottom);
        w16test::SaveScreenImage(0, std::string(dir) + "/shot" + std::to_string(n++) + ".png");
    }
    // Without --sync, which waits long for a pointer that need not move.
    return tolvantest::Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1");
}

class Pointer : public OnScreen {
protected:
    void Play(std::vector<Step> steps, const std::function<void()>& lpfnOpen) {
        Driver driver;
        driver.SetStepGap(kStepGap);
        driver.Ignore(hMain_);
        driver.Ignore(hOwner_);
        driver.Run(hOwner_, std::move(steps), lpfnOpen);
        RunFor(300);
    }
    // A click with the pointer on a control of the main window opens a
    // dialog; the steps are played in it, one click at a time.
    void UseFromMain(int16_t iButton, std::vector<Step> steps) {
        Play(std::move(steps), [&] {
            ASSERT_TRUE(PointerClick(GetDlgItem(hMain_, iButton))) << "button " << iButton;
            // The dialog runs inside this loop; it has ended once the main
            // window takes input again.
            EXPECT_TRUE(RunUntil([&] { return Driver::Current()->Done() && IsWindowEnabled(hMain_); }, 60000))
                << "the dialog did not end";
        });
    }
    // The same for a dialog that the program opens by other means (the
    // system menu).
    void UseByCommand(WPARAM wCommand, std::vector<Step> steps) {
        Play(std::move(steps), [&] { SendMessage(hMain_, WM_SYSCOMMAND, wCommand, 0); });
    }

    static Step Click(int16_t iId) {
        return [iId](HWND hDlg) { EXPECT_TRUE(PointerClick(GetDlgItem(hDlg, iId))) << "control " << iId; };
    }
    static Step ClickItem(int16_t iId, int16_t iItem) {
        return [=](HWND hDlg) {
            EXPECT_TRUE(PointerClick(GetDlgItem(hDlg, iId), iItem)) << "item " << iItem << " of control " << iId;
        };
    }
    // Waits (a few seconds at most) for what the clicks before it did: a
    // loaded machine may take its time to hand the program a click.
    static Step Await(std::function<bool(HWND)> lpfnReady, std::function<void(HWND)> lpfnCheck) {
        auto start = std::make_shared<DWORD>(0);
        return [=](HWND hDlg) {
            if (*start == 0) *start = GetTickCount() | 1;
            if (!lpfnReady(hDlg) && GetTickCount() - *start < 5000) {
                Driver::Current()->Again();
                return;
            }
            lpfnCheck(hDlg);
        };
    }
    static Step NameIs(const std::string& name) {
        return Await([=](HWND hDlg) { return ItemText(hDlg, IDC_NAME) == name; },
                     [=](HWND hDlg) { EXPECT_EQ(ItemText(hDlg, IDC_NAME), name); });
    }
    // Clicks into a field and types over what it holds.
    static Step TypeInto(int16_t iId, const std::string& text) {
        return [=](HWND hDlg) {
            EXPECT_TRUE(PointerClick(GetDlgItem(hDlg, iId))) << "control " << iId;
            EXPECT_TRUE(tolvantest::Xdotool("key ctrl+a type --delay 20 '" + text + "'"));
        };
    }
    // Opens a drop-down list with one click and picks an item with another.
    static std::vector<Step> Choose(int16_t iId, int16_t iItem) { return {Click(iId), ClickItem(iId, iItem)}; }

    static std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }

};

std::vector<std::string> Slots(HWND hDlg, int16_t n) {
    std::vector<std::string> all = ListItems(hDlg, IDC_MACRO);
    all.resize(static_cast<size_t>(n));
    return all;
}

TEST_F(Pointer, MappingEditorKeyButtonsSlotsAndSaveExit) {
    StartMain("[options]\nPort=1\nCurrentConfig=generic\n[generic]\nCR=TAB\n");
    UseFromMain(IDM_MAPPINGS,
                Join({{ClickItem(IDC_MACRO, 0), Click(IDC_KEY_RIGHT), Click(IDC_KEY_END), Click(IDC_KEY_HOME),
                       Await([](HWND hDlg) { return ListSel(hDlg, IDC_MACRO) == 3; },
                             [](HWND hDlg) {
                                 EXPECT_EQ(Slots(hDlg, 4),
                                           (std::vector<std::string>{"00=RIGHT", "01=END", "02=HOME", "03="}));
                                 EXPECT_EQ(ListSel(hDlg, IDC_MACRO), 3);
                             }),
                       ClickItem(IDC_MACRO, 1), Click(IDC_KEY_ZAP), Click(IDC_KEY_TAB), Click(IDC_KEY_CR),
                       Click(IDC_KEY_UP), Click(IDC_KEY_DOWN), Click(IDC_KEY_LEFT),
                       Await([](HWND hDlg) { return ListSel(hDlg, IDC_MACRO) == 7; },
                             [](HWND hDlg) {
                                 EXPECT_EQ(Slots(hDlg, 7), (std::vector<std::string>{"00=RIGHT", "01=", "02=TAB",
                                                                                     "03=CR", "04=UP", "05=DOWN",
                                                                                     "06=LEFT"}));
                             }),
                       ClickItem(IDC_MACRO, 1), Click(IDC_KEY_DOWN), Click(IDC_NUMERICONLY)},
                      Choose(IDC_CRREMAP, 6),  // HOME
                      {Click(IDOK)}}));
    EXPECT_EQ(Keys("generic"),
              (std::vector<std::string>{"NumericOnly", "CR", "END0", "END1", "END2", "END3", "END4", "END5", "END6"}));
    EXPECT_EQ(Value("generic", "NumericOnly"), "ON");
    EXPECT_EQ(Value("generic", "CR"), "HOME");
    EXPECT_EQ(Value("generic", "END1"), "DOWN");
    EXPECT_EQ(Value("generic", "END6"), "LEFT");
    EXPECT_EQ(iGlobalEndCnt, 7);
}

// Select Mapping opens with the first entry highlighted when the current
// mapping has no section; one click on that entry must still choose it.
TEST_F(Pointer, OneClickOnTheHighlightedEntryChoosesIt) {
    StartMain("[options]\nPort=1\nCurrentConfig=generic\n[scanner1]\nCR=TAB\n[todelete]\nEND0=UP\n");
    UseFromMain(IDM_SELECTMAPPING,
                {[](HWND hDlg) {
                     EXPECT_EQ(ListSel(hDlg, IDC_EXISTING), 0);
                     EXPECT_EQ(ItemText(hDlg, IDC_NAME), "generic");
                 },
                 ClickItem(IDC_EXISTING, 0),
                 NameIs("scanner1"), Click(IDOK)});
    EXPECT_EQ(Value("options", "CurrentConfig"), "scanner1");
    EXPECT_EQ(Caption(hMain_), "Tolvan (scanner1)");

    UseByCommand(IDM_DELETEMAPPING,
                 {ClickItem(IDC_EXISTING, 1), NameIs("todelete"),
                  ClickItem(IDC_EXISTING, 1), Click(IDOK)});
    EXPECT_EQ(Keys("todelete"), std::vector<std::string>{});
    EXPECT_EQ(Value("scanner1", "CR"), "TAB");
    // Select Mapping left with Cancel changes nothing.
    UseFromMain(IDM_SELECTMAPPING, {ClickItem(IDC_EXISTING, 0), Click(IDCANCEL)});
    EXPECT_EQ(Value("options", "CurrentConfig"), "scanner1");
}

TEST_F(Pointer, SaveAsTakesTheClickedEntry) {
    StartMain("[options]\nPort=1\nCurrentConfig=scanner1\n[scanner1]\nCR=TAB\nEND0=UP\n[zzz]\nCR=CR\n");
    UseFromMain(IDM_MAPPINGS,
                {Click(IDC_SAVEAS),
                 [](HWND hDlg) {
                     EXPECT_EQ(ListSel(hDlg, IDC_EXISTING), 0);
                     EXPECT_EQ(ItemText(hDlg, IDC_NAME), "scanner1");
                 },
                 TypeInto(IDC_NAME, "typed"), NameIs("typed"),
                 ClickItem(IDC_EXISTING, 0), NameIs("scanner1"), ClickItem(IDC_EXISTING, 1), NameIs("zzz"),
                 Click(IDOK),
                 // Once more, left with Cancel: nothing is saved.
                 Click(IDC_SAVEAS), TypeInto(IDC_NAME, "cancelled"), NameIs("cancelled"), Click(IDCANCEL),
                 Click(IDCANCEL)});
    EXPECT_EQ(Value("zzz", "CR"), "TAB");
    EXPECT_EQ(Value("zzz", "END0"), "UP");
    EXPECT_EQ(Value("typed", "CR"), "<none>");
    EXPECT_EQ(Value("cancelled", "CR"), "<none>");
}

TEST_F(Pointer, CommunicationsControls) {
    StartMain("[options]\nPort=1\nBaud=9600\nParity=NONE\nDataBits=8\nStopBits=0\nXonXoff=OFF\nCtsRts=OFF\n"
              "CurrentConfig=generic\n[generic]\nCR=TAB\n");
    UseFromMain(IDM_COMMUNICATIONS, Join({Choose(IDC_PORT, 1), Choose(IDC_BAUD, 1), Choose(IDC_PARITY, 0),
                                          Choose(IDC_DATABITS, 3), Choose(IDC_STOPBITS, 2),
                                          {Click(IDC_XONXOFF), Click(IDC_CTSRTS), Click(IDC_CTSRTS), Click(IDOK)}}));
    EXPECT_EQ(PortSettings(), (std::vector<std::string>{"3", "1200", "EVEN", "7", "2", "ON", "OFF"}));
    EXPECT_TRUE(com3_.SlaveOpen());

    // Cancel by the pointer keeps everything as it is.
    UseFromMain(IDM_COMMUNICATIONS, Join({Choose(IDC_BAUD, 4), {Click(IDC_XONXOFF), Click(IDCANCEL)}}));
    EXPECT_EQ(Value("options", "Baud"), "1200");
    EXPECT_EQ(Value("options", "XonXoff"), "ON");
}

TEST_F(Pointer, AboutBoxClosesWithItsButtonAndEditorCancels) {
    StartMain("[options]\nPort=1\nCurrentConfig=generic\n[generic]\nCR=TAB\n");
    UseByCommand(IDM_ABOUT, {Click(IDOK)});
    UseFromMain(IDM_MAPPINGS, {ClickItem(IDC_MACRO, 0), Click(IDC_KEY_UP), Click(IDCANCEL)});
    EXPECT_EQ(Value("generic", "END0"), "<none>");
}

}  // namespace

namespace {

using namespace dialogtest;

class PointerMenu : public OnScreen {};

// A right click with the real pointer on the lamps or on a button opens the
// window's system menu, and its entries work.
TEST_F(PointerMenu, RightClickOnTheLampsOpensTheSystemMenu) {
    StartMain("[options]\nPort=1\nCurrentConfig=generic\n[generic]\nCR=TAB\n");
    // The entry the program appends to its system menu at start.
    AppendMenu(GetSystemMenu(hMain_, FALSE), MF_STRING, IDM_ABOUT, "About...");
    for (int16_t iOn : {static_cast<int16_t>(IDC_LAMPS), static_cast<int16_t>(IDM_MAPPINGS)}) {
        SCOPED_TRACE(iOn == IDC_LAMPS ? "on the lamps" : "on the Edit button");
        Driver driver;
        driver.SetStepGap(600);
        driver.Ignore(hMain_);
        driver.Ignore(hOwner_);
        driver.Run(hOwner_, {[](HWND hDlg) { EXPECT_TRUE(PointerClick(GetDlgItem(hDlg, IDOK))); }}, [&] {
            int x, y;
            ASSERT_TRUE(ScreenCenter(GetDlgItem(hMain_, iOn), -1, &x, &y));
            ASSERT_TRUE(
                tolvantest::Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 3"));
            // The About box runs inside the choice and ends with its OK.
            EXPECT_TRUE(RunUntil([] { return w16test::ChooseMenuEntry("About..."); }, 5000))
                << "no system menu opened";
        });
        RunFor(300);
    }
}

}  // namespace
