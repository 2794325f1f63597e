// Typing through GNOME's own remote-desktop service
// (org.gnome.Mutter.RemoteDesktop, served by mutter and by gnome-shell).
#pragma once

#include <memory>
#include <string>

#include "internal/keyout.h"

namespace w16 {

// Whether the session bus has the service with a keyboard to offer, asked
// without creating anything; why says what is missing when not.
struct GnomeOffer {
    bool offered = false;
    std::string busName;  // who serves it
    std::string why;
};
GnomeOffer ProbeGnome();

// A remote-desktop session of our own, started now; nullptr with *why
// (what is missing and what to do) when it cannot be had.  Shows nothing.
std::unique_ptr<KeyOutput> OpenGnomeOutput(std::string* why);

}  // namespace w16
