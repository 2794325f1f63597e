// Typing through the desktop portal's remote desktop
// (org.freedesktop.portal.RemoteDesktop), approved once by the user.
#pragma once

#include <memory>
#include <string>

#include "internal/keyout.h"

namespace w16 {

// Whether the portal offers a remote desktop with a keyboard; why says
// what is missing when not.
struct PortalOffer {
    bool offered = false;
    std::string why;
};
PortalOffer ProbePortal();

// A portal session, asked for now; its keys wait until the user allowed
// it (at once with a restore token from an earlier approval).  nullptr
// with *why when the portal cannot be asked.  Shows nothing but the
// notice that the desktop's dialog asks.
std::unique_ptr<KeyOutput> OpenPortalOutput(std::string* why);

}  // namespace w16
