/*
 * Parses an array-interface typestr into byte order, kind and item size, and tells whether that
 * kind and size are handled. The parser checks only the form, so every caller follows it with
 * typestr_supported. For "<f8": three characters, byte 2 is the ASCII '8', kind 'f', size 8, and
 * supported.
 */
#include "buffer/typestr.h"

namespace brontel::buffer {

namespace {
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::optional<TypeStr> parse_typestr(std::string_view t) {
    size_t chars = 0;
    // Counts code points, not bytes, by skipping UTF-8 continuation bytes.
    for (unsigned char c : t) chars += !continuation(c);
    if (chars < 2 || t.size() <= 2 || continuation((unsigned char)t[2])) return std::nullopt;
    TypeStr r;
    r.big_endian = t[0] == '>';
    r.kind = (unsigned char)t[1] < 0x80 && !continuation((unsigned char)t[1]) && (unsigned char)t[0] < 0x80
                 ? (char32_t)t[1]
                 : 0;
    std::string_view size = t.substr(2);
    if (!size.empty() && size[0] == '+') size.remove_prefix(1);
    if (size.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : size) {
        if (c < '0' || c > '9') return std::nullopt;
        // Twenty digits or more can pass 2**64; either overflow refuses the text.
        if (__builtin_mul_overflow(v, uint64_t{10}, &v) || __builtin_add_overflow(v, (uint64_t)(c - '0'), &v))
            return std::nullopt;
    }
    r.size = v;
    return r;
}

bool typestr_supported(const TypeStr& t) {
    switch (t.kind) {
        case 'b': return t.size == 1;
        case 'f': return t.size == 4 || t.size == 8;
        case 'i':
        case 'u': return t.size == 1 || t.size == 2 || t.size == 4 || t.size == 8;
        default: return false;
    }
}

}  // namespace brontel::buffer
