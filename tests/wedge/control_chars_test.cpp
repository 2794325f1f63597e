// Control characters in a scan: the mapping's rule for each (a key, a text,
// nothing), the layout's conversion where it sets none, and what the user is
// told of characters that typed nothing.
#include <fcntl.h>
#include <unistd.h>

#include "console.h"
#include "internal/keymap.h"
#include "map_rules.h"
#include "wedge_fixture.h"

using namespace wedgetest;

namespace {

// A GS1 DataMatrix: GTIN, batch and expiry date, the variable-length batch
// ended by the group separator.
const std::string kGs1 = "0104012345678901\x1D" "10ABC123\x1D" "17250101";

// The keys "us" types text with, as the conversion builds them.
std::vector<Key> TypedAs(const std::string& text) {
    std::vector<Key> keys;
    for (char c : text) {
        WORD w = static_cast<WORD>(VkKeyScan(static_cast<BYTE>(c)));
        keys = keys + (HIBYTE(w) == 1 ? Shifted(LOBYTE(w)) : Pair(LOBYTE(w)));
    }
    return keys;
}

std::vector<Key> WithCtrl(WORD vk) { return {Dn(VK_CONTROL), Dn(vk), Up(vk), Up(VK_CONTROL)}; }

class ControlChars : public WedgeTest {
protected:
    // The mapping "test" becomes this section, loaded as a save loads it.
    void Mapping(const std::string& section) {
        WriteSettings("[options]\nPort=1\nCurrentConfig=test\n[test]\n" + section);
        LoadGlobalsFromIni();
    }

    // Runs the loop until typing has ended and the boxes waiting for it
    // have been shown.
    void PlayAndTell() {
        Play();
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
};

TEST_F(ControlChars, TheGroupSeparatorOfAGs1ScanBecomesWhatItsRuleSays) {
    const std::vector<Key> gtin = TypedAs("0104012345678901"), batch = TypedAs("10ABC123"),
                           expiry = TypedAs("17250101");
    struct Case {
        const char* szMapping;
        std::vector<Key> keys;
        const char* szBox;  // what the one box says, or nullptr for none
    } cases[] = {
        {"GS=TAB\n", gtin + Pair(VK_TAB) + batch + Pair(VK_TAB) + expiry + Pair(VK_RETURN), nullptr},
        {"GS=\"<GS>\"\n", gtin + TypedAs("<GS>") + batch + TypedAs("<GS>") + expiry + Pair(VK_RETURN), nullptr},
        // No rule: the layout has no key for GS, which types nothing, and
        // the user is told how to have it typed.
        {"", gtin + Pair(0xFF) + batch + Pair(0xFF) + expiry + Pair(VK_RETURN),
         "has no rule for: GS (0x1D). The keyboard layout has no key for them, so they were left out."},
        {"GS=\n", gtin + batch + expiry + Pair(VK_RETURN), nullptr},
        {"GS=\"\"\n", gtin + batch + expiry + Pair(VK_RETURN), nullptr},
        {"GS=CTRL+J\n", gtin + WithCtrl('J') + batch + WithCtrl('J') + expiry + Pair(VK_RETURN), nullptr},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szMapping);
        Mapping(c.szMapping);
        delivered.clear();
        boxes.clear();
        Burst(kGs1 + "\r");
        PlayAndTell();
        EXPECT_EQ(Typed(), c.keys);
        if (c.szBox) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(c.szBox), std::string::npos) << boxes[0];
            EXPECT_NE(boxes[0].find("GS=TAB"), std::string::npos) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes[0];
        }
    }
}

