// Save As, Select Mapping and Delete Mapping: the list read from the file as
// text, the suggested name, and what each OK writes or refuses.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "menu.h"
#include "resources.h"

namespace {

using namespace dialogtest;

class MappingLists : public DialogTest {
protected:
    void Select(std::vector<Step> steps) { Run(std::move(steps), [this] { SelectMapping(hOwner_); }); }
    void Delete(std::vector<Step> steps) { Run(std::move(steps), [this] { DeleteMapping(hOwner_); }); }
    // Save As runs over the mapping editor, which the first step leaves for it.
    void EditThenSaveAs(std::vector<Step> steps) {
        steps.insert(steps.begin(), Press(IDC_SAVEAS));
        Run(std::move(steps), [this] { Mappings(hOwner_); });
    }
};

TEST_F(MappingLists, ListsTheSectionHeaderLinesOfTheFile) {
    struct Case {
        const char* szWhat;
        std::string szFile;
        std::vector<std::string> names;
    };
    const std::string longHeader = "[" + std::string(100, 'L') + "]";
    const Case cases[] = {
        {"port section left out, sorted", "[Scanner 2]\nEND0=TAB\n[options]\nPort=1\n[generic]\n", {"generic", "Scanner 2"}},
        {"[Options] differs in case", "[Options]\n[generic]\n", {"generic", "Options"}},
        {"remark after the bracket", "[generic] remark\n", {"generic] remar"}},
        {"header after a blank", " [generic]\n[scale]\n", {"scale"}},
        {"CR-LF line ends", "[options]\r\n[generic]\r\n[Scanner 2]\r\n", {"generic", "Scanner 2"}},
        {"last line without line feed", "[generic]\n[scale]", {"generic", "scale"}},
        {"0x1A ends the file", "[generic]\n\x1a[scale]\n", {"generic"}},
        {"a name twice", "[generic]\n[generic]\n", {"generic", "generic"}},
        {"bare brackets", "[\n[]\n", {"", ""}},
        // 79 characters make a line: the header's first run loses its last
        // character, the rest is a line that begins with no bracket.
        {"header beyond 79 characters", longHeader + "\n", {std::string(77, 'L')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        tolvantest::WriteFile(IniPath(), c.szFile);
        Select({[&c](HWND hDlg) { EXPECT_EQ(ListItems(hDlg, IDC_EXISTING), c.names); }, Press(IDCANCEL)});
    }
}

TEST_F(MappingLists, OpensWithTheCurrentNameAndItsEntry) {
    struct Case {
        const char* szFile;
        const char* szField;
        LRESULT lSel;
    };
    const Case cases[] = {
        // The search from entry 0 tries entry 0 last, so gen finds generic.
        {"[options]\nCurrentConfig=gen\n[generic]\n[gen]\n", "gen", 1},
        {"[options]\nCurrentConfig=scale\n[generic]\n[Scanner]\n[SCALE]\n", "scale", 1},
        {"[options]\nCurrentConfig=nowhere\n[generic]\n[scale]\n", "nowhere", 0},
        {"", "generic", LB_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szFile);
        WriteIni(c.szFile);
        Select({[&c](HWND hDlg) {
                    EXPECT_EQ(Caption(hDlg), "Select Mapping");
                    EXPECT_EQ(ItemText(hDlg, IDC_NAME), c.szField);
                    EXPECT_EQ(ListSel(hDlg, IDC_EXISTING), c.lSel);
                    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDlg, IDC_NAME)));
                },
                Press(IDCANCEL)});
    }
}

