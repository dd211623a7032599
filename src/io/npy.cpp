/*
 * Writes NPY headers and reads them back together with the element data that follows.
 * format_npy_header builds a version 1.0 header for little-endian binary64 or complex data, padded
 * to a multiple of 64 bytes. read_npy_header checks the magic and version, reads the 2- or 4-byte
 * length and the header text, passes the text to parse_npy_header and records where the data
 * starts. read_npy_elements reads the raw element bytes into the caller's buffer.
 * decode_npy_elements then widens them to doubles in place, backward and in 16 MiB pieces, and
 * checks for signals between the pieces.
 */
#include "io/npy.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>


namespace brontel::io {

namespace {
constexpr unsigned char kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
}

std::optional<std::string> format_npy_header(std::span<const int64_t> shape, bool complex) {
    std::string s;
    s.reserve(128);
    // The two length bytes go in as placeholders and are filled in at the end, once the padding is
    // known.
    s.append("\x93NUMPY\x01\x00\x00\x00", kNpyPrefix);
    s += complex ? "{'descr': '<c16', " : "{'descr': '<f8', ";
    s += "'fortran_order': False, 'shape': (";
    char num[24];
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k) s += ", ";
        auto r = std::to_chars(num, num + sizeof num, shape[k]);
        s.append(num, r.ptr);
        // A shape of one length needs a trailing comma to be a tuple: "(5,)".
        if (shape.size() == 1) s += ',';
    }
    s += "), }";
    const size_t dict_len = s.size() - kNpyPrefix;
    // Rounds the 10-byte prefix, the dict and its newline up to a multiple of 64. For a 60-byte
    // dict: (71 + 63) / 64 * 64 = 128, header_len 118, 57 spaces of padding and '\n'.
    const size_t header_len = (dict_len + 11 + 63) / 64 * 64 - 10;
    if (header_len > kNpyMaxHeaderLen) return std::nullopt;
    s.append(header_len - dict_len - 1, ' ');
    s += '\n';
    // Little-endian two-byte length, as version 1.0 uses.
    s[8] = (char)(unsigned char)(header_len & 0xFF);
    s[9] = (char)(unsigned char)(header_len >> 8);
    return s;
}

bool npy_element_count(const std::optional<std::vector<uint64_t>>& dims, uint64_t& count, uint64_t item_bytes) {
    // The product starts at item_bytes, so it is the total byte count that must fit in INT64_MAX.
    // Zero lengths are left out of the product, so (0, 2**62) with 8-byte items still fails.
    // Absent dims give a count of 1.
    uint64_t product = item_bytes;
    bool zero = false;
    if (dims)
        for (uint64_t d : *dims) {
            if (d == 0) zero = true;
            else if (__builtin_mul_overflow(product, d, &product) || product > (uint64_t)INT64_MAX) return false;
        }
    count = zero ? 0 : product / item_bytes;
    return true;
}

size_t npy_length_field(unsigned char major, unsigned char minor) {
    if (minor != 0) return 0;
    // 0 means no supported version, which read_npy_header reports as such.
    return major == 1 ? 2 : major == 2 || major == 3 ? 4 : 0;
}

IoError npy_version_error(unsigned char major, unsigned char minor) {
    return format_error("Unsupported .npy format version " + std::to_string(major) + "." + std::to_string(minor) +
                        " (versions 1.0, 2.0 and 3.0 are read)");
}

IoError npy_short_data_error(uint64_t count, uint64_t read, std::string_view member) {
    // With no member name, the message leaves out the member phrase.
    std::string where = member.empty() ? std::string() : " of member '" + std::string(member) + "'";
    return format_error("Failed to read all data" + where + ": expected " + std::to_string(count) +
                        " elements, could only read " + std::to_string(read));
}

bool read_upto(ByteSource& src, uint64_t n, std::string& out, IoError& err) {
    constexpr size_t kBlock = size_t{1} << 16;
    out.clear();
    while (out.size() < n) {
        // The string grows by at most 64 KiB per read, so a huge declared length backed by a short
        // stream allocates only what arrives. A short read ends the loop, and the caller compares
        // the size.
        const size_t at = out.size(), k = (size_t)std::min<uint64_t>(kBlock, n - at);
        out.resize(at + k);
        size_t got = 0;
        if (!src.read(out.data() + at, k, got, err)) return false;
        out.resize(at + got);
        if (got < k) break;
        if (out.size() < n && interrupted(src.signals(), err)) return false;
    }
    return true;
}

bool read_npy_header(ByteSource& src, NpyHeader& out, IoError& err) {
    unsigned char pre[kNpyMagicAndVersion];
    if (!src.read_exact(pre, 6, err)) return false;
    // The magic is checked before the version bytes are read, so a file of another kind gets "Not
    // a valid .npy file".
    if (std::memcmp(pre, kMagic, 6) != 0) {
        err = format_error("Not a valid .npy file");
        return false;
    }
    if (!src.read_exact(pre + 6, 2, err)) return false;
    const size_t field = npy_length_field(pre[6], pre[7]);
    if (field == 0) {
        err = npy_version_error(pre[6], pre[7]);
        return false;
    }
    // Zeroed so that a 2-byte field reads with its upper bytes zero.
    unsigned char lb[4] = {0, 0, 0, 0};
    if (!src.read_exact(lb, field, err)) return false;
    const uint64_t len = (uint64_t)lb[0] | ((uint64_t)lb[1] << 8) | ((uint64_t)lb[2] << 16) | ((uint64_t)lb[3] << 24);
    std::string header;
    if (!read_upto(src, len, header, err)) return false;
    if (header.size() != len) {
        err = eof_error();
        return false;
    }
    if (!parse_npy_header(header, pre[6] < 3, out, err)) return false;
    out.data_offset = kNpyMagicAndVersion + field + len;
    return true;
}

