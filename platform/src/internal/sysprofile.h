// The platform's own settings, read from the system profile.
#pragma once

#include <string>

namespace w16 {

// Path of the system profile: $<PROGRAM>_SYSTEM_INI, else
// $XDG_CONFIG_HOME/tolvan/system.ini, else ~/.config/tolvan/system.ini.
std::string SystemProfilePath();
// $<PROGRAM>_SYSTEM_OVERLAY: a file whose settings stand in for the system
// profile's own for one run (a script's demo port, say), leaving the
// user's file as it is; empty when not set.
std::string SystemOverlayPath();
// The value of key in section of the overlay, else of the system profile, trimmed, comment after
// ';' removed; def when the file, section or key is missing.
std::string SystemSetting(const char* section, const char* key, const char* def);
// The file whose line gives SystemSetting's value (the overlay or the system
// profile), or "" when neither has the key and the default applies.
std::string SystemSettingSource(const char* section, const char* key);

}  // namespace w16