TEST_F(MappingLists, SelectWritesTheChosenNameAndRefreshesTheTitle) {
    WriteIni("[options]\nCurrentConfig=gen\n[gen]\nCR=TAB\n[generic]\nCR=HOME\n");
    Select({Press(IDOK)});
    EXPECT_EQ(Value("options", "CurrentConfig"), "gen") << "OK at once keeps gen, not the selected generic";

    Select({[](HWND hDlg) {
                UserSelects(hDlg, IDC_EXISTING, 1);
                EXPECT_EQ(ItemText(hDlg, IDC_NAME), "generic");
            },
            Press(IDOK)});
    EXPECT_EQ(Value("options", "CurrentConfig"), "generic");
    EXPECT_STREQ(szGlobalCurr, "generic");
    EXPECT_STREQ(szGlobalCRRemap, "HOME");

    // Both Selects post the refresh twice: the dialog's OK and SelectMapping.
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_EQ(g_iTitleRefreshes, 4);
}

TEST_F(MappingLists, SelectThenCancelWritesNothing) {
    WriteIni("[options]\nCurrentConfig=generic\n[generic]\n[scale]\n");
    const std::string before = ReadIni();
    Select({[](HWND hDlg) { UserSelects(hDlg, IDC_EXISTING, 1); }, Press(IDCANCEL)});
    EXPECT_EQ(ReadIni(), before);
    EXPECT_STREQ(szGlobalCurr, "generic");
}

// Clicking an entry names it in the field, the disabled one included.
TEST_F(MappingLists, ClickingAnEntryFillsTheNameFieldInAllThree) {
    WriteIni("[options]\nCurrentConfig=generic\n[generic]\n[scale]\n");
    auto click = [](HWND hDlg) {
        UserSelects(hDlg, IDC_EXISTING, 1);
        EXPECT_EQ(ItemText(hDlg, IDC_NAME), "scale");
    };
    Select({click, Press(IDCANCEL)});
    Delete({click, Press(IDCANCEL)});
    EditThenSaveAs({click, Press(IDCANCEL), Press(IDCANCEL)});
}

TEST_F(MappingLists, PortSettingsSectionIsRefusedByAllThree) {
    WriteIni("[options]\nBaud=1200\nCurrentConfig=generic\n[Options]\n[generic]\n");
    const std::string before = ReadIni();
    auto pickOptions = [](HWND hDlg) {
        // "Options" sorts after "generic".
        UserSelects(hDlg, IDC_EXISTING, 1);
        ASSERT_EQ(ItemText(hDlg, IDC_NAME), "Options");
    };
    Select({pickOptions, Press(IDOK), Press(IDCANCEL)});
    Delete({pickOptions, Press(IDOK), Press(IDCANCEL)});
    EditThenSaveAs({[](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "  OPTIONS "); }, Press(IDOK), Press(IDCANCEL),
                    Press(IDCANCEL)});
    EXPECT_EQ(ReadIni(), before);
    ASSERT_EQ(boxes_.size(), 3u);
    for (const std::string& box : boxes_) EXPECT_EQ(box.rfind("Error|", 0), 0u) << box;
}

TEST_F(MappingLists, DeleteRefusesTheMappingInUseAndFlushesWhatItDeletes) {
    WriteIni("[options]\nCurrentConfig=generic\n[GENERIC]\nCR=TAB\n[scale]\nCR=HOME\n");
    const std::string before = ReadIni();
    // OK at once names the mapping in use; so does another spelling of it.
    Delete({Press(IDOK), [](HWND hDlg) { UserSelects(hDlg, IDC_EXISTING, 0); }, Press(IDOK), Press(IDCANCEL)});
    EXPECT_EQ(ReadIni(), before);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "Error|You cannot delete the mapping that is in use.");
    EXPECT_EQ(boxes_[1], boxes_[0]);

    Delete({[](HWND hDlg) { UserSelects(hDlg, IDC_EXISTING, 1); }, Press(IDOK)});
    EXPECT_EQ(Value("scale", "CR"), "<none>");
    EXPECT_EQ(Value("GENERIC", "CR"), "TAB");
    Delete({[](HWND hDlg) { EXPECT_EQ(ListItems(hDlg, IDC_EXISTING), std::vector<std::string>{"GENERIC"}); },
            Press(IDCANCEL)});
    EXPECT_STREQ(szGlobalCurr, "generic");
    EXPECT_EQ(g_iTitleRefreshes, 0);
}