void to_little_endian(double* p, size_t n) {
    // Does nothing on a little-endian machine.
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < n; ++i) p[i] = std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(p[i])));
    } else {
        (void)p;
        (void)n;
    }
}

namespace {

template <class U>
U swapped(U v) {
    // Types of other sizes, such as one-byte ones, come back unchanged.
    if constexpr (sizeof(U) == 2) return __builtin_bswap16(v);
    else if constexpr (sizeof(U) == 4) return __builtin_bswap32(v);
    else if constexpr (sizeof(U) == 8) return __builtin_bswap64(v);
    else return v;
}

// Backward, so that element i is read before the double at p[i] overwrites its bytes (an element
// takes at most 8 bytes, so its bytes start at or before p[i]).
template <class T, class U>
void widen_in_place(double* p, size_t lo, size_t n, bool swap) {
    static_assert(sizeof(T) == sizeof(U));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = n; i-- > lo;) {
        U bits;
        std::memcpy(&bits, bytes + i * sizeof(U), sizeof(U));
        if (swap) bits = swapped(bits);
        // The bits are read as T, then converted, so 64-bit integers above 2**53 are rounded to
        // the nearest double.
        p[i] = (double)std::bit_cast<T>(bits);
    }
}

// Elements lo ... n - 1 of a stream of n (read whole into p): their doubles take the place of
// their bytes, last first, so that elements below lo are untouched.
void decode_range(double* p, size_t lo, size_t n, const buffer::TypeStr& t) {
    // Bytes are swapped when the stream's byte order differs from the machine's.
    const bool swap = t.big_endian != (std::endian::native == std::endian::big);
    switch (t.kind) {
        case 'b': {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
            // Any nonzero byte reads as 1.0.
            for (size_t i = n; i-- > lo;) p[i] = bytes[i] != 0 ? 1.0 : 0.0;
            return;
        }
        case 'f':
            if (t.size == 4) widen_in_place<float, uint32_t>(p, lo, n, swap);
            else if (swap) widen_in_place<double, uint64_t>(p, lo, n, swap);
            return;
        case 'i':
            switch (t.size) {
                case 1: widen_in_place<int8_t, uint8_t>(p, lo, n, swap); return;
                case 2: widen_in_place<int16_t, uint16_t>(p, lo, n, swap); return;
                case 4: widen_in_place<int32_t, uint32_t>(p, lo, n, swap); return;
                default: widen_in_place<int64_t, uint64_t>(p, lo, n, swap); return;
            }
        // Every kind other than b, f and i is read as unsigned.
        default:
            switch (t.size) {
                case 1: widen_in_place<uint8_t, uint8_t>(p, lo, n, swap); return;
                case 2: widen_in_place<uint16_t, uint16_t>(p, lo, n, swap); return;
                case 4: widen_in_place<uint32_t, uint32_t>(p, lo, n, swap); return;
                default: widen_in_place<uint64_t, uint64_t>(p, lo, n, swap); return;
            }
    }
}

// Pieces of the reads and the conversions of long streams, between which a signal is asked.
constexpr size_t kPieceBytes = size_t{16} << 20;

}  // namespace

bool decode_npy_elements(double* p, size_t n, const buffer::TypeStr& t, SignalCheck signals, IoError& err) {
    // Complex data is decoded as its 2n parts, each with the type npy_complex_part gives.
    if (t.kind == 'c') return decode_npy_elements(p, 2 * n, npy_complex_part(t), signals, err);
    if (t.kind == 'f' && t.size == 8 && t.big_endian == (std::endian::native == std::endian::big)) return true;
    constexpr size_t kPiece = kPieceBytes / sizeof(double);
    // Pieces run from the top down, each decoded backward. The doubles of [lo, hi) fill bytes 8*lo
    // up, at or above where the elements below lo end. kPiece is 2**21, so for n = 5000000 the
    // pieces are [2902848, 5000000), [805696, 2902848) and [0, 805696).
    for (size_t hi = n; hi > 0;) {
        const size_t lo = hi > kPiece ? hi - kPiece : 0;
        decode_range(p, lo, hi, t);
        hi = lo;
        // The signal check runs only between pieces, not after the last.
        if (hi > 0 && interrupted(signals, err)) return false;
    }
    return true;
}

bool read_npy_elements(ByteSource& src, double* out, size_t n, const buffer::TypeStr& t, IoError& err) {
    // `out` holds the raw bytes first, so it must have room for the decoded doubles, which take at
    // least as many bytes.
    const size_t total = n * t.size;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    size_t got = 0;
    while (got < total) {
        const size_t k = std::min(kPieceBytes, total - got);
        size_t r = 0;
        if (!src.read(bytes + got, k, r, err)) return false;
        got += r;
        if (r < k) break;
        if (got < total && interrupted(src.signals(), err)) return false;
    }
    if (got < total) {
        // Only whole elements are counted as read: with 4-byte items, 10 bytes report 2.
        err = npy_short_data_error(n, got / t.size);
        return false;
    }
    return decode_npy_elements(out, n, t, src.signals(), err);
}

}  // namespace brontel::io
