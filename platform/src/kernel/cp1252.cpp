#include "internal/cp1252.h"

namespace w16 {
namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.  0 marks the five
// unassigned positions.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char32_t Cp1252ToUnicode(BYTE ch) {
    if (ch >= 0x80 && ch < 0xA0) return kHigh[ch - 0x80];
    return ch;
}

int16_t UnicodeToCp1252(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int16_t>(u);
    for (int16_t i = 0; i < 32; ++i)
        if (kHigh[i] == u) return static_cast<int16_t>(0x80 + i);
    return -1;
}

}  // namespace w16
