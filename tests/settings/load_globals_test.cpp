// LoadGlobalsFromIni: the settings file's keys, their encodings and
// defaults, and the after-transmit macro.
#include "settings_fixture.h"

namespace {

using LoadGlobalsTest = SettingsTest;

// Codes the loader stores in iGlobalEnd for the names TAB, CR, HOME and DOWN.
constexpr WORD kTab = 0x09, kCr = 0x0D, kHome = 0x24, kDown = 0x28;

struct Globals {
    int16_t port, baud, parity, dataBits, stopBits;
    BOOL xonXoff, ctsRts;
    std::string curr;
    BOOL numericOnly;
    std::string crRemap;
    int16_t endCnt;
    bool operator==(const Globals&) const = default;
};

void PrintTo(const Globals& g, std::ostream* os) {
    *os << "{Port=" << g.port << " Baud=" << g.baud << " Parity=" << g.parity << " DataBits=" << g.dataBits
        << " StopBits=" << g.stopBits << " XonXoff=" << g.xonXoff << " CtsRts=" << g.ctsRts << " CurrentConfig=\""
        << g.curr << "\" NumericOnly=" << g.numericOnly << " CR=\"" << g.crRemap << "\" ends=" << g.endCnt << "}";
}

// The braces fill Globals by position, so this list must keep the order of its members. Many
// neighbours share a type, and two swapped entries would still compile.
Globals Loaded() {
    LoadGlobalsFromIni();
    return {iGlobalPort,   iGlobalBaud,  iGlobalParity,      iGlobalDataBits, iGlobalStopBits,
            bGlobalXonXoff, bGlobalCtsRts, szGlobalCurr,     bGlobalNumericOnly, szGlobalCRRemap,
            iGlobalEndCnt};
}

// What a file without the keys loads.
const Globals kDefaults = {1, 9600, 2, 8, 0, 0, 0, "generic", 0, "CR", 0};

TEST_F(LoadGlobalsTest, ExampleFileLoads) {
    Settings("[options]\nBaud=4800\nParity=NONE\nDataBits=7\nStopBits=1.5\nXonXoff=ON\nCtsRts=OFF\nPort=2\n"
             "CurrentConfig=scanner\n\n[generic]\nCR=UP\n\n"
             "[scanner]\nNumericOnly=ON\nCR=TAB\nEND0=DOWN\nEND1=HOME\n");
    Globals g = Loaded();
    EXPECT_EQ(g, (Globals{2, 4800, 0, 7, 1, 1, 0, "scanner", 1, "TAB", 2}));
    ASSERT_EQ(g.endCnt, 2);
    EXPECT_EQ(iGlobalEnd[0], kDown);
    EXPECT_EQ(iGlobalEnd[1], kHome);
    EXPECT_EQ(iGlobalEnd[2], 0);
    EXPECT_STREQ(Ini.szSection, "scanner");
}

TEST_F(LoadGlobalsTest, MissingOrEmptyFileGivesTheDefaults) {
    EXPECT_EQ(Loaded(), kDefaults);
    EXPECT_STREQ(Ini.szSection, "generic");
    Settings("");
    EXPECT_EQ(Loaded(), kDefaults);
    // A current mapping without a section of its own has the mapping defaults.
    Settings("[options]\nCurrentConfig=gone\n[generic]\nCR=TAB\nEND0=UP\n");
    Globals g = Loaded();
    EXPECT_EQ(g.curr, "gone");
    EXPECT_EQ(g.crRemap, "CR");
    EXPECT_EQ(g.endCnt, 0);
}

// Text that matches no known value ends in a fixed result: parity 0, stop bits 2, switches off.
// Numbers behave differently, since "fast" gives the default baud of 9600.
TEST_F(LoadGlobalsTest, ValueTextsAreComparedExactly) {
    struct Case {
        const char* key;
        const char* value;
        int16_t Globals::*field;
        int16_t expected;
    } cases[] = {
        {"Parity", "EVEN", &Globals::parity, 2}, {"Parity", "MARK", &Globals::parity, 3},
        {"Parity", "ODD", &Globals::parity, 1},  {"Parity", "odd", &Globals::parity, 0},
        {"Parity", "NONE", &Globals::parity, 0}, {"Parity", "", &Globals::parity, 0},
        {"StopBits", "1", &Globals::stopBits, 0}, {"StopBits", "1.5", &Globals::stopBits, 1},
        {"StopBits", "2", &Globals::stopBits, 2}, {"StopBits", "x", &Globals::stopBits, 2},
        {"StopBits", "", &Globals::stopBits, 2},  {"XonXoff", "ON", &Globals::xonXoff, 1},
        {"XonXoff", "On", &Globals::xonXoff, 0},  {"CtsRts", "ON", &Globals::ctsRts, 1},
        {"CtsRts", "on", &Globals::ctsRts, 0},    {"Baud", "1200", &Globals::baud, 1200},
        {"Baud", "fast", &Globals::baud, 9600},   {"Port", "3", &Globals::port, 3},
        {"DataBits", "5", &Globals::dataBits, 5},
    };
    for (const Case& c : cases) {
        // Each case replaces the whole file, so no key of the case before it can help the next one
        // pass.
        Settings(std::string("[options]\n") + c.key + "=" + c.value + "\n");
        EXPECT_EQ(Loaded().*c.field, c.expected) << c.key << "=" << c.value;
    }
    Settings("[options]\nCurrentConfig=m\n[m]\nNumericOnly=on\nCR=tab\n");
    Globals g = Loaded();
    EXPECT_EQ(g.numericOnly, 0);
    EXPECT_EQ(g.crRemap, "tab");  // loaded as it stands; the conversion finds no key for it
}

// Keys are read as END0, END1 and so on until one is empty or missing. With END0=TAB, END1=CR and
// END3=HOME, the gap at END2 ends the macro with a count of 2.
TEST_F(LoadGlobalsTest, MacroStopsAtTheFirstEmptyEntry) {
    struct Case {
        const char* section;
        std::vector<WORD> expected;
    } cases[] = {
        {"END0=TAB\nEND1=\nEND2=HOME\n", {kTab}},
        {"END0=TAB\nEND1=CR\nEND3=HOME\n", {kTab, kCr}},
        {"END0=F1\n", {0}},  // an unknown name is still a key of the macro
        {"END1=TAB\n", {}},
        {"END00=TAB\n", {}},  // no leading zeros in the key names
    };
    for (const Case& c : cases) {
        Settings(std::string("[generic]\n") + c.section);
        Globals g = Loaded();
        ASSERT_EQ(g.endCnt, static_cast<int16_t>(c.expected.size())) << c.section;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(iGlobalEnd[i], c.expected[i]) << c.section;
        // A 0 follows the last key, but a 0 alone does not mark the end: END0=F1 stores 0 as a key
        // too, and only the count of 1 tells the two apart.
        EXPECT_EQ(iGlobalEnd[c.expected.size()], 0) << c.section;
    }
}

// The first load fills four slots. The second writes TAB to slot 0 and 0 to slot 1, then stops, so
// HOME stays in slot 3. Only the count says how much of the array is current.
TEST_F(LoadGlobalsTest, EntriesAfterTheStopKeepAnEarlierLoad) {
    Settings("[generic]\nEND0=UP\nEND1=UP\nEND2=UP\nEND3=HOME\n");
    Loaded();
    Settings("[generic]\nEND0=TAB\n");
    EXPECT_EQ(Loaded().endCnt, 1);
    EXPECT_EQ(iGlobalEnd[0], kTab);
    EXPECT_EQ(iGlobalEnd[1], 0);
    EXPECT_EQ(iGlobalEnd[3], kHome);
}

// The names repeat every eight entries, so END99 is kNames[3], DOWN. END100 is filled in too, but
// the count must stop at 100.
TEST_F(LoadGlobalsTest, AllHundredMacroKeys) {
    static const char* const kNames[] = {"CR", "TAB", "UP", "DOWN", "RIGHT", "LEFT", "HOME", "END"};
    static const WORD kCodes[] = {0x0D, 0x09, 0x26, 0x28, 0x27, 0x25, 0x24, 0x23};
    std::string content = "[generic]\n";
    for (int i = 0; i < 100; ++i) content += "END" + std::to_string(i) + "=" + kNames[i % 8] + "\n";
    content += "END100=TAB\n";
    Settings(content);
    ASSERT_EQ(Loaded().endCnt, 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(iGlobalEnd[i], kCodes[i % 8]) << i;
}

TEST_F(LoadGlobalsTest, LongValuesAreCutToTheirBuffers) {
    // 79 characters are what an 80-byte buffer holds beside its terminating null.
    std::string name(200, 'm'), cut(79, 'm');
    // The section carries the cut name. Were the full 200 characters used for the lookup, CR and
    // the END keys would not be found and the defaults would come back.
    Settings("[options]\nCurrentConfig=" + name + "\nParity=" + std::string(200, 'E') + "\n[" + cut +
             "]\nCR=" + std::string(200, 'C') + "\nEND0=" + std::string(200, 'T') + "\nEND1=HOME\n");
    Globals g = Loaded();
    EXPECT_EQ(g.curr, cut);
    EXPECT_EQ(g.parity, 0);
    // The mapping read is the one named by the cut name, the name shown everywhere.
    EXPECT_STREQ(Ini.szSection, cut.c_str());
    EXPECT_EQ(g.crRemap, std::string(79, 'C'));
    ASSERT_EQ(g.endCnt, 2);
    // The cut text is no key name but is not empty either, so it counts as a key with code 0 and
    // reading goes on to END1.
    EXPECT_EQ(iGlobalEnd[0], 0);
    EXPECT_EQ(iGlobalEnd[1], kHome);
}

// A CurrentConfig that is present but empty does not fall back to "generic".
TEST_F(LoadGlobalsTest, EmptyCurrentConfigReadsTheSectionWithTheEmptyName) {
    Settings("[options]\nCurrentConfig=\n[]\nNumericOnly=ON\nCR=HOME\n");
    Globals g = Loaded();
    EXPECT_EQ(g.curr, "");
    EXPECT_EQ(g.numericOnly, 1);
    EXPECT_EQ(g.crRemap, "HOME");
}

TEST_F(LoadGlobalsTest, RelativeNameIsTheSameFileInTheExecutablesDirectory) {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_STREQ(szFile, ".\\tolvan.ini");
    // Written through the relative name and loaded through the full path the fixture gave Ini; the
    // 4 coming back shows that both reach one file.
    WritePrivateProfileString("options", "Port", "4", szFile);
    EXPECT_EQ(Loaded().port, 4);
    EXPECT_EQ(GetPrivateProfileInt("options", "Port", 1, szFile), 4);
}

}  // namespace
