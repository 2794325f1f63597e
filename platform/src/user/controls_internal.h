// The standard controls' state, which the display shows, and the user's
// actions, which the display reports.  The state is the truth; a widget only
// mirrors it.
#pragma once

#include <string>
#include <vector>

#include "internal/window.h"

namespace w16::controls {

enum class Kind { Other, PushButton, CheckBox, GroupBox, Static, Edit, ListBox, ComboBox };

struct State {
    Kind kind = Kind::Other;
    DWORD sub = 0;              // button or static kind: the low style bits
    bool checked = false;
    std::vector<std::string> items;
    int16_t sel = -1;
    HICON icon = 0;             // icon statics
};

// The control's state (created on first use); nullptr for a window that is
// not a standard control.
State* StateOf(Window& w);
State* StateOf(HWND h);
Kind KindOf(const Window& w);

// The longest text a control hands out through LB_GETTEXT and CB_GETLBTEXT,
// whose callers give no buffer size: the 80-byte buffers of the program.
constexpr size_t kItemTextMax = 79;

// What the user did, as the display saw it.  Each sends the owner the
// notification the old controls sent.
void UserClicked(HWND h);                     // push button, check box
void UserSelected(HWND h, int16_t index);     // list box, drop-down list
void UserDoubleClicked(HWND h);               // list box
void UserClickedSelected(HWND h);             // list box: a click on the entry already selected
void UserEdited(HWND h, const std::string& text);  // edit field

// Procedures of the standard classes and of the dialog class.
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace w16::controls

namespace w16::dialog {

// The dialog manager's own class.
constexpr const char* kClassName = "#32770";
LRESULT DefDlgProc(HWND, UINT, WPARAM, LPARAM);

// Keyboard handling of a modal dialog, as the old dialog manager did it:
// target is the control (or dialog) that has the keyboard.  Returns true
// when the key was the dialog's (Tab, arrows between buttons, mnemonics,
// Enter, Esc).
bool HandleKey(HWND target, UINT vk, bool shift, bool alt, char ch);
// True while the window (a top-level window) runs as a modal dialog.
bool IsModal(HWND h);

}  // namespace w16::dialog