TEST_F(MappingLists, SaveAsReplacesAnExistingMappingWithoutAsking) {
    WriteIni("[options]\nCurrentConfig=generic\n[generic]\nCR=TAB\nEND0=UP\n[scale]\nNumericOnly=ON\nCR=HOME\n"
             "END0=LEFT\nEND1=LEFT\nOwn=1\n");
    EditThenSaveAs({[](HWND hDlg) {
                        EXPECT_EQ(Caption(hDlg), "Save As");
                        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hDlg, IDC_NAME)));
                        EXPECT_EQ(ItemText(hDlg, IDC_NAME), "generic");
                        SetDlgItemText(hDlg, IDC_NAME, "scale");
                    },
                    Press(IDOK),
                    [](HWND hEditor) {
                        // Back in the editor, unchanged.
                        EXPECT_EQ(Caption(hEditor), "Mappings (generic)");
                    },
                    Press(IDCANCEL)});
    EXPECT_EQ(Keys("scale"), (std::vector<std::string>{"NumericOnly", "CR", "END0"}));
    EXPECT_EQ(Value("scale", "CR"), "TAB");
    EXPECT_EQ(Value("scale", "END0"), "UP");
    EXPECT_EQ(Value("options", "CurrentConfig"), "generic");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MappingLists, SaveAsRefusesABlankName) {
    WriteIni("[options]\nCurrentConfig=generic\n");
    const std::string before = ReadIni();
    EditThenSaveAs({[](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, ""); }, Press(IDOK),
                    [](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "   "); }, Press(IDOK), Press(IDCANCEL),
                    Press(IDCANCEL)});
    EXPECT_EQ(ReadIni(), before);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Error|The name cannot be blank.", "Error|The name cannot be blank."}));
}

TEST_F(MappingLists, MissingFileGivesAnEmptyListAndTheCurrentName) {
    Select({[](HWND hDlg) {
                EXPECT_TRUE(ListItems(hDlg, IDC_EXISTING).empty());
                EXPECT_EQ(ItemText(hDlg, IDC_NAME), "generic");
            },
            Press(IDOK)});
    EXPECT_EQ(Value("options", "CurrentConfig"), "generic");
}

// Where the program's directory cannot be written (an installed program)
// the settings live in the user's own copy; the list is read from that copy,
// so what was saved or deleted shows at once.
TEST_F(MappingLists, ListIsReadFromTheUsersOwnCopy) {
    const std::string app = dir_ / "app";
    ASSERT_EQ(mkdir(app.c_str(), 0755), 0);
    const std::string original = "[options]\nCurrentConfig=generic\n[generic]\nCR=TAB\n[old]\n";
    tolvantest::WriteFile(app + "/tolvan.ini", original);
    ASSERT_EQ(chmod(app.c_str(), 0555), 0);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ASSERT_EQ(chdir(app.c_str()), 0);
    std::snprintf(Ini.szFileName, sizeof Ini.szFileName, "%s/tolvan.ini", app.c_str());
    LoadGlobalsFromIni();

    Select({[](HWND hDlg) { EXPECT_EQ(ListItems(hDlg, IDC_EXISTING), (std::vector<std::string>{"generic", "old"})); },
            Press(IDCANCEL)});
    EditThenSaveAs({[](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "new"); }, Press(IDOK), Press(IDCANCEL)});
    Delete({[](HWND hDlg) {
                EXPECT_EQ(ListItems(hDlg, IDC_EXISTING), (std::vector<std::string>{"generic", "new", "old"}));
                UserSelects(hDlg, IDC_EXISTING, 2);
            },
            Press(IDOK)});
    Select({[](HWND hDlg) { EXPECT_EQ(ListItems(hDlg, IDC_EXISTING), (std::vector<std::string>{"generic", "new"})); },
            Press(IDCANCEL)});
    EXPECT_EQ(tolvantest::ReadFile(app + "/tolvan.ini"), original);
    // The first save that went to the user's copy said so, naming both files.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("Settings saved elsewhere|", 0), 0u) << boxes_[0];
    EXPECT_NE(boxes_[0].find(dir_ / "config/tolvan/tolvan.ini"), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find(app + "/tolvan.ini"), std::string::npos) << boxes_[0];
    unsetenv("XDG_CONFIG_HOME");
}

