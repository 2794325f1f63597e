// The text of one profile file as lines, with the lookups and the edits the
// profile functions make.  Every line keeps its own bytes and line end, so an
// edit touches only the lines it is about.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace w16::profile {

// Blanks (spaces and tabs) off both ends.
std::string_view Trim(std::string_view s);
// Names match without regard to letter case (Windows-1252 letters included).
bool NamesEqual(std::string_view a, std::string_view b);
// Windows-1252 lower case: ASCII, the accented letters of Latin-1 and the
// four pairs the code page adds at 0x8A..0x9F.  The lists of the dialogs
// fold by it too, so they sort and find names as the profile matches them.
unsigned char Fold(unsigned char c);
// <0, 0 or >0 as a sorts before, with or after b, letter case folded.
int CompareFolded(std::string_view a, std::string_view b);

// Why writing this would change the file beyond the one key or section, or
// nullptr when it would not.  Any of the three may be null.
const char* StructureProblem(const char* section, const char* key, const char* value);

class ProfileText {
public:
    explicit ProfileText(std::string_view content);

    // The trimmed value of key in the first section of that name.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // Key names of the first section of that name, in file order.
    std::vector<std::string> Keys(std::string_view section) const;
    std::vector<std::string> Sections() const;

    // Each returns whether the text changed.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool RemoveKey(std::string_view section, std::string_view key);
    // Every section of that name goes, with its keys; comment lines stay.
    bool RemoveSection(std::string_view section);

    std::string Serialize() const;

private:
    struct Line {
        std::string text;
        std::string eol;  // "\n", "\r\n", or empty on a last line without one
    };
    enum class Kind { Blank, Comment, Section, Key, Other };
    static Kind Classify(const std::string& text, std::string_view* name, std::string_view* value);
    // Index of the header of the first section named so, or -1.
    long FindSection(std::string_view section) const;
    // One past the last line of the section whose header is at index h.
    size_t SectionEnd(size_t h) const;
    void Insert(size_t at, std::string text);

    std::vector<Line> lines_;
    std::string eol_ = "\n";  // the file's own line end, for new lines
};

}  // namespace w16::profile
