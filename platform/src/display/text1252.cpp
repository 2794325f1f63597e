#include "display/text1252.h"

namespace w16::display {
namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.  0 marks the five
// unassigned positions.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

QString FromAnsi(const std::string& s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (unsigned char c : s) {
        char16_t u = c;
        if (c >= 0x80 && c < 0xA0) u = kHigh[c - 0x80] ? kHigh[c - 0x80] : c;
        out.append(QChar(u));
    }
    return out;
}

std::string ToAnsi(const QString& s) {
    std::string out;
    out.reserve(static_cast<size_t>(s.size()));
    for (QChar qc : s) {
        char16_t u = qc.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        char c = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == u) c = static_cast<char>(0x80 + i);
        out.push_back(c);
    }
    return out;
}

}  // namespace w16::display