// make run keeps the settings in a directory of the user's while the
// program runs from the build tree: the file there starts as the shipped
// one, and every place names it, the file written included.
TEST_F(MappingLists, UnderMakeRunTheSettingsStartAsShippedAndEveryPlaceNamesTheFileWritten) {
    const std::string kept = dir_ / "kept/tolvan.ini";
    const std::string beside = std::string(TOLVAN_BINARY_DIR) + "/bin/tolvan.ini";
    const std::string shipped = tolvantest::ReadFile(std::string(TOLVAN_SOURCE_DIR) + "/dist/tolvan.ini");
    ASSERT_EQ(tolvantest::ReadFile(beside), shipped) << "the build puts the shipped file beside the program";
    setenv("TOLVAN_SETTINGS_DIR", (dir_ / "kept").c_str(), 1);
    // The program runs in its own directory, where .\tolvan.ini is that file too.
    ASSERT_EQ(chdir((std::string(TOLVAN_BINARY_DIR) + "/bin").c_str()), 0);
    std::snprintf(Ini.szFileName, sizeof Ini.szFileName, "%s", beside.c_str());
    LoadGlobalsFromIni();
    EXPECT_EQ(tolvantest::ReadFile(kept), shipped);
    EXPECT_STREQ(szGlobalCurr, "generic");

    // Another mapping made and chosen; generic stays there to choose again.
    EditThenSaveAs({[](HWND hDlg) { SetDlgItemText(hDlg, IDC_NAME, "scale"); }, Press(IDOK), Press(IDCANCEL)});
    Select({[](HWND hDlg) {
                EXPECT_EQ(ListItems(hDlg, IDC_EXISTING), (std::vector<std::string>{"generic", "scale"}));
                UserSelects(hDlg, IDC_EXISTING, 1);
            },
            Press(IDOK)});
    EXPECT_STREQ(szGlobalCurr, "scale");
    Select({[](HWND hDlg) {
                EXPECT_EQ(ListItems(hDlg, IDC_EXISTING), (std::vector<std::string>{"generic", "scale"}));
                UserSelects(hDlg, IDC_EXISTING, 0);
            },
            Press(IDOK)});
    EXPECT_STREQ(szGlobalCurr, "generic");
    EXPECT_NE(tolvantest::ReadFile(kept).find("[scale]"), std::string::npos);
    EXPECT_EQ(tolvantest::ReadFile(beside), shipped);

    // About and the platform's setup (--help, --print-setup, the headless
    // start line) name that file.
    static char szSetup[4096];
    GetPlatformSetup(Ini.szFileName, szSetup, sizeof szSetup);
    EXPECT_NE(std::string(szSetup).find("settings=" + kept + "\n"), std::string::npos) << szSetup;
    char szExpected[80];
    AboutSettingsLine(kept.c_str(), szExpected, sizeof szExpected);
    RegisterTolvanResources(kInst);
    Run({[&](HWND hDlg) { EXPECT_EQ(ItemText(hDlg, IDC_ABOUT_LINE3), szExpected); }, Press(IDOK)},
        [this] { idmAbout(hOwner_, WM_COMMAND, IDM_ABOUT, 0); });
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    unsetenv("TOLVAN_SETTINGS_DIR");
}

}  // namespace
