/*
 * Splits INI-style text into lines, looks names up among them and edits them in place. No parsed
 * model is kept: Classify reads a line's meaning afresh each time, FindSection and SectionEnd
 * bound a section, and lookups and edits walk between the two. An edit therefore has no index to
 * update, but line positions and views taken before it are stale afterwards. Set writes what it is
 * given without checking it, so StructureProblem has to be asked beforehand; Serialize joins the
 * lines again.
 */
#include "profile/profile_text.h"

#include <cstring>

namespace w16::profile {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A lone CR counts too: at the end of a line written with "\n" it would be read back as half of a
// CR-LF.
bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

}  // namespace

unsigned char Fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    // Capitals here sit 32 below their small letters, so 0xC4 gives 0xE4. 0xD7 is the
    // multiplication sign and has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

// Orders by folded byte value, not by dictionary: 0xE4 sorts after 'z'. The bytes are compared
// unsigned, or accented letters would sort before ASCII.
int CompareFolded(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = Fold(static_cast<unsigned char>(a[i])), y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter one sorts first, "COM" before "COM1".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The result points into the caller's characters and must not outlive them.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool NamesEqual(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so names of different length can't match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

const char* StructureProblem(const char* section, const char* key, const char* value) {
    if (HasLineBreak(section)) return "the section name contains a line break";
    // Classify ends a section name at the first "]", so "a]b" would be read back as "a".
    if (section && std::strchr(section, ']')) return "the section name contains \"]\"";
    if (HasLineBreak(key)) return "the key name contains a line break";
    if (key) {
        // Classify splits at the first "=": key "a=b" with value "c" would come back as key "a"
        // with value "b=c".
        if (std::strchr(key, '=')) return "the key name contains \"=\"";
        // Classify trims a line before looking at its first character, so leading blanks would not
        // hide a "[" or ";".
        std::string_view k = Trim(key);
        if (!k.empty() && k.front() == '[') return "the key name begins with \"[\"";
        if (!k.empty() && k.front() == ';') return "the key name begins with \";\"";
    }
    if (HasLineBreak(value)) return "the value contains a line break";
    return nullptr;
}

ProfileText::ProfileText(std::string_view content) {
    bool styleSeen = false;
    while (!content.empty()) {
        size_t nl = content.find('\n');
        Line line;
        if (nl == std::string_view::npos) {
            line.text = std::string(content);
            content = {};
        } else {
            line.text = std::string(content.substr(0, nl));
            line.eol = "\n";
            // The CR moves into the line end, so it never becomes part of a value. Just one is
            // taken: "a\r\r\n" keeps a CR in its text.
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.eol = "\r\n";
            }
            // The first line end found sets the style for inserted lines; in a file of mixed ends
            // the others keep theirs.
            if (!styleSeen) {
                eol_ = line.eol;
                styleSeen = true;
            }
            content.remove_prefix(nl + 1);
        }
        lines_.push_back(std::move(line));
    }
}

// Name and value are views into text, good until that line changes. They are set just for the
// kinds that have them, and either pointer may be null.
ProfileText::Kind ProfileText::Classify(const std::string& text, std::string_view* name, std::string_view* value) {
    std::string_view t = Trim(text);
    if (t.empty()) return Kind::Blank;
    if (t.front() == ';') return Kind::Comment;
    if (t.front() == '[') {
        t.remove_prefix(1);
        size_t close = t.find(']');
        // Without a "]" close is npos and the rest of the line is the name, so "[abc" still opens
        // section abc.
        if (name) *name = Trim(t.substr(0, close));
        return Kind::Section;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return Kind::Other;
    if (name) *name = Trim(t.substr(0, eq));
    if (value) *value = Trim(t.substr(eq + 1));
    return Kind::Key;
}

long ProfileText::FindSection(std::string_view section) const {
    section = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::string_view name;
        if (Classify(lines_[i].text, &name, nullptr) == Kind::Section && NamesEqual(name, section))
            return static_cast<long>(i);
    }
    return -1;
}

size_t ProfileText::SectionEnd(size_t h) const {
    size_t i = h + 1;
    while (i < lines_.size() && Classify(lines_[i].text, nullptr, nullptr) != Kind::Section) ++i;
    return i;
}

