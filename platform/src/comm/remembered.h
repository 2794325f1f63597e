// Which USB reader each of COM1: to COM4: had, kept in the user's state so
// that a reader plugged in later, whose by-id name sorts first, does not
// take another's number.
#pragma once

#include <array>
#include <string>

namespace w16::comm {

// $XDG_STATE_HOME/tolvan/ports, else ~/.local/state/tolvan/ports.
std::string RememberedReadersFile();

// The by-id name each port had, "" for none; index 1 to 4.
std::array<std::string, 5> RememberedReaders();

// Port n has the reader of that by-id name from now on; no other port keeps
// it.  What cannot be written is said on standard error and costs only the
// memory.
void RememberReader(int n, const std::string& byId);

}  // namespace w16::comm