// Each control character has a rule of its own, and each further key name
// types its key.
TEST_F(ControlChars, EachCharacterHasARuleOfItsOwn) {
    Start("RS=TAB\nEOT=END\nETX=F1\nSTX=F12\nFS=PAGEUP\nUS=PAGEDOWN\nSOH=INSERT\nDEL=BACKSPACE\n"
          "BS=DELETE\nHT=ESC\nESC=CTRL+Z\nLF=\nSUB=\"x\"\n");
    struct Case {
        std::string text;
        std::vector<Key> keys;
    } cases[] = {
        {"1\x1E" "2", TypedAs("1") + Pair(VK_TAB) + TypedAs("2")},
        {"1\x04", TypedAs("1") + Pair(VK_END)},
        {"\x03\x02", Pair(VK_F1) + Pair(0x7B)},
        {"\x1C\x1F", Pair(0x21) + Pair(0x22)},
        {"\x01\x7F", Pair(0x2D) + Pair(VK_BACK)},
        // Rules for the characters the layout has keys for replace those keys.
        {"\x08\t\x1B", Pair(0x2E) + Pair(VK_ESCAPE) + WithCtrl('Z')},
        {"a\nb", TypedAs("ab")},
        {"\x1A", TypedAs("x")},
        // Characters without a rule of their own keep their conversion.
        {"\x1D", Pair(0xFF)},
    };
    for (const Case& c : cases) {
        HandOffs().clear();
        Convert(c.text);
        ASSERT_EQ(HandOffs().size(), 1u);
        EXPECT_EQ(HandOffs()[0].keys, c.keys) << testing::PrintToString(c.text);
        Play();
    }
}

// The carriage return keeps its own CR setting whatever the rules say, and
// the macro still ends the scan.
TEST_F(ControlChars, TheCarriageReturnKeepsItsOwnSettingBesideTheRules) {
    struct Case {
        const char* szMapping;
        std::vector<Key> keys;
    } cases[] = {
        {"CR=TAB\nGS=END\n", TypedAs("a") + Pair(VK_END) + TypedAs("b") + Pair(VK_TAB)},
        {"GS=TAB\n", TypedAs("a") + Pair(VK_TAB) + TypedAs("b") + Pair(VK_RETURN)},
        {"CR=HOME\nGS=CR\nEND0=DOWN\n", TypedAs("a") + Pair(VK_RETURN) + TypedAs("b") + Pair(VK_HOME) + Pair(VK_DOWN)},
        // CR takes key names of the macro's table only, as it always did.
        {"CR=F1\nGS=F1\n", TypedAs("a") + Pair(VK_F1) + TypedAs("b") + Pair(0)},
    };
    Start();
    for (const Case& c : cases) {
        Mapping(c.szMapping);
        HandOffs().clear();
        Convert("a\x1D" "b\r");
        ASSERT_EQ(HandOffs().size(), 1u);
        EXPECT_EQ(HandOffs()[0].keys, c.keys) << c.szMapping;
        Play();
    }
}

// Without rules the conversion is the one it always was: BS, HT and ESC
// type their keys and are not told; the others type nothing and the one
// box of the scan names them all, once each, and later scans only what
// was not named yet.
TEST_F(ControlChars, WithoutRulesTheLayoutsKeysHoldAndWhatTypedNothingIsNamedOnce) {
    Start();
    Convert(std::string("1\x08\t\x1B\n2\x1D\x1D\x04\x7F", 10));
    PlayAndTell();
    EXPECT_EQ(Typed(), TypedAs("1") + Pair(VK_BACK) + Pair(VK_TAB) + Pair(VK_ESCAPE) + Pair(0xFF) + TypedAs("2") +
                           Pair(0xFF) + Pair(0xFF) + Pair(0xFF) + Pair(0xFF));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the mapping \"test\" has no rule for: EOT (0x04), LF (0x0A), GS (0x1D), DEL (0x7F)."),
              std::string::npos)
        << boxes[0];
    // Printable characters the layout lacks keep their own report.
    boxes.clear();
    Convert("\xE9\x1E");
    PlayAndTell();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("no key for these characters"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("no rule for: RS (0x1E)."), std::string::npos) << boxes[1];
    // A reader that ends every scan with LF raises that box once, not at
    // every scan; only a character not named yet is named, and a settings
    // load tells afresh.
    auto onlyBoxNames = [this](const char* szNamed) {
        PlayAndTell();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(szNamed), std::string::npos) << boxes[0];
        boxes.clear();
    };
    boxes.clear();
    Convert("3\n");
    Convert("4\n\x1E\x1F");
    onlyBoxNames("no rule for: US (0x1F).");
    Mapping("");
    Convert("5\n");
    onlyBoxNames("no rule for: LF (0x0A).");
}

