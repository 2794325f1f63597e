// Which of GNOME's input sources is in use.  GNOME puts up to four of the
// user's layouts into one keymap, one XKB group each, and switches between
// them by locking a group; only the client with the focus hears of it, and
// Tolvan types while another has it.  GNOME's settings say it:
// org.gnome.desktop.input-sources, "sources" in their order and
// "mru-sources" with the one in use first.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "w16/types.h"

namespace w16 {

using InputSource = std::pair<std::string, std::string>;  // ("xkb", "de"), ("ibus", ...)

// The group of the source in use: its place among the sources, four to a
// keymap; -1 when the settings name none.
W16API int GnomeGroupOf(const std::vector<InputSource>& sources, const std::vector<InputSource>& mru);

// The group of the source in use now, read from GNOME's settings; -1 when
// this is not a GNOME session or the settings say nothing.
int GnomeLayoutGroup();

}  // namespace w16
