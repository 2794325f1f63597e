// What in a profile file holds no setting: told to the user once for each
// file and content, so that a broken line is not passed over in silence.
#pragma once

#include <optional>
#include <string>

namespace w16::profile {

enum class FileRole { Settings, System };

// The problems of the file at path as read (content, or nullopt with error
// when it exists but could not be read), in one message; none for a file
// that is fine or missing.
std::string ProblemsOf(const std::string& path, const std::optional<std::string>& content, const std::string& error,
                       FileRole role);

// Shows ProblemsOf in a box the first time a file reads so.
void CheckOnce(const std::string& path, const std::optional<std::string>& content, const std::string& error,
               FileRole role);

}  // namespace w16::profile
