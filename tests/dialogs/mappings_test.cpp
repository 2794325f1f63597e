// The mapping editor: what it shows of a mapping, what its key buttons do to
// the macro slots, and what Save/Exit writes.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "map_rules.h"
#include "utility.h"

namespace {

using namespace dialogtest;

class Mappings_ : public DialogTest {
protected:
    // Opens the editor over the owner, runs the steps in it.
    void Edit(std::vector<Step> steps) {
        Run(std::move(steps), [this] { Mappings(hOwner_); });
    }
    static std::string Slot(HWND hDlg, int16_t i) { return ListItems(hDlg, IDC_MACRO).at(static_cast<size_t>(i)); }
};

TEST_F(Mappings_, GapInMacroIsShownAndSaveDropsWhatFollowsIt) {
    WriteIni("[options]\nCurrentConfig=generic\n[generic]\nNumericOnly=ON\nCR=TAB\nEND0=CR\nEND2=TAB\nMine=kept?\n");
    Edit({[](HWND hDlg) {
              EXPECT_EQ(Caption(hDlg), "Mappings (generic)");
              std::vector<std::string> slots = ListItems(hDlg, IDC_MACRO);
              ASSERT_EQ(slots.size(), 100u);
              EXPECT_EQ(slots[0], "00=CR");
              EXPECT_EQ(slots[1], "01=");
              EXPECT_EQ(slots[2], "02=TAB");
              for (size_t i = 3; i < 100; ++i) EXPECT_EQ(slots[i], (i < 10 ? "0" : "") + std::to_string(i) + "=");
              EXPECT_EQ(ListSel(hDlg, IDC_MACRO), 0);
              EXPECT_TRUE(IsDlgButtonChecked(hDlg, IDC_NUMERICONLY));
              EXPECT_EQ(ComboItems(hDlg, IDC_CRREMAP),
                        (std::vector<std::string>{"CR", "TAB", "UP", "DOWN", "RIGHT", "LEFT", "HOME", "END"}));
              EXPECT_EQ(ItemText(hDlg, IDC_CRREMAP), "TAB");
          },
          Press(IDOK)});
    EXPECT_EQ(Keys("generic"), (std::vector<std::string>{"NumericOnly", "CR", "END0"}));
    EXPECT_EQ(Value("generic", "NumericOnly"), "ON");
    EXPECT_EQ(Value("generic", "CR"), "TAB");
    EXPECT_EQ(Value("generic", "END0"), "CR");
    EXPECT_EQ(iGlobalEndCnt, 1);
    EXPECT_EQ(g_iTitleRefreshes, 1) << "Save/Exit tells the main window to refresh its title";
    EXPECT_TRUE(boxes_.empty());
}

// Each key button writes its name into the selected slot and moves on; on
// the last slot the selection stays.
TEST_F(Mappings_, KeyButtonsFillTheSelectedSlotAndMoveOn) {
    struct Case {
        int16_t iSlot;
        int16_t iButton;
        const char* szSlotAfter;
        int16_t iSelAfter;
    };
    const Case cases[] = {
        {5, IDC_KEY_TAB, "05=TAB", 6},    {99, IDC_KEY_HOME, "99=HOME", 99}, {3, IDC_KEY_ZAP, "03=", 4},
        {7, IDC_KEY_ZAP, "07=", 8},       {0, IDC_KEY_CR, "00=CR", 1},       {10, IDC_KEY_UP, "10=UP", 11},
        {11, IDC_KEY_DOWN, "11=DOWN", 12}, {12, IDC_KEY_RIGHT, "12=RIGHT", 13}, {13, IDC_KEY_LEFT, "13=LEFT", 14},
        {14, IDC_KEY_END, "14=END", 15},
    };
    WriteIni("[options]\nCurrentConfig=scale\n[scale]\nEND3=HOME\nEND99=UP\n");
    std::vector<Step> steps;
    for (const Case& c : cases) {
        steps.push_back([c](HWND hDlg) { SendDlgItemMessage(hDlg, IDC_MACRO, LB_SETCURSEL, c.iSlot, 0); });
        steps.push_back(Press(c.iButton));
        steps.push_back([c](HWND hDlg) {
            EXPECT_EQ(Slot(hDlg, c.iSlot), c.szSlotAfter) << "button " << c.iButton;
            EXPECT_EQ(ListSel(hDlg, IDC_MACRO), c.iSelAfter) << "button " << c.iButton;
            EXPECT_EQ(ListItems(hDlg, IDC_MACRO).size(), 100u);
        });
    }
    steps.push_back(Press(IDCANCEL));
    const std::string before = ReadIni();
    Edit(steps);
    EXPECT_EQ(ReadIni(), before) << "Cancel writes nothing";
}

// A slot is replaced by a delete and an add; the list shows the result once.
TEST_F(Mappings_, ReplacingASlotRefreshesTheListOnce) {
    WriteIni("[options]\nCurrentConfig=generic\n");
    int iBefore = -1;
    Edit({[&](HWND hDlg) { iBefore = w16test::DisplayRefreshes(GetDlgItem(hDlg, IDC_MACRO)); }, Press(IDC_KEY_TAB),
          [&](HWND hDlg) {
              ASSERT_GE(iBefore, 0) << "the list has no display";
              EXPECT_EQ(w16test::DisplayRefreshes(GetDlgItem(hDlg, IDC_MACRO)) - iBefore, 1);
              EXPECT_EQ(Slot(hDlg, 0), "00=TAB");
          },
          Press(IDCANCEL)});
}

TEST_F(Mappings_, KeyButtonWithoutSelectedSlotDoesNothing) {
    WriteIni("[options]\nCurrentConfig=generic\n");
    Edit({[](HWND hDlg) { SendDlgItemMessage(hDlg, IDC_MACRO, LB_SETCURSEL, static_cast<WPARAM>(-1), 0); },
          Press(IDC_KEY_TAB),
          [](HWND hDlg) {
              EXPECT_EQ(ListSel(hDlg, IDC_MACRO), LB_ERR);
              for (const std::string& s : ListItems(hDlg, IDC_MACRO)) EXPECT_EQ(s.size(), 3u) << s;
          },
          Press(IDCANCEL)});
}

// The stored CR value picks the first drop-down entry it begins, letter
// case ignored; saving writes what the drop-down shows.
TEST_F(Mappings_, StoredCrValueSelectsByPrefixAndIsWrittenBackAsShown) {
    struct Case {
        const char* szStored;
        const char* szShown;
    };
    for (const Case& c : {Case{"down", "DOWN"}, Case{"D", "DOWN"}, Case{"F1", ""}, Case{"", "CR"}}) {
        SCOPED_TRACE(c.szStored);
        WriteIni(std::string("[options]\nCurrentConfig=generic\n[generic]\nNumericOnly=on\nCR=") + c.szStored + "\n");
        Edit({[&c](HWND hDlg) {
                  EXPECT_EQ(ItemText(hDlg, IDC_CRREMAP), c.szShown);
                  EXPECT_EQ(ComboSel(hDlg, IDC_CRREMAP) == CB_ERR, c.szShown[0] == '\0');
                  EXPECT_FALSE(IsDlgButtonChecked(hDlg, IDC_NUMERICONLY)) << "only ON ticks the box";
              },
              Press(IDOK)});
        EXPECT_EQ(Value("generic", "CR"), c.szShown);
        EXPECT_EQ(Value("generic", "NumericOnly"), "OFF");
    }
}

TEST_F(Mappings_, SavesEveryFilledSlotAndNothingOfAnEmptyMacro) {
    std::string full = "[options]\nCurrentConfig=generic\n[generic]\n";
    for (int i = 0; i < 100; ++i) full += "END" + std::to_string(i) + "=LEFT\n";
    WriteIni(full);
    Edit({Press(IDOK)});
    std::vector<std::string> keys = Keys("generic");
    ASSERT_EQ(keys.size(), 102u);
    EXPECT_EQ(keys[2], "END0");
    EXPECT_EQ(keys[101], "END99");
    EXPECT_EQ(Value("generic", "END99"), "LEFT");
    EXPECT_EQ(iGlobalEndCnt, 100);

    // Zap every slot from the top; the selection walks down by itself.
    std::vector<Step> zaps(100, Press(IDC_KEY_ZAP));
    zaps.push_back(Press(IDOK));
    Edit(zaps);
    EXPECT_EQ(Keys("generic"), (std::vector<std::string>{"NumericOnly", "CR"}));
    EXPECT_EQ(iGlobalEndCnt, 0);
}

TEST_F(Mappings_, NewSectionOpensWithDefaultsAndSaveCreatesIt) {
    WriteIni("[options]\nCurrentConfig=fresh\n");
    Edit({[](HWND hDlg) {
              EXPECT_EQ(ItemText(hDlg, IDC_CRREMAP), "CR");
              EXPECT_FALSE(IsDlgButtonChecked(hDlg, IDC_NUMERICONLY));
          },
          [](HWND hDlg) { CheckDlgButton(hDlg, IDC_NUMERICONLY, 1); }, Press(IDC_KEY_END), Press(IDOK)});
    EXPECT_EQ(Keys("fresh"), (std::vector<std::string>{"NumericOnly", "CR", "END0"}));
    EXPECT_EQ(Value("fresh", "END0"), "END");
    EXPECT_EQ(bGlobalNumericOnly, 1);
    EXPECT_EQ(Value("options", "CurrentConfig"), "fresh");
}

// Values longer than a slot can hold are cut to fit the 79 characters of an
// entry; what is saved is what the slot showed.
TEST_F(Mappings_, OverlongValuesAreCutToTheBuffers) {
    const std::string longName(120, 'N');
    const std::string longValue(120, 'V');
    WriteIni("[options]\nCurrentConfig=" + longName + "\n[" + longName.substr(0, 79) + "]\nCR=" + longValue +
             "\nEND0=" + longValue + "\n");
    Edit({[&](HWND hDlg) {
              EXPECT_EQ(Slot(hDlg, 0), "00=" + longValue.substr(0, 76));
              EXPECT_EQ(ComboSel(hDlg, IDC_CRREMAP), CB_ERR);
          },
          Press(IDOK)});
    EXPECT_EQ(Value(longName.substr(0, 79).c_str(), "END0"), longValue.substr(0, 76));
}

TEST_F(Mappings_, EmptyCurrentConfigShowsTheErrorAndNothingIsEverWritten) {
    WriteIni("[options]\nCurrentConfig=\n[]\nCR=TAB\n");
    const std::string before = ReadIni();
    Edit({[this](HWND hDlg) {
              ASSERT_EQ(boxes_.size(), 1u);
              EXPECT_EQ(boxes_[0], "Error|INI file is missing CurrentConfig setting");
              EXPECT_EQ(Caption(hDlg), "Mappings");
              EXPECT_EQ(ListItems(hDlg, IDC_MACRO).size(), 0u);
              EXPECT_EQ(ComboItems(hDlg, IDC_CRREMAP).size(), 0u);
              EXPECT_FALSE(IsDlgButtonChecked(hDlg, IDC_NUMERICONLY));
          },
          Press(IDOK), Press(IDC_SAVEAS),
          [this](HWND hDlg) {
              // Both refusals say why and leave the editor open.
              ASSERT_EQ(boxes_.size(), 3u);
              EXPECT_NE(boxes_[1].find("Nothing was saved"), std::string::npos) << boxes_[1];
              EXPECT_NE(boxes_[2].find("Nothing can be saved"), std::string::npos) << boxes_[2];
              EXPECT_EQ(Caption(hDlg), "Mappings");
          },
          Press(IDCANCEL)});
    EXPECT_EQ(ReadIni(), before);
    EXPECT_EQ(g_iTitleRefreshes, 0);
}

// A hand-edited file can name the port settings' own section as the current
// mapping; saving it as a mapping would throw the port settings away.
TEST_F(Mappings_, SaveRefusesToWriteOverThePortSettings) {
    WriteIni("[Options]\nBaud=1200\nCurrentConfig= OPTIONS \n");
    const std::string before = ReadIni();
    Edit({Press(IDOK),
          [this](HWND) {
              ASSERT_EQ(boxes_.size(), 1u);
              EXPECT_NE(boxes_[0].find("port settings"), std::string::npos) << boxes_[0];
          },
          Press(IDCANCEL)});
    EXPECT_EQ(ReadIni(), before);
}

// A key button's id is also the id of the name it writes: every name must
// be one the conversion turns into a key, and Zap's must be empty.
TEST_F(Mappings_, KeyButtonsWriteNamesTheConversionKnows) {
    const std::pair<int16_t, const char*> buttons[] = {
        {IDC_KEY_CR, "CR"},     {IDC_KEY_TAB, "TAB"},   {IDC_KEY_UP, "UP"},
        {IDC_KEY_DOWN, "DOWN"}, {IDC_KEY_RIGHT, "RIGHT"}, {IDC_KEY_LEFT, "LEFT"},
        {IDC_KEY_HOME, "HOME"}, {IDC_KEY_END, "END"},   {IDC_KEY_ZAP, ""},
    };
    for (const auto& [iId, szName] : buttons) {
        char sz[80];
        LoadString(kInst, static_cast<UINT>(iId), sz, sizeof sz);
        EXPECT_STREQ(sz, szName) << "string " << iId;
        EXPECT_EQ(IniToVK(sz) != 0, szName[0] != '\0') << szName;
    }
}

int16_t RuleRow(const char* szName) {
    for (int16_t i = 0; i < MAXCONTROLRULES; ++i)
        if (std::strcmp(ControlChars[i].szName, szName) == 0) return i;
    return -1;
}

// The rules of the control characters are set in the editor's own dialog
// and go with the mapping: Save/Exit and Save As write them, a reopened
// editor shows them, Select makes them the ones in use.
TEST_F(Mappings_, ControlCharacterRulesAreSetInTheirDialogAndKeptBySaveAndReload) {
    WriteIni("[options]\nCurrentConfig=gs1\n[gs1]\nNumericOnly=OFF\nCR=CR\nGS=TAB\nRS=\"<RS>\"\nEOT=\nFS=BOGUS\n");
    auto setRule = [](const char* szName, const char* szValue, int16_t iButton) {
        return std::vector<Step>{[=](HWND hDlg) {
                                     UserSelects(hDlg, IDC_RULELIST, RuleRow(szName));
                                     SetDlgItemText(hDlg, IDC_RULEVALUE, szValue);
                                 },
                                 Press(iButton)};
    };
    std::vector<Step> steps = {
        Press(IDC_CONTROLRULES),
        [](HWND hDlg) {
            EXPECT_EQ(Caption(hDlg), "Control Characters");
            std::vector<std::string> rows = ListItems(hDlg, IDC_RULELIST);
            ASSERT_EQ(rows.size(), 31u);
            EXPECT_EQ(rows[0], "SOH (no rule)");
            EXPECT_EQ(rows[3], "EOT= (nothing)");
            EXPECT_EQ(rows[26], "FS=BOGUS") << "a value that is no rule is shown as the file holds it";
            EXPECT_EQ(rows[27], "GS=TAB");
            EXPECT_EQ(rows[28], "RS=\"<RS>\"");
            EXPECT_EQ(rows[30], "DEL (no rule)");
            EXPECT_EQ(ListSel(hDlg, IDC_RULELIST), 27) << "GS comes first";
            EXPECT_EQ(ItemText(hDlg, IDC_RULEVALUE), "TAB");
        },
    };
    for (auto& v : {setRule("LF", " ESC ", IDC_RULESET), setRule("GS", "", IDC_RULECLEAR),
                    setRule("DEL", "NOSUCHKEY", IDC_RULESET)})
        steps.insert(steps.end(), v.begin(), v.end());
    steps.push_back([this](HWND hDlg) {
        ASSERT_EQ(boxes_.size(), 1u) << "a value that is no rule is refused";
        EXPECT_NE(boxes_[0].find("NOSUCHKEY is not a rule"), std::string::npos) << boxes_[0];
        EXPECT_EQ(ListItems(hDlg, IDC_RULELIST)[30], "DEL (no rule)");
        EXPECT_EQ(ListItems(hDlg, IDC_RULELIST)[9], "LF=ESC");
        EXPECT_EQ(ListItems(hDlg, IDC_RULELIST)[27], "GS (no rule)");
    });
    // A value typed and not set is taken by OK.
    for (auto& v : {setRule("US", "CTRL+B", IDOK)}) steps.insert(steps.end(), v.begin(), v.end());
    steps.push_back(Press(IDOK));
    Edit(steps);
    EXPECT_EQ(Keys("gs1"), (std::vector<std::string>{"NumericOnly", "CR", "EOT", "LF", "FS", "RS", "US"}));
    EXPECT_EQ(Value("gs1", "EOT"), "");
    EXPECT_EQ(Value("gs1", "LF"), "ESC");
    EXPECT_EQ(Value("gs1", "FS"), "BOGUS");
    EXPECT_EQ(Value("gs1", "RS"), "\"<RS>\"");
    EXPECT_EQ(Value("gs1", "US"), "CTRL+B");
    // Saved and loaded: these are the rules the next scan follows.
    EXPECT_EQ(ControlRuleFor(0x1D), nullptr);
    ASSERT_NE(ControlRuleFor(0x1F), nullptr);
    EXPECT_TRUE(ControlRuleFor(0x1F)->bCtrl);
    EXPECT_EQ(ControlRuleFor(0x0A)->wVK, VK_ESCAPE);
    EXPECT_STREQ(ControlRuleFor(0x1E)->szText, "<RS>");

    // Reopened, the editor shows them; Cancel in their dialog drops its
    // edits, and Save As writes them under the new name.
    Edit({Press(IDC_CONTROLRULES),
          [](HWND hDlg) {
              std::vector<std::string> rows = ListItems(hDlg, IDC_RULELIST);
              EXPECT_EQ(rows[9], "LF=ESC");
              EXPECT_EQ(rows[30], "DEL (no rule)");
              UserSelects(hDlg, IDC_RULELIST, 30);
              SetDlgItemText(hDlg, IDC_RULEVALUE, "TAB");
          },
          Press(IDC_RULESET), Press(IDCANCEL), Press(IDC_SAVEAS),
          [](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "copy"); }, Press(IDOK), Press(IDCANCEL)});
    EXPECT_EQ(Keys("copy"), (std::vector<std::string>{"NumericOnly", "CR", "EOT", "LF", "FS", "RS", "US"}));
    EXPECT_EQ(Value("copy", "RS"), "\"<RS>\"");
    EXPECT_EQ(Value("gs1", "DEL"), "<none>");
    EXPECT_EQ(Value("copy", "DEL"), "<none>");