// The first matching key wins. "key=" gives an empty string, which differs from nullopt for a
// missing key or section.
std::optional<std::string> ProfileText::Value(std::string_view section, std::string_view key) const {
    long h = FindSection(section);
    if (h < 0) return std::nullopt;
    key = Trim(key);
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
        std::string_view name, value;
        if (Classify(lines_[i].text, &name, &value) == Kind::Key && NamesEqual(name, key))
            return std::string(value);
    }
    return std::nullopt;
}

std::vector<std::string> ProfileText::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    long h = FindSection(section);
    if (h < 0) return keys;
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
        std::string_view name;
        if (Classify(lines_[i].text, &name, nullptr) == Kind::Key) keys.emplace_back(name);
    }
    return keys;
}

// A name that heads several sections is listed once for each header.
std::vector<std::string> ProfileText::Sections() const {
    std::vector<std::string> sections;
    for (const Line& line : lines_) {
        std::string_view name;
        if (Classify(line.text, &name, nullptr) == Kind::Section) sections.emplace_back(name);
    }
    return sections;
}

void ProfileText::Insert(size_t at, std::string text) {
    // The line before gains a line end if it was the file's unterminated last.
    // A CR it ends with is its own byte, which a bare LF after it would turn
    // into half of a CR-LF; CR-LF after it keeps the CR in the line.
    if (at > 0 && lines_[at - 1].eol.empty()) {
        Line& last = lines_[at - 1];
        last.eol = !last.text.empty() && last.text.back() == '\r' ? "\r\n" : eol_;
    }
    lines_.insert(lines_.begin() + static_cast<long>(at), Line{std::move(text), eol_});
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    value = Trim(value);
    std::string line = std::string(key) + "=" + std::string(value);
    long h = FindSection(section);
    if (h < 0) {
        // A blank line sets the new section apart unless the file is empty or already ends with
        // one. "[a]\nx=1" with y=2 set in b becomes "[a]\nx=1\n\n[b]\ny=2\n".
        if (!lines_.empty() && Classify(lines_.back().text, nullptr, nullptr) != Kind::Blank)
            Insert(lines_.size(), "");
        Insert(lines_.size(), "[" + std::string(section) + "]");
        Insert(lines_.size(), std::move(line));
        return true;
    }
    size_t end = SectionEnd(h);
    size_t after = h + 1;  // insert after the section's last line with content
    for (size_t i = h + 1; i < end; ++i) {
        std::string_view name, old;
        Kind kind = Classify(lines_[i].text, &name, &old);
        if (kind == Kind::Key && NamesEqual(name, key)) {
            // Both sides are trimmed, so a difference in outer blanks alone leaves the line as it
            // is. A real change rewrites it without them: " Foo = 1" set to 2 becomes "Foo=2".
            if (old == value) return false;
            // The file's own spelling of the name stays.
            lines_[i].text = std::string(name) + "=" + std::string(value);
            return true;
        }
        // Blank and comment lines don't move the position, so those closing a section stay below
        // the new key. With the header at 0, x=1 at 1 and a blank at 2, the key goes in at 2.
        if (kind == Kind::Key || kind == Kind::Other) after = i + 1;
    }
    Insert(after, std::move(line));
    return true;
}

bool ProfileText::RemoveKey(std::string_view section, std::string_view key) {
    long h = FindSection(section);
    if (h < 0) return false;
    key = Trim(key);
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
        std::string_view name;
        if (Classify(lines_[i].text, &name, nullptr) == Kind::Key && NamesEqual(name, key)) {
            lines_.erase(lines_.begin() + static_cast<long>(i));
            // Returning at once matters, as the erase has shifted the lines and end no longer
            // fits.
            return true;
        }
    }
    return false;
}

bool ProfileText::RemoveSection(std::string_view section) {
    bool changed = false;
    // Searches from the top again after each removal because the indexes have moved. It ends
    // because every pass erases one header and puts back none.
    for (long h; (h = FindSection(section)) >= 0;) {
        size_t end = SectionEnd(h);
        std::vector<Line> kept;
        for (size_t i = h + 1; i < end; ++i)
            if (Classify(lines_[i].text, nullptr, nullptr) == Kind::Comment) kept.push_back(lines_[i]);
        lines_.erase(lines_.begin() + h, lines_.begin() + static_cast<long>(end));
        // The kept comments take the header's place, so they now belong to the section above, or
        // to the head of the file.
        lines_.insert(lines_.begin() + h, kept.begin(), kept.end());
        changed = true;
    }
    return changed;
}

// Without edits this gives back the input byte for byte, since the constructor puts every byte
// into a text or a line end.
std::string ProfileText::Serialize() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

}  // namespace w16::profile
