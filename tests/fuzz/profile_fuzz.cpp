// The profile reader and writer on outside text: whatever the file holds and
// whatever is written, nothing crashes, a written key reads back as written,
// and every line the edit is not about keeps its bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "profile/profile_text.h"

using w16::profile::ProfileText;
using w16::profile::StructureProblem;
using w16::profile::Trim;

namespace {

// A line as the reader sees it: the text, and the line end that follows it
// (LF or CR-LF; none on an unterminated last line).
struct Line {
    std::string text, eol;
    bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(const std::string& s) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back({s.substr(at), ""});
            break;
        }
        Line l{s.substr(at, nl - at), "\n"};
        if (!l.text.empty() && l.text.back() == '\r') {
            l.text.pop_back();
            l.eol = "\r\n";
        }
        lines.push_back(l);
        at = nl + 1;
    }
    return lines;
}

[[noreturn]] void Fail(const char* what, const std::string& before, const std::string& after) {
    std::fprintf(stderr, "%s\n--- before (%zu bytes)\n%s\n--- after (%zu bytes)\n%s\n", what, before.size(),
                 before.c_str(), after.size(), after.c_str());
    std::abort();
}

// Whether the old line o survives as n: byte for byte, or, for the file's
// unterminated last line, with its text whole and a line end added.
bool Kept(const Line& o, const Line& n) { return o == n || (o.eol.empty() && o.text == n.text); }

// Whether every line of small appears in big, in order; with grown, small
// is the file before an edit that may add a line end to its last line.
bool Subsequence(const std::vector<Line>& small, const std::vector<Line>& big, bool grown) {
    size_t j = 0;
    for (size_t i = 0; i < small.size(); ++i) {
        while (j < big.size() && !(grown ? Kept(small[i], big[j]) : small[i] == big[j])) ++j;
        if (j == big.size()) return false;
        ++j;
    }
    return true;
}

// Names and values cross the profile functions as C strings.
std::string Text(FuzzedDataProvider& in, size_t max) { return in.ConsumeRandomLengthString(max).c_str(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int edits = in.ConsumeIntegralInRange(1, 4);
    std::string content = in.ConsumeRandomLengthString(2048);
    for (int e = 0; e < edits && in.remaining_bytes() > 0; ++e) {
        ProfileText text(content);
        std::string before = text.Serialize();
        if (before != content) Fail("a file read and written unedited changed", content, before);
        int op = in.ConsumeIntegralInRange(0, 2);
        std::string section = Text(in, 12), key = Text(in, 12), value = Text(in, 24);
        // The writer refuses what would change the file's structure, as the
        // profile functions do.
        if (StructureProblem(section.c_str(), op == 2 ? nullptr : key.c_str(), op == 0 ? value.c_str() : nullptr))
            continue;
        std::optional<std::string> old = text.Value(section, key);
        bool changed = op == 0 ? text.Set(section, key, value) : op == 1 ? text.RemoveKey(section, key)
                                                                         : text.RemoveSection(section);
        std::string after = text.Serialize();
        if (!changed && after != before) Fail("an edit said to change nothing changed the file", before, after);
        std::vector<Line> a = Lines(before), b = Lines(after);
        ProfileText reread(after);
        switch (op) {
        case 0:
            if (reread.Value(section, key) != std::string(Trim(value)))
                Fail("a written key does not read back as written", before, after);
            if (old) {
                // One line changed in place; all others as they were.
                if (a.size() != b.size()) Fail("changing a key changed the number of lines", before, after);
                int differ = 0;
                for (size_t i = 0; i < a.size(); ++i) differ += a[i] == b[i] ? 0 : 1;
                if (differ > (changed ? 1 : 0)) Fail("changing a key touched other lines", before, after);
            } else if (!Subsequence(a, b, true)) {
                Fail("adding a key touched other lines", before, after);
            }
            break;
        case 1:
            if (b.size() + (changed ? 1 : 0) != a.size() || !Subsequence(b, a, false))
                Fail("removing a key touched other lines", before, after);
            break;
        default:
            if (reread.Value(section, key)) Fail("a removed section still has keys", before, after);
            if (!Subsequence(b, a, false)) Fail("removing a section touched other lines", before, after);
            break;
        }
        content = after;
    }
    return 0;
}
