#include "io/npy.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "io/text_scan.h"

namespace brontel::io {

namespace {
constexpr unsigned char kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
}

std::optional<std::string> format_npy_header(std::span<const int64_t> shape) {
    std::string s;
    s.reserve(128);
    s.append("\x93NUMPY\x01\x00\x00\x00", kNpyPrefix);
    s += "{'descr': '<f8', 'fortran_order': False, 'shape': (";
    char num[24];
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k) s += ", ";
        auto r = std::to_chars(num, num + sizeof num, shape[k]);
        s.append(num, r.ptr);
        if (shape.size() == 1) s += ',';
    }
    s += "), }";
    const size_t dict_len = s.size() - kNpyPrefix;
    const size_t header_len = (dict_len + 11 + 63) / 64 * 64 - 10;
    if (header_len > kNpyMaxHeaderLen) return std::nullopt;
    s.append(header_len - dict_len - 1, ' ');
    s += '\n';
    s[8] = (char)(unsigned char)(header_len & 0xFF);
    s[9] = (char)(unsigned char)(header_len >> 8);
    return s;
}

std::optional<std::vector<uint64_t>> parse_npy_shape(std::string_view h) {
    size_t at = h.find("shape");
    if (at == std::string_view::npos) return std::nullopt;
    at += 5;
    // The one character after the key (its closing quote); one that takes more than a byte, or
    // none at all, leaves the shape absent.
    if (at >= h.size() || (unsigned char)h[at] >= 0x80) return std::nullopt;
    std::string_view rest = h.substr(at + 1);
    size_t open = rest.find('('), close = rest.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    std::string_view inner = rest.substr(open + 1, close - open - 1);
    if (trim_white(inner).empty()) return std::nullopt;
    std::vector<uint64_t> dims;
    while (true) {
        size_t comma = inner.find(',');
        std::string_view piece = trim_white(inner.substr(0, comma));
        if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
        uint64_t v = 0;
        if (!piece.empty() && piece[0] != '+' && piece[0] != '-') {
            auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
            if (r.ec == std::errc() && r.ptr == piece.data() + piece.size()) dims.push_back(v);
        }
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    if (dims.empty()) return std::nullopt;
    return dims;
}

bool read_npy_header(ByteSource& src, std::optional<std::vector<uint64_t>>& shape, IoError& err) {
    unsigned char pre[6];
    if (!src.read_exact(pre, 6, err)) return false;
    if (std::memcmp(pre, kMagic, 6) != 0) {
        err = format_error("Not a valid .npy file");
        return false;
    }
    unsigned char vl[4];
    if (!src.read_exact(vl, 4, err)) return false;
    const size_t len = (size_t)vl[2] | ((size_t)vl[3] << 8);
    std::string header(len, '\0');
    if (!src.read_exact(header.data(), len, err)) return false;
    shape = parse_npy_shape(header);
    return true;
}

void to_little_endian(double* p, size_t n) {
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < n; ++i) p[i] = std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(p[i])));
    } else {
        (void)p;
        (void)n;
    }
}

bool read_npy_elements(ByteSource& src, double* out, size_t n, IoError& err) {
    size_t got = 0;
    IoError e;
    // A failed read stops the reading without error: the rest stays 0.0.
    (void)src.read(out, n * sizeof(double), got, e);  // got counts the bytes read before any failure
    const size_t whole = got / sizeof(double);
    if (got % sizeof(double)) std::memset(reinterpret_cast<char*>(out) + whole * sizeof(double), 0, got % sizeof(double));
    to_little_endian(out, whole);
    (void)err;
    return true;
}

}  // namespace brontel::io
