// Texts cross the API as Windows-1252; the toolkit speaks Unicode.
#pragma once

#include <QString>
#include <string>

namespace w16::display {

QString FromAnsi(const std::string& s);
// Characters that Windows-1252 cannot hold become '?'.
std::string ToAnsi(const QString& s);

}  // namespace w16::display