// The letter filter drops received letters, not the letters of a rule's
// text, which the user wrote.
TEST_F(ControlChars, TheLetterFilterLeavesARulesTextAlone) {
    Start("NumericOnly=ON\nGS=\"<GS>\"\n");
    Convert("1A\x1D" "2");
    Play();
    EXPECT_EQ(Typed(), TypedAs("1<GS>2"));
}

// A value that is no rule is told once, naming the key and the mapping, and
// the character is converted as without a rule; so are a CR and a macro
// key that name no key (they keep typing key code 0).
TEST_F(ControlChars, ValuesThatNameNoKeyAreToldOnceNamingKeyAndMapping) {
    Start("CR=BOGUS\nEND0=NOSUCHKEY\nGS=TABB\nRS=\"open\n");
    PlayAndTell();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& box = boxes[0];
    for (const char* sz : {"CR=BOGUS in the mapping \"test\" is not a key name", "END0=NOSUCHKEY in the mapping \"test\"",
                           "GS=TABB in the mapping \"test\"", "RS=\"open in the mapping \"test\"", "tolvan.ini"})
        EXPECT_NE(box.find(sz), std::string::npos) << sz << "\n" << box;
    Convert("\r\x1D");
    PlayAndTell();
    EXPECT_EQ(Typed(), Pair(0) + Pair(0xFF) + Pair(0));
    // A reload that finds the same says nothing more; a new finding is told.
    boxes.clear();
    LoadGlobalsFromIni();
    SendMessage(hWnd, WM_INITDIALOG, 0, 0);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    Mapping("CR=tab\n");
    SendMessage(hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("CR=tab in the mapping \"test\""), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find("END0"), std::string::npos) << boxes[0];
    boxes.clear();
    Mapping("GS=TAB\n");
    SendMessage(hWnd, WM_INITDIALOG, 0, 0);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// What ends a read's text at a NUL byte is not typed, and the user hears
// how much and what it was.
TEST_F(ControlChars, WhatANulByteCutOffIsToldOnceTheScanEnds) {
    Start();
    Send(std::string("12\0" "34\r", 6));
    Tick();
    EXPECT_TRUE(boxes.empty()) << "nothing is shown while the scan comes in";
    Tick(4);
    PlayAndTell();
    EXPECT_EQ(Typed(), TypedAs("12"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the 3 characters after it were not typed: 34<CR>"), std::string::npos) << boxes[0];
    // A NUL that ends its read cuts nothing; a read of nothing but cut
    // text is told all the same.
    boxes.clear();
    Burst(std::string("56\0", 3));
    PlayAndTell();
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    Burst(std::string("\0\x1D", 2));
    PlayAndTell();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the 1 character after it was not typed: <GS>"), std::string::npos) << boxes[0];
}

TEST_F(ControlChars, InTheTerminalTheEchoNamesControlCharacters) {
    Start();
    tolvantest::Pty terminal;
    int fdTerm = open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fdTerm, 0);
    int fdOut = dup(STDOUT_FILENO);
    std::fflush(stdout);
    dup2(fdTerm, STDOUT_FILENO);
    EchoBurst(1, "01\x1D" "10\x04\t\x7F\r");
    std::fflush(stdout);
    dup2(fdOut, STDOUT_FILENO);
    close(fdOut);
    std::string seen;
    for (int i = 0; i < 50 && seen.find("characters)") == std::string::npos; ++i) seen += terminal.Receive(100);
    close(fdTerm);
    EXPECT_NE(seen.find("Scan on COM1: \"01<GS>10<EOT>\\t<DEL>\\r\" (9 characters)"), std::string::npos) << seen;
}

// A rule's text makes one character many keys: a scan beyond the blocks of
// its plain characters is still typed whole, and one beyond every block is
// refused whole, saying why.
TEST_F(ControlChars, ARuleTextThatMakesTheScanLongSplitsIntoBlocksOrIsRefusedWhole) {
    Start("GS=\"<GS>\"\n");
    Convert(std::string(2000, '\x1D'));
    Play();
    // Four shifted characters of four records each, for each GS.
    EXPECT_EQ(Typed().size(), 2000u * 16);
    ASSERT_EQ(HandOffs().size(), 5u);
    for (const HandOff& h : HandOffs()) EXPECT_LE(h.keys.size(), static_cast<size_t>(MAX_EVENTS));
    EXPECT_EQ(BlocksHeld(), 0);
    boxes.clear();
    delivered.clear();
    HandOffs().clear();
    Mapping("GS=\"" + std::string(77, '~') + "\"\n");
    Convert(std::string(4000, '\x1D'));
    PlayAndTell();
    EXPECT_TRUE(Typed().empty());
    EXPECT_EQ(BlocksHeld(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("none of its 4000 characters was typed. Shorten the texts of those rules."),
              std::string::npos)
        << boxes[0];
}

// Each byte finds the row of the table that names it, and no other byte
// finds one; the echo and the reports name NUL and CR too.
TEST(ControlCharTable, EveryByteFindsItsOwnRow) {
    for (int c = 0; c < 256; ++c) {
        int16_t iRow = ControlCharIndex(static_cast<BYTE>(c));
        bool bRuled = (c >= 0x01 && c < 0x20 && c != '\r') || c == 0x7F;
        ASSERT_EQ(iRow >= 0, bRuled) << c;
        if (bRuled) {
            EXPECT_EQ(::ControlChars[iRow].bChar, c);
        }
    }
    EXPECT_STREQ(ControlCharName(0x1D), "GS");
    EXPECT_STREQ(ControlCharName(0x00), "NUL");
    EXPECT_STREQ(ControlCharName('\r'), "CR");
    EXPECT_STREQ(ControlCharName(0x7F), "DEL");
    EXPECT_EQ(ControlCharName(' '), nullptr);
    EXPECT_EQ(ControlCharName(0x80), nullptr);
}

// Every key a rule can name is a key of the board on every layout, so each
// key output can press it: the key outputs find keys by these codes.
TEST(RuleKeys, EveryKeyARuleNamesHasAKeyOnEveryLayout) {
    std::vector<std::string> names = {"CR", "TAB", "UP", "DOWN", "RIGHT", "LEFT", "HOME", "END",
                                      "ESC", "BACKSPACE", "DELETE", "INSERT", "PAGEUP", "PAGEDOWN"};
    for (int i = 1; i <= 12; ++i) names.push_back("F" + std::to_string(i));
    for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string("CTRL+") + c);
    for (const char* szLayout : {"us", "de", "fr", "ru", "gr"}) {
        auto layout = w16::KeyLayout::FromNames(szLayout);
        ASSERT_TRUE(layout) << szLayout;
        EXPECT_NE(layout->KeycodeForVk(VK_CONTROL), 0u) << szLayout;
        for (const std::string& name : names) {
            WORD vk = 0;
            BOOL bCtrl = FALSE;
            ASSERT_TRUE(RuleKeyVK(name.c_str(), &vk, &bCtrl)) << name;
            EXPECT_EQ(bCtrl, name.rfind("CTRL+", 0) == 0) << name;
            EXPECT_NE(layout->KeycodeForVk(static_cast<BYTE>(vk)), 0u) << szLayout << " " << name;
        }
    }
    // Near misses name no key.
    for (const char* sz : {"F0", "F13", "F01", "f1", "CTRL+", "CTRL+1", "CTRL+ab", "Ctrl+A", "ESCAPE", "tab", ""}) {
        WORD vk = 0;
        BOOL bCtrl = FALSE;
        EXPECT_FALSE(RuleKeyVK(sz, &vk, &bCtrl)) << sz;
    }
}

}  // namespace