    // Selecting another mapping brings its rules.
    tolvantest::WriteFile(IniPath(), ReadIni() + "[plain]\nCR=TAB\n");
    Run({[](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "plain"); }, Press(IDOK)}, [this] { SelectMapping(hOwner_); });
    EXPECT_EQ(ControlRuleFor(0x1F), nullptr);
    Run({[](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "copy"); }, Press(IDOK)}, [this] { SelectMapping(hOwner_); });
    ASSERT_NE(ControlRuleFor(0x1F), nullptr);
    EXPECT_TRUE(ControlRuleFor(0x1F)->bCtrl);
    EXPECT_EQ(ControlRuleFor(0x1F)->wVK, 'B');
}

}  // namespace

namespace {

using namespace dialogtest;

// Save/Exit whose writes are all refused: the box says so, the editor stays
// open with the user's edits, and once the cause is gone the same Save/Exit
// writes them.  Save As likewise, with a name the file cannot hold.
class FailedSave : public DialogTest {
protected:
    void Edit(std::vector<Step> steps) {
        Run(std::move(steps), [this] { Mappings(hOwner_); });
    }
    static Step StillOpen(const char* szCaption) {
        return [=](HWND hDlg) { EXPECT_EQ(Caption(hDlg), szCaption) << "the dialog closed after a failed save"; };
    }
    size_t NotSavedBoxes() const {
        size_t n = 0;
        for (auto& b : boxes_) n += b.rfind("Settings not saved|", 0) == 0;
        return n;
    }
};

TEST_F(FailedSave, ReadOnlyFileKeepsTheEditorOpenUntilItCanBeWritten) {
    const std::string text = "[options]\nCurrentConfig=generic\n[generic]\nCR=TAB\n";
    WriteIni(text);
    ASSERT_EQ(chmod(IniPath().c_str(), 0444), 0);
    Edit({[](HWND hDlg) { UserSelects(hDlg, IDC_MACRO, 0); }, Press(IDC_KEY_END), Press(IDOK),
          StillOpen("Mappings (generic)"),
          [&](HWND hDlg) {
              EXPECT_EQ(ReadIni(), text);
              EXPECT_EQ(NotSavedBoxes(), 1u);
              EXPECT_EQ(ListItems(hDlg, IDC_MACRO).at(0), "00=END") << "the edit is still there";
              EXPECT_EQ(chmod(IniPath().c_str(), 0644), 0);
          },
          Press(IDOK)});
    EXPECT_EQ(Value("generic", "END0"), "END");
    EXPECT_EQ(iGlobalEndCnt, 1);
    EXPECT_EQ(NotSavedBoxes(), 1u);
}

// Names the file cannot hold: every write to their section is refused.
TEST_F(FailedSave, UnwritableNamesKeepTheDialogOpen) {
    WriteIni("[options]\nCurrentConfig=a]b\n[generic]\nCR=TAB\n");
    const std::string before = ReadIni();
    Edit({Press(IDC_KEY_END), Press(IDOK), StillOpen("Mappings (a]b)"),
          [&](HWND) { EXPECT_EQ(ReadIni(), before); }, Press(IDC_SAVEAS),
          [](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "x]y"); }, Press(IDOK), StillOpen("Save As"),
          [](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "fine"); }, Press(IDOK), StillOpen("Mappings (a]b)"),
          Press(IDCANCEL)});
    EXPECT_EQ(Value("fine", "END0"), "END");
    EXPECT_EQ(Keys("x]y"), std::vector<std::string>{});
    EXPECT_EQ(NotSavedBoxes(), 2u);
}

}  // namespace
