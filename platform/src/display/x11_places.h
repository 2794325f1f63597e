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

}  // namespace w16::display
