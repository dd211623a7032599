// The `descr` of an NPY header read as NumPy reads a type string (numpy.dtype(text)): a byte order
// ("<", ">", "=", or "|" for native), then a type code ("d"; also a type number such as "\x0c"), a
// kind and a size ("f8", the size read as C's strtol reads it: "f 8", "f+08"), or, without a byte
// order, a type name ("float64", "double"); or any of these after an empty repeat "()" (with byte
// orders before and after it that agree, blanks after it and at the end). Only the element types
// that are read are named here; every other text (structured and subarray types, strings, dates,
// float16, long double) is refused.
#include <bit>
#include <optional>
#include <string>
#include <string_view>

#include "io/npy.h"

namespace brontel::io {

namespace {

using buffer::TypeStr;

// The native byte order of this machine's files is little-endian: "=", "|" and none mean "<".
constexpr bool kBigNative = std::endian::native == std::endian::big;

std::optional<TypeStr> of(char kind, uint64_t size) { return TypeStr{false, (char32_t)kind, size}; }

// A one-character type code or type number.
std::optional<TypeStr> type_code(unsigned char c) {
    switch (c) {
        case '?': case 0: return of('b', 1);
        case 'b': case 1: return of('i', 1);
        case 'B': case 2: return of('u', 1);
        case 'h': case 3: return of('i', 2);
        case 'H': case 4: return of('u', 2);
        case 'i': case 5: return of('i', 4);
        case 'I': case 6: return of('u', 4);
        case 'l': case 'q': case 'n': case 'p': case 7: case 9: return of('i', 8);
        case 'L': case 'Q': case 'N': case 'P': case 8: case 10: return of('u', 8);
        case 'f': case 11: return of('f', 4);
        case 'd': case 12: return of('f', 8);
        case 'F': case 14: return of('c', 8);
        case 'D': case 15: return of('c', 16);
        default: return std::nullopt;
    }
}

std::optional<TypeStr> type_name(std::string_view s) {
    static constexpr struct {
        std::string_view name;
        char kind;
        unsigned char size;
    } kNames[] = {
        {"bool", 'b', 1},      {"bool_", 'b', 1},    {"byte", 'i', 1},       {"cdouble", 'c', 16},
        {"complex", 'c', 16},  {"complex128", 'c', 16}, {"complex64", 'c', 8}, {"csingle", 'c', 8},
        {"double", 'f', 8},    {"float", 'f', 8},    {"float32", 'f', 4},    {"float64", 'f', 8},
        {"int", 'i', 8},       {"int16", 'i', 2},    {"int32", 'i', 4},      {"int64", 'i', 8},
        {"int8", 'i', 1},      {"int_", 'i', 8},     {"intc", 'i', 4},       {"intp", 'i', 8},
        {"long", 'i', 8},      {"longlong", 'i', 8}, {"short", 'i', 2},      {"single", 'f', 4},
        {"ubyte", 'u', 1},     {"uint", 'u', 8},     {"uint16", 'u', 2},     {"uint32", 'u', 4},
        {"uint64", 'u', 8},    {"uint8", 'u', 1},    {"uintc", 'u', 4},      {"uintp", 'u', 8},
        {"ulong", 'u', 8},     {"ulonglong", 'u', 8}, {"ushort", 'u', 2},
    };
    for (const auto& n : kNames)
        if (n.name == s) return of(n.kind, n.size);
    return std::nullopt;
}

bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Python's white space among the ASCII characters.
bool py_space(char c) { return c_space(c) || (c >= '\x1c' && c <= '\x1f'); }
bool byte_order(char c) { return c == '<' || c == '>' || c == '=' || c == '|'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A kind and a size: "f8", the size as strtol reads it (blanks, a sign, leading zeros).
std::optional<TypeStr> kind_and_size(std::string_view s) {
    size_t k = 1;
    while (k < s.size() && c_space(s[k])) ++k;
    bool negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    if (k == s.size() || !digit(s[k])) return std::nullopt;
    uint64_t size = 0;
    for (; k < s.size() && digit(s[k]); ++k) size = size > 1000 ? size : size * 10 + (uint64_t)(s[k] - '0');
    if (k != s.size() || negative) return std::nullopt;
    const char kind = s[0];
    if (kind == 'b') return size == 1 ? of('b', 1) : std::nullopt;
    if ((kind == 'i' || kind == 'u') && (size == 1 || size == 2 || size == 4 || size == 8)) return of(kind, size);
    if (kind == 'f' && (size == 4 || size == 8)) return of(kind, size);
    if (kind == 'c' && (size == 8 || size == 16)) return of(kind, size);
    return std::nullopt;
}

// A type string without a repeat.
std::optional<TypeStr> plain(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool big = kBigNative;
    std::string_view rest = s;
    if (s[0] == '<' || s[0] == '>') big = s[0] == '>';
    if (byte_order(s[0])) rest.remove_prefix(1);
    std::optional<TypeStr> t;
    if (rest.size() == 1) t = type_code((unsigned char)rest[0]);
    else if (!rest.empty()) t = kind_and_size(rest);
    // A name stands alone: "<float64" is not a type.
    if (!t && !rest.empty()) t = type_name(s);
    if (t) t->big_endian = t->size > 1 && big;
    return t;
}

}  // namespace

std::optional<TypeStr> parse_npy_descr(std::string_view s) {
    if (s.find(',') != std::string_view::npos) return std::nullopt;  // a structured or subarray type
    const bool ordered = !s.empty() && byte_order(s[0]);
    // A leading count ("2f8", "<1i4") makes a subarray type.
    if (!s.empty() && (digit(s[0]) || (ordered && s.size() > 1 && digit(s[1])))) return std::nullopt;
    const bool repeat = s.substr(0, 2) == "()" || (ordered && s.size() > 3 && s.substr(1, 2) == "()");
    if (!repeat) return plain(s);
    // An empty repeat: [order]() blanks [order] name, then blanks only.
    size_t k = ordered ? 1 : 0;
    const char first = ordered ? s[0] : '\0';
    k += 2;
    while (k < s.size() && s[k] == ' ') ++k;
    char second = '\0';
    if (k < s.size() && byte_order(s[k])) second = s[k++];
    const size_t start = k;
    auto name_char = [](char c) { return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' || c == '?'; };
    while (k < s.size() && name_char(s[k])) ++k;
    const std::string_view name = s.substr(start, k - start);
    if (k < s.size() && s[k] == '[') return std::nullopt;  // a date unit
    for (; k < s.size(); ++k)
        if (!py_space(s[k])) return std::nullopt;
    char order = first;
    if (first && second) {
        auto native = [](char c) { return c == '=' ? (kBigNative ? '>' : '<') : c; };
        if (native(first) != native(second)) return std::nullopt;
    } else if (second) {
        order = second;
    }
    std::string inner;
    if (order == (kBigNative ? '<' : '>')) inner += order;  // the native orders are dropped
    inner.append(name);
    return parse_npy_descr(inner);
}

}  // namespace brontel::io
