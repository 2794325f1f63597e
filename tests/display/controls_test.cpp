// The standard controls driven through their messages and through the
// user's clicks on the offscreen display.
#include "display_fixture.h"

#include <cstring>

using namespace displaytest;

namespace {

// Sends list box, drop-down, button and edit messages to the controls of a modeless dialog, then
// reads back the results, the texts and what the widgets show. The set-up makes and shows a new
// dialog for each test. Notifications gather in the shared commands vector, which lets a test tell
// a silent change made by message from a user's click, which must notify. Simulated input goes
// through the w16test helpers.
class Controls : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        dlg = Modeless();
        ASSERT_NE(dlg, 0);
        ShowWindow(dlg, SW_SHOWNORMAL);
        list = GetDlgItem(dlg, kList);
        combo = GetDlgItem(dlg, kCombo);
        // Drops anything recorded while the dialog was created and shown, so tests can count
        // notifications from zero.
        commands.clear();
    }
    HWND dlg = 0, list = 0, combo = 0;
};

TEST_F(Controls, SortedListInsertsIgnoringCaseAndReturnsTheIndex) {
    struct Case {
        const char* item;
        LRESULT index;
    } cases[] = {{"generic", 0}, {"Scanner 2", 1}, {"alpha", 0}, {"Beta", 1}, {"gen", 2}, {"zulu", 5}, {"GENERIC", 4}};
    // Each index is the place at the moment of insertion: "GENERIC" comes last and gets 4, behind
    // alpha, Beta, gen and generic. Items equal but for case keep the order in which they were
    // added.
    for (auto& c : cases) EXPECT_EQ(Add(list, LB_ADDSTRING, c.item), c.index) << c.item;
    EXPECT_EQ(Items(list), (std::vector<std::string>{"alpha", "Beta", "gen", "generic", "GENERIC", "Scanner 2", "zulu"}));

    // The selection follows its item through inserts and deletes.
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 3, 0), 3);
    // "aardvark" goes in at 0 and pushes the selected "generic" from 3 to 4. Deleting it again
    // returns the 7 items left and brings the selection back to 3.
    Add(list, LB_ADDSTRING, "aardvark");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 4);
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 7);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
    // This deletes the selected item itself: the selection is then gone rather than passed to a
    // neighbour. With 6 items left, index 6 is one past the end and is refused.
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 3, 0), 6);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 6, 0), LB_ERR);
}

TEST_F(Controls, FindStringSearchesAfterStartAndWraps) {
    for (const char* s : {"gen", "generic", "other"}) Add(list, LB_ADDSTRING, s);
    struct Case {
        int16_t start;
        const char* text;
        LRESULT found;
    } cases[] = {
        {0, "gen", 1},   // item 0 is tried last
        {1, "gen", 0},   // wraps to the top
        {-1, "GEN", 0},  // from the top, case ignored
        {2, "generic", 1},
        {0, "oth", 2},
        {0, "x", LB_ERR},
        {7, "gen", 0},  // a start past the end searches from the top
    };
    // The search begins at start + 1 and matches prefixes. From 2, "generic" wraps to the top,
    // passes over "gen", which is shorter than the text sought, and stops at 1.
    for (auto& c : cases)
        EXPECT_EQ(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.text)), c.found)
            << c.start << " " << c.text;
    // A second dialog supplies a list that has had nothing added.
    HWND empty = GetDlgItem(Modeless(), kList);
    EXPECT_EQ(SendMessage(empty, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("gen")), LB_ERR);
}

TEST_F(Controls, SetCurSelIsSilentAndANoOpOnAnEmptyListButAClickNotifiesOnce) {
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    for (const char* s : {"a", "b", "c"}) Add(list, LB_ADDSTRING, s);
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 2, 0), 2);
    // An index out of range is refused and leaves the selection at 2 instead of clearing it.
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 9, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(commands.empty());

    // The same kind of change made by the user must produce exactly one LBN_SELCHANGE.
    ASSERT_TRUE(w16test::ClickItem(list, 1));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, static_cast<WPARAM>(kList));
    EXPECT_EQ(commands[0].code, LBN_SELCHANGE);
}

TEST_F(Controls, ItemTextsAreHandedOutInTheProgramsEightyByteBuffers) {
    std::string longItem(100, 'x');
    Add(list, LB_ADDSTRING, longItem.c_str());
    // The 16 extra bytes, filled with '#', show a write past the 80 that the program provides. 79
    // characters and the terminator fill bytes 0 to 79, so byte 80 must still hold '#'.
    char buf[80 + 16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf)), 79);
    EXPECT_EQ(std::string(buf), std::string(79, 'x'));
    EXPECT_EQ(buf[80], '#');
    // The length is that of the stored item, not of the cut copy: the list keeps all 100
    // characters.
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 0, 0), 100);

    // GetDlgItemText with the program's buffer gives 79 characters.
    SetDlgItemText(dlg, kName, longItem.c_str());
    EXPECT_EQ(GetDlgItemText(dlg, kName, buf, 80), 79);
    EXPECT_EQ(std::strlen(buf), 79u);
}

