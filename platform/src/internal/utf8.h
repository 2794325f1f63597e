// Reading UTF-8 text the keyboard libraries give (layout names, composed
// text) one character at a time.
#pragma once

#include <cstddef>

namespace w16 {

// The character at s[0..n), n > 0; *used says how many bytes it took.  A
// sequence that is cut short or malformed takes its lead byte and the
// continuation bytes after it and gives U+FFFD.
inline char32_t DecodeUtf8(const char* s, size_t n, size_t* used) {
    auto byte = [s](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(0);
    size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    char32_t u = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    bool ok = len != 0 && len <= n;
    for (size_t i = 1; ok && i < len; ++i) {
        ok = (byte(i) & 0xC0) == 0x80;
        u = (u << 6) | (byte(i) & 0x3Fu);
    }
    if (ok) {
        *used = len;
        return u;
    }
    size_t i = 1;
    while (i < n && (byte(i) & 0xC0) == 0x80) ++i;
    *used = i;
    return 0xFFFD;
}

}  // namespace w16
