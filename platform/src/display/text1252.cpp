#include "display/text1252.h"

#include "internal/cp1252.h"

namespace w16::display {

QString FromAnsi(const std::string& s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (unsigned char c : s) {
        // An unassigned byte shows as the control character of its number.
        char32_t u = Cp1252ToUnicode(c);
        out.append(QChar(static_cast<char16_t>(u ? u : c)));
    }
    return out;
}

std::string ToAnsi(const QString& s) {
    std::string out;
    out.reserve(static_cast<size_t>(s.size()));
    for (QChar qc : s) {
        int16_t b = UnicodeToCp1252(qc.unicode());
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

}  // namespace w16::display
