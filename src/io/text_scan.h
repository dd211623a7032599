// White space of UTF-8 text: the Unicode White_Space characters (ASCII tab to carriage return and
// blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
#pragma once

#include <cstddef>
#include <string_view>

namespace brontel::io {

// Length in bytes of the white-space character starting at p[0] (0 when there is none).
inline size_t white_at(const char* p, size_t n) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (n == 0) return 0;
    const unsigned char c = u[0];
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0xC2) return 0;
    if (c == 0xC2) return n >= 2 && (u[1] == 0x85 || u[1] == 0xA0) ? 2 : 0;
    if (n < 3) return 0;
    if (c == 0xE1) return u[1] == 0x9A && u[2] == 0x80 ? 3 : 0;  // U+1680
    if (c == 0xE2) {
        if (u[1] == 0x80) return (u[2] >= 0x80 && u[2] <= 0x8A) || u[2] == 0xA8 || u[2] == 0xA9 || u[2] == 0xAF ? 3 : 0;
        if (u[1] == 0x81) return u[2] == 0x9F ? 3 : 0;  // U+205F
        return 0;
    }
    if (c == 0xE3) return u[1] == 0x80 && u[2] == 0x80 ? 3 : 0;  // U+3000
    return 0;
}

// Length in bytes of the white-space character that ends at p[n-1] (0 when there is none).
inline size_t white_before(const char* p, size_t n) {
    if (n >= 1 && white_at(p + n - 1, 1) == 1) return 1;
    if (n >= 2 && white_at(p + n - 2, 2) == 2) return 2;
    if (n >= 3 && white_at(p + n - 3, 3) == 3) return 3;
    return 0;
}

inline std::string_view trim_white(std::string_view s) {
    while (size_t k = white_at(s.data(), s.size())) s.remove_prefix(k);
    while (size_t k = white_before(s.data(), s.size())) s.remove_suffix(k);
    return s;
}

}  // namespace brontel::io