TEST_F(Controls, DropDownListAppendsFindsByPrefixAndShowsItsSelectionAsText) {
    for (const char* s : {"CR", "TAB", "UP", "DOWN"}) Add(combo, CB_ADDSTRING, s);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    char buf[80];
    // With no item selected the text is empty, and the buffer must still be terminated.
    EXPECT_EQ(GetDlgItemText(dlg, kCombo, buf, 80), 0);
    EXPECT_STREQ(buf, "");

    struct Case {
        const char* text;
        LRESULT found;
    } cases[] = {{"tab", 1}, {"d", 3}, {"Cr", 0}, {"TABS", CB_ERR}};
    // Start -1 searches from the top. "d" finds "DOWN" at 3, its place in the order of adding,
    // while "TABS" fails because the item must begin with the text, not the text with the item.
    for (auto& c : cases)
        EXPECT_EQ(SendMessage(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(c.text)), c.found)
            << c.text;

    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2, 0), 2);
    GetDlgItemText(dlg, kCombo, buf, 80);
    EXPECT_STREQ(buf, "UP");
    SendMessage(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "DOWN");
    EXPECT_TRUE(commands.empty());

    // The user's choice notifies the owner.
    ASSERT_TRUE(w16test::ClickItem(combo, 1));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, CBN_SELCHANGE);
}

// Letters beyond ASCII fold as the profile code folds them (Windows-1252):
// a section "Äpfel" is the mapping "äpfel", so the lists sort them together
// and find one by the other.
TEST_F(Controls, ListsFoldTheLettersOfWindows1252AsTheProfileDoes) {
    // Ä 0xC4, ä 0xE4, Ö 0xD6, ö 0xF6, Š 0x8A, š 0x9A, Ÿ 0x9F, ÿ 0xFF.
    for (const char* s : {"\xC4pfel", "\xD6l", "\xE4pfel", "zebra", "\x8Akoda", "\x9Akoda", "\x9F", "\xFF"})
        Add(list, LB_ADDSTRING, s);
    // This order needs folding to lower case: 0x9F becomes 0xFF and lands behind ö at 0xF6,
    // whereas folded to upper case it would stand before Ä at 0xC4. Letters that fold alike stay
    // in the order of adding.
    EXPECT_EQ(Items(list), (std::vector<std::string>{"zebra", "\x8Akoda", "\x9Akoda", "\xC4pfel", "\xE4pfel", "\xD6l",
                                                     "\x9F", "\xFF"}));
    struct Case {
        UINT msg;
        HWND ctl;
        const char* text;
        LRESULT found;
    };
    for (const char* s : {"\xE4pfel", "\xD6l"}) Add(combo, CB_ADDSTRING, s);
    // Where two items fold alike, the first is found: both spellings of "äp" give 3, not 4, and
    // 0xFF gives 6, the item 0x9F.
    const Case cases[] = {
        {LB_FINDSTRING, list, "\xE4P", 3},          {LB_FINDSTRING, list, "\xC4PFEL", 3},
        {LB_FINDSTRING, list, "\x9AK", 1},          {LB_FINDSTRING, list, "\xF6", 5},
        {LB_FINDSTRING, list, "\xFF", 6},           {CB_FINDSTRING, combo, "\xC4p", 0},
        {CB_FINDSTRING, combo, "\xF6L", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessage(c.ctl, c.msg, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(c.text)), c.found)
            << c.text;
    // Setting a drop-down list's text picks the item that folds alike.
    EXPECT_EQ(SendMessage(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("\xC4PFEL")), 1);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
}

// The dialogs fill a list and then pick the current value, often the last
// item added; the widget must show that pick, not the state before it.
TEST_F(Controls, ThePickedItemIsWhatTheWidgetShows) {
    struct Case {
        HWND h;
        UINT add, set;
    } cases[] = {{combo, CB_ADDSTRING, CB_SETCURSEL}, {list, LB_ADDSTRING, LB_SETCURSEL}};
    for (auto& c : cases) {
        const char* items[] = {"1200", "300", "9600"};
        LRESULT last = -1;
        // The texts ascend as strings, "1200" before "300" before "9600", so the sorted list and
        // the appending drop-down both return 2 for the last one.
        for (const char* s : items) last = Add(c.h, c.add, s);
        // A value no item has, so a helper that leaves the string untouched cannot pass for an
        // empty selection.
        std::string shown = "?";
        SendMessage(c.h, c.set, static_cast<WPARAM>(last), 0);
        ASSERT_TRUE(w16test::ShownSelection(c.h, &shown));
        EXPECT_EQ(shown, "9600") << c.add;
        SendMessage(c.h, c.set, 0, 0);
        w16test::ShownSelection(c.h, &shown);
        EXPECT_EQ(shown, "1200") << c.add;
        // Index -1 clears the selection, and the widget must then show none.
        SendMessage(c.h, c.set, static_cast<WPARAM>(-1), 0);
        w16test::ShownSelection(c.h, &shown);
        EXPECT_EQ(shown, "") << c.add;
    }
}

TEST_F(Controls, ButtonsCommandTheirParentAndCheckBoxesToggleThemselves) {
    HWND check = GetDlgItem(dlg, kCheck);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), 0u);
    CheckDlgButton(dlg, kCheck, 1);
    EXPECT_NE(IsDlgButtonChecked(dlg, kCheck), 0u);
    EXPECT_TRUE(commands.empty());

    // The box was checked by message, so this click unchecks it; unlike CheckDlgButton, it also
    // sends a command.
    ASSERT_TRUE(w16test::Click(check));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), 0u);
    ASSERT_TRUE(w16test::Click(GetDlgItem(dlg, kKey)));
    EXPECT_EQ(CommandIds(), (std::vector<WPARAM>{kCheck, kKey}));
    EXPECT_EQ(commands[1].code, BN_CLICKED);

    // A disabled control takes no clicks.
    EnableWindow(GetDlgItem(dlg, kKey), FALSE);
    // The click's result is not looked at; what counts is that the two commands from before stay
    // the only ones.
    w16test::Click(GetDlgItem(dlg, kKey));
    EXPECT_EQ(commands.size(), 2u);
}

