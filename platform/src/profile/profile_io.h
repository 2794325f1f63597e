// Files behind the profile functions: where a name designates, reading it
// whole, replacing it atomically, and handing results to the caller.
#pragma once

#include <optional>
#include <string>

#include "w16/types.h"

namespace w16::profile {

// Faults a real disk can produce at the moments that matter, made to happen
// on purpose so the old file can be shown to survive them.
enum class ProfileFault {
    None,
    NoSpace,       // writing the temporary file fails as on a full disk
    BeforeRename,  // the writer stops after the temporary file, before it replaces the old one
    ReadError,     // an existing file cannot be read (an I/O error)
};
// Applies to every following write until set back to None.
void SetProfileFault(ProfileFault fault);

// $XDG_CONFIG_HOME/tolvan, else ~/.config/tolvan.
std::string UserConfigDir();

// The running program's directory.
std::string ProgramDir();
// <prefix>/share/<program> when the program runs as installed, from
// <prefix>/bin/<program> with that directory beside it; empty otherwise.
std::string InstalledDataDir();

// Where reads and writes of a profile file named by the program go.
struct Target {
    std::string path;      // the file read and written
    std::string defaults;  // redirected: the read-only original, read while path does not exist yet
    bool copyDefaults;     // path starts as a copy of defaults (StartFromDefaults)
};
// nullopt for a name that designates no file.
std::optional<Target> Resolve(const char* lpFile);

// The whole file; nullopt when it does not exist or cannot be read, and
// then *error (when given) says whether it exists but could not be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error = nullptr);
// What the target's reads see now.  A file that is there but cannot be read
// reads as empty and sets *error: a write must not replace what it never saw.
std::string ReadTarget(const Target& target, std::string* error = nullptr);

// Removes the temporary files that saves killed before their end left
// beside path.  Every flush does, so the program's start does (its first
// load of the settings flushes), not only its next save.
void ForgetDeadSaves(const std::string& path);
// Makes a relocated target's file a copy of its defaults when it is not
// there yet, so the file named everywhere exists; reads never do this.
// False with *why when the copy cannot be made.
bool StartFromDefaults(const Target& target, std::string* why);

// Replaces path's content so that readers see either the old or the new file,
// never a part.  On failure the old file is untouched and *why says what went wrong.
bool ReplaceFile(const std::string& path, const std::string& content, std::string* why);

// Copies at most nSize - 1 characters and a terminator; returns the count.
int16_t CopyOut(const std::string& value, char* lpReturned, int16_t nSize);
// Names of the sections (section null) or of one section's keys, each
// followed by a zero, the list by another zero, cut to fit.
int16_t CopyNames(const std::string& content, const char* section, char* lpReturned, int16_t nSize);
// Leading decimal digits with an optional sign; nDefault otherwise.
UINT ParseInt(const std::optional<std::string>& value, int16_t nDefault);

}  // namespace w16::profile
