// Other programs' windows on an X display.
#pragma once

#include <vector>

namespace w16::display {

struct Place {
    int x, y, width, height;  // on the screen, without the frame
    int frameLeft, frameTop;  // what the window manager's frame adds there
};

// Where other processes' windows that have the window class of ownWindow
// (an X window of ours) are; none off X.
std::vector<Place> OtherWindowsOfClass(unsigned long ownWindow);

// Openbox puts a minimize and a maximize button on every dialog, whatever
// the window's hints ask, and leaves both off only windows of the toolbar
// (or menu) type.  Under Openbox this types window, not yet mapped, as a
// toolbar ahead of the types it has and returns true; under any other
// window manager, and off X, it does nothing and returns false.
bool TypeAsToolbarUnderOpenbox(unsigned long window);

}  // namespace w16::display