TEST_F(Controls, DisabledEditStillTakesTextAndTypedTextReachesTheControl) {
    HWND edit = GetDlgItem(dlg, kName);
    EnableWindow(edit, FALSE);
    SetDlgItemText(dlg, kName, "generic");
    EXPECT_EQ(Text(edit), "generic");

    EnableWindow(edit, TRUE);
    SetWindowText(edit, "");
    SetFocus(edit);
    // Letter key codes are the upper-case ones, so 'b' is pressed as 'B' without shift, and the
    // last argument carries the character itself. The digit passes through unchanged.
    for (char c : std::string("Ab1")) w16test::PressKey(c >= 'a' ? c - 32 : c, c >= 'A' && c <= 'Z', false, c);
    EXPECT_EQ(Text(edit), "Ab1");
}

TEST_F(Controls, FieldWithoutHorizontalScrollingTakesOnlyWhatFits) {
    HWND edit = GetDlgItem(dlg, kName);
    SetFocus(edit);
    for (int i = 0; i < 60; ++i) w16test::PressKey('W', true, false, 'W');
    std::string t = Text(edit);
    // How many W's fit depends on the font and the field's width, so the test sets bounds: more
    // than 3 go in, but not all 60.
    EXPECT_GT(t.size(), 3u);
    EXPECT_LT(t.size(), 60u);
}

TEST_F(Controls, RedrawOffHoldsTheListAndOneInvalidateShowsItOnce) {
    for (const char* s : {"00=", "01=", "02="}) Add(list, LB_ADDSTRING, s);
    // Only the difference from this count matters, as filling the list may already have refreshed
    // it.
    int before = w16test::DisplayRefreshes(list);
    ASSERT_GE(before, 0);
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    SendMessage(list, LB_DELETESTRING, 1, 0);
    // Sorting puts the new text back at index 1, where "01=" was deleted; this is how one slot's
    // text is replaced.
    Add(list, LB_ADDSTRING, "01=CR");
    SendMessage(list, LB_SETCURSEL, 2, 0);
    EXPECT_EQ(w16test::DisplayRefreshes(list), before);
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    // Three changes were held back, yet the count rises by one, not by three.
    EXPECT_EQ(w16test::DisplayRefreshes(list), before + 1);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"00=", "01=CR", "02="}));
}

TEST_F(Controls, TextsCrossAsWindows1252) {
    const char text[] = "Caf\xe9 \x80";  // é and the euro sign
    SetDlgItemText(dlg, kName, text);
    EXPECT_EQ(Text(GetDlgItem(dlg, kName)), text);
    HWND edit = GetDlgItem(dlg, kName);
    SetFocus(edit);
    // Moves the caret behind the existing text, so the typed letter is appended.
    w16test::PressKey(VK_END);
    // The text takes the character argument, 0xFC, not the key code 0x20, which is the space
    // bar's.
    w16test::PressKey(0x20, false, false, '\xfc');  // ü typed
    EXPECT_EQ(Text(edit), std::string(text) + "\xfc");
}

}  // namespace
