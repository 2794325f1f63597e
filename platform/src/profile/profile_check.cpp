#include "profile/profile_check.h"

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "profile/profile_text.h"
#include "internal/program.h"
#include "w16/user.h"

namespace w16::profile {

namespace {

constexpr size_t kShownLines = 5;
constexpr size_t kShownChars = 40;

// The line as the user can find it in an editor: cut, with bytes that are
// not printable written as \xNN.
std::string Shown(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size() && i < kShownChars; ++i) {
        auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (line.size() > kShownChars) out += "...";
    return out;
}

// "COMn:" (any case) gives n, anything else -1.
int PortKey(std::string_view key) {
    if (key.size() < 5 || !NamesEqual(key.substr(0, 3), "COM") || key.back() != ':') return -1;
    int n = 0;
    for (char c : key.substr(3, key.size() - 4)) {
        if (c < '0' || c > '9' || n > 999) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::vector<std::string> BadLines(const std::string& content, FileRole role) {
    std::vector<std::string> bad;
    std::string_view rest = content;
    std::string section;
    bool inSection = false;
    for (size_t number = 1; !rest.empty(); ++number) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = Trim(line);
        std::string at = "line " + std::to_string(number) + ": \"" + Shown(t) + "\"";
        if (t.empty() || t.front() == ';') continue;
        if (t.front() == '[') {
            size_t close = t.find(']');
            section = std::string(Trim(t.substr(1, close == std::string_view::npos ? close : close - 1)));
            inSection = true;
            if (close == std::string_view::npos)
                bad.push_back(at + " lacks its closing \"]\"; it is read as the section [" + section + "].");
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) {
            bad.push_back(at + " is no [section], key=value or ;comment, and is passed over.");
            continue;
        }
        if (!inSection) {
            bad.push_back(at + " stands before any [section], so it belongs to none and is passed over.");
            continue;
        }
        if (role == FileRole::System && NamesEqual(section, "ports")) {
            int n = PortKey(Trim(t.substr(0, eq)));
            if (n >= 0 && (n < 1 || n > 4))
                bad.push_back(at + ": " + ProgramName() + " has the ports COM1: to COM4: only, so this line is not used.");
        }
    }
    return bad;
}

std::set<size_t>& Told() {
    static std::set<size_t> told;
    return told;
}

}  // namespace

std::string ProblemsOf(const std::string& path, const std::optional<std::string>& content, const std::string& error,
                       FileRole role) {
    const char* what = role == FileRole::Settings ? "The settings file " : "The system profile ";
    if (!content) {
        if (error.empty()) return {};
        const std::string instead =
            ProgramName() + (role == FileRole::Settings
                                 ? " uses the default settings, and saves to it are refused, until it can be read."
                                 : " goes on as if it were empty: the ports stand for the serial devices "
                                   "present, and the keyboard and display take their defaults.");
        std::string why = error;
        const std::string prefix = path + " cannot be read: ";
        if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
        return std::string(what) + path + " cannot be read (" + why + "). " + instead;
    }
    std::vector<std::string> bad = BadLines(*content, role);
    if (bad.empty()) return {};
    std::string text = std::string(what) + path + " has lines that hold no setting; every other line is used as it is.";
    for (size_t i = 0; i < bad.size() && i < kShownLines; ++i) text += "\n" + bad[i];
    if (bad.size() > kShownLines)
        text += "\n... and " + std::to_string(bad.size() - kShownLines) + " more such lines.";
    return text;
}

void CheckOnce(const std::string& path, const std::optional<std::string>& content, const std::string& error,
               FileRole role) {
    // Told once for the same lines, not for each file or edit that keeps
    // them: a save changes other lines, and the user's copy of the defaults
    // starts with the very lines already told.
    // Most reads find the file as the last read did: nothing to look at.
    static std::map<std::string, size_t> lastRead;
    size_t read = std::hash<std::string>{}(content ? "+" + *content : "-" + error);
    auto [at, fresh] = lastRead.emplace(path, read);
    if (!fresh && at->second == read) return;
    at->second = read;
    std::string key;
    if (content) {
        for (const std::string& line : BadLines(*content, role)) key += line + "\n";
        if (key.empty()) return;
    } else {
        if (error.empty()) return;
        key = path + "\n" + error;
    }
    // Taken before the box: its message loop may read the file again.
    if (!Told().insert(std::hash<std::string>{}(key)).second) return;
    std::string text = ProblemsOf(path, content, error, role);
    MessageBox(0, text.c_str(), role == FileRole::Settings ? "Settings" : "System Profile",
               MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace w16::profile
