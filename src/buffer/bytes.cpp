// bytes_to_floats and from_buffer_typed.
#include <algorithm>
#include <bit>
#include <cstring>

#include "buffer/buffer.h"
#include "buffer/typestr.h"

namespace brontel {

namespace {

// Reads a T from bytes that may be unaligned, through memcpy. When the buffer's byte order differs
// from the native one, it swaps through the unsigned integer of the same width, so the bit pattern
// of a float survives. One-byte types need no swap and skip every branch.
template <class T>
T load(const char* p, bool big) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if (big != (std::endian::native == std::endian::big)) {
        if constexpr (sizeof(T) == 2) v = std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(v)));
        else if constexpr (sizeof(T) == 4) v = std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(v)));
        else if constexpr (sizeof(T) == 8) v = std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(v)));
    }
    return v;
}

template <class T>
void decode_as(const char* __restrict src, double* __restrict out, size_t n, bool big) {
    // When the byte orders match, blocks of 2048 bytes (512 floats or 256 int64) are copied to
    // aligned scratch, so the conversion loop reads aligned memory. Otherwise each element is
    // loaded and swapped on its own.
    if (big == (std::endian::native == std::endian::big)) {
        // Blocks copied into aligned storage first, so the conversion loop vectorises.
        constexpr size_t kBlock = 2048 / sizeof(T);
        alignas(64) T tmp[kBlock];
        for (size_t i = 0; i < n; i += kBlock) {
            const size_t m = std::min(kBlock, n - i);
            std::memcpy(tmp, src + i * sizeof(T), m * sizeof(T));
            double* __restrict o = out + i;
            for (size_t k = 0; k < m; ++k) o[k] = (double)tmp[k];
        }
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = (double)load<T>(src + i * sizeof(T), big);
    }
}

// For kind 'b', each element is one byte, and any non-zero byte gives 1.0. For 'f', size 4 is
// float and any other size double. For 'i', the size picks a signed width, and any other kind
// picks an unsigned one. Sizes other than 1, 2 or 4 fall to eight bytes.
void decode(const buffer::TypeStr& t, const char* src, double* out, size_t n) {
    const bool big = t.big_endian;
    switch (t.kind) {
        case 'b':
            for (size_t i = 0; i < n; ++i) out[i] = src[i] != 0 ? 1.0 : 0.0;
            return;
        case 'f':
            if (t.size == 4) decode_as<float>(src, out, n, big);
            else decode_as<double>(src, out, n, big);
            return;
        case 'i':
            switch (t.size) {
                case 1: decode_as<int8_t>(src, out, n, big); return;
                case 2: decode_as<int16_t>(src, out, n, big); return;
                case 4: decode_as<int32_t>(src, out, n, big); return;
                default: decode_as<int64_t>(src, out, n, big); return;
            }
        default:
            switch (t.size) {
                case 1: decode_as<uint8_t>(src, out, n, big); return;
                case 2: decode_as<uint16_t>(src, out, n, big); return;
                case 4: decode_as<uint32_t>(src, out, n, big); return;
                default: decode_as<uint64_t>(src, out, n, big); return;
            }
    }
}

}  // namespace

Result<NdArray> bytes_to_floats(BytesView bytes, std::optional<int64_t> count) {
    // Trailing bytes that do not make a whole double are dropped, and a negative count is ignored.
    // For example, 20 bytes with count 5 give 2 elements.
    uint64_t n = bytes.size / 8;
    if (count && *count >= 0) n = std::min(n, (uint64_t)*count);
    const int64_t dims[1] = {(int64_t)n};
    BR_ASSIGN(Array a, Array::empty(dims));
    if (n) std::memcpy(a.base(), bytes.data, n * 8);
    buffer::TypeStr t{false, 'f', 8};
    // The raw copy already holds native doubles. On a big-endian host, decode rereads the source
    // bytes as little-endian and overwrites it.
    if constexpr (std::endian::native == std::endian::big) decode(t, bytes.data, a.base(), n);
    return NdArray(std::move(a));
}

Result<NdArray> from_buffer_typed(BytesView bytes, std::string_view typestr, SizeList shape) {
    auto t = buffer::parse_typestr(typestr);
    if (!t || t->size == 0) return value_error("invalid array interface typestr");
    uint64_t count = 1;
    for (uint64_t d : shape) count *= d;  // wraps, as the byte check below is made on this count
    uint64_t nbytes;
    // Rejects a count that overflows when multiplied by the element size, or that needs more bytes
    // than the buffer has. Shape (2, 3) with a 4-byte type needs at least 24 bytes.
    if (__builtin_mul_overflow(count, t->size, &nbytes) || nbytes > bytes.size)
        return value_error("buffer smaller than shape requires");
    // Checked only for a non-empty result, so an empty shape is accepted with any typestr that
    // parses.
    if (count > 0 && !buffer::typestr_supported(*t)) return value_error("unsupported array interface typestr");
    Shape dims;
    for (uint64_t d : shape) {
        if (d > (uint64_t)INT64_MAX) return shape_error(ShapeErrorKind::Overflow);
        dims.push_back((int64_t)d);
    }
    auto n = checked_size(dims);
    // A product that wrapped above is refused here unless checked_size gives that same count.
    if (!n || (uint64_t)*n != count) return shape_error(ShapeErrorKind::Overflow);
    BR_ASSIGN(Array a, Array::empty(dims));
    if (count) decode(*t, bytes.data, a.base(), (size_t)count);
    return NdArray(std::move(a));
}

}  // namespace brontel
