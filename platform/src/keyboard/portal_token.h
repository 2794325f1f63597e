// The portal's restore token: what spares the user the portal's dialog on
// every start after the first.  It stands for the user's consent to let
// Tolvan type, so it is kept where only the user can read it:
// $XDG_STATE_HOME/tolvan/portal-restore-token (~/.local/state/tolvan/...),
// mode 0600, in a directory of mode 0700.
#pragma once

#include <string>

namespace w16 {

// The file the token is kept in; empty without a home.
std::string PortalTokenPath();
// The token kept, or "" when there is none or the file is not the user's
// alone (then it is not trusted and the dialog asks again).
std::string LoadPortalToken();
// Replaces the token kept (written whole or not at all); false with *why.
bool SavePortalToken(const std::string& token, std::string* why);

}  // namespace w16
