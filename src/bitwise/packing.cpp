// packbits, unpackbits and binary_repr, on the calling thread. The two bit functions read the
// argument in logical row-major order straight from its storage (a walk that merges the axes it
// can, so a row-major argument is one run) and write their 1-D results directly.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "bitwise/bitwise.h"
#include "core/walk/mask.h"
#include "core/numerics/vector_level.h"
#include "core/walk/walk.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel::bitwise {
namespace {

// Bytes are gathered least-significant-bit first (element j of a group in bit j); the stored
// value of a gathered byte is the byte itself, or the byte with its bits reversed when the most
// significant bit comes first.
constexpr unsigned reversed(unsigned b) {
    unsigned r = 0;
    for (unsigned j = 0; j < 8; ++j) r |= ((b >> j) & 1u) << (7 - j);
    return r;
}

constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(reversed(b));
    return t;
}();

using ByteValues = std::array<double, 256>;
constexpr ByteValues kLsbFirst = [] {
    ByteValues t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = b;
    return t;
}();
constexpr ByteValues kMsbFirst = [] {
    ByteValues t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = kReversed[b];
    return t;
}();

// The eight bits of each byte value as doubles, bit 7 first.
constexpr std::array<std::array<double, 8>, 256> kBitsMsbFirst = [] {
    std::array<std::array<double, 8>, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned j = 0; j < 8; ++j) t[b][j] = (b >> (7 - j)) & 1u ? 1.0 : 0.0;
    return t;
}();

// Elements of `a` in logical row-major order, run by run: line(p, stride, n).
template <class F>
void for_each_run(const Array& a, int64_t begin, int64_t end, F&& line) {
    const int64_t* strides = a.strides().data();
    Walk<1> w(a.shape(), {strides}, {const_cast<double*>(a.base())}, false);
    w.run(begin, end, [&](const Walk<1>::Ptrs& p, const Walk<1>::Steps& s, int64_t n) { line(p[0], s[0], n); });
}

// Whole bytes from contiguous elements: out[g] is the truth of p[8g] .. p[8g+7], the first in
// bit 0, stored through `order`. NaN is true, -0.0 false. No call per element: eight compares
// give one byte.
#if defined(BR_HAVE_X86_KERNELS)
BR_TARGET_AVX2 void pack_groups_avx2(const double* p, int64_t groups, double* out,
                                     const double* order) {
    const __m256d z = _mm256_setzero_pd();
    for (int64_t g = 0; g < groups; ++g, p += 8) {
        const unsigned lo = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(p), z, _CMP_NEQ_UQ)));
        const unsigned hi = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(p + 4), z, _CMP_NEQ_UQ)));
        out[g] = order[lo | hi << 4];
    }
}

// Every x86-64 processor has these instructions.
void pack_groups_baseline(const double* p, int64_t groups, double* out, const double* order) {
    const __m128d z = _mm_setzero_pd();
    for (int64_t g = 0; g < groups; ++g, p += 8) {
        unsigned b = 0;
        for (int k = 0; k < 4; ++k)
            b |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(p + 2 * k), z))) << (2 * k);
        out[g] = order[b];
    }
}
#else
void pack_groups_baseline(const double* p, int64_t groups, double* out, const double* order) {
    for (int64_t g = 0; g < groups; ++g, p += 8) {
        unsigned b = 0;
        for (unsigned k = 0; k < 8; ++k) b |= static_cast<unsigned>(element_true(p[k])) << k;
        out[g] = order[b];
    }
}
#endif

using PackGroups = void (*)(const double* p, int64_t groups, double* out, const double* order);
constexpr PerLevel<PackGroups> kPackGroups = BR_PER_LEVEL(pack_groups_baseline, pack_groups_avx2, pack_groups_avx2);

// Gathers truth bits across the runs of a walk, element j of each group of eight in bit j, and
// stores each full byte through `order`.
struct Packer {
    double* out;
    const double* order;
    PackGroups pack_groups = kPackGroups.pick();  // chosen once, for every run of the walk
    unsigned acc = 0;
    unsigned fill = 0;

    void put(unsigned b) { *out++ = order[b]; }

    void feed(const double* p, int64_t s, int64_t n) {
        for (; fill != 0 && n > 0; --n, p += s) {
            acc |= static_cast<unsigned>(element_true(*p)) << fill;
            if (++fill == 8) {
                put(acc);
                acc = fill = 0;
            }
        }
        if (s == 1) {
            const int64_t groups = n / 8;
            pack_groups(p, groups, out, order);
            out += groups;
            p += 8 * groups;
            n -= 8 * groups;
        } else {
            for (; n >= 8; n -= 8, p += 8 * s) {
                unsigned b = 0;
                for (unsigned k = 0; k < 8; ++k) b |= static_cast<unsigned>(element_true(p[k * s])) << k;
                put(b);
            }
        }
        for (; n > 0; --n, p += s) acc |= static_cast<unsigned>(element_true(*p)) << fill++;
    }

    // The positions of a last partial byte that no element fills stay 0.
    void finish() {
        if (fill != 0) put(acc);
    }
};

void pack(const Array& a, double* out, const double* order) {
    Packer pk{out, order};
    for_each_run(a, 0, a.size(), [&](const double* p, int64_t s, int64_t n) { pk.feed(p, s, n); });
    pk.finish();
}

// The byte of an element: NaN and everything below 1 give 0, 255 and above give 255, the rest is
// truncated.
inline unsigned to_byte(double v) {
    if (!(v >= 1.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<unsigned>(v);
}

inline const double* bits_of(double v, bool msb_first) {
    const unsigned b = to_byte(v);
    return kBitsMsbFirst[msb_first ? b : kReversed[b]].data();
}

// Results of this many bytes or more are written past the caches: each element's eight bits
// fill one 64-byte line of the (64-byte aligned) result, so no line is read before it is written.
constexpr int64_t kStreamBytes = int64_t{8} << 20;

inline void stream_line(double* o, const double* bits) {
#if defined(BR_HAVE_X86_KERNELS)
    for (int k = 0; k < 8; k += 2) _mm_stream_pd(o + k, _mm_loadu_pd(bits + k));
#else
    std::memcpy(o, bits, 8 * sizeof(double));
#endif
}

inline void stream_done() {
#if defined(BR_HAVE_X86_KERNELS)
    _mm_sfence();
#endif
}

}  // namespace

Result<NdArray> packbits(const NdArray& a, std::string_view bitorder) {
    const Array& x = a.data;
    const int64_t n = x.size();
    BR_ASSIGN(Array out, Array::empty(Shape{n / 8 + (n % 8 != 0)}));
    pack(x, out.base(), bitorder == "big" ? kMsbFirst.data() : kLsbFirst.data());
    return NdArray(std::move(out));
}

Result<NdArray> unpackbits(const NdArray& a, std::optional<uint64_t> count, std::string_view bitorder) {
    const Array& x = a.data;
    const bool msb_first = bitorder == "big";
    // 8m bits (saturated), or fewer when count asks for fewer; checked before any is written.
    const uint64_t m = static_cast<uint64_t>(x.size());
    uint64_t bits = m > UINT64_MAX / 8 ? UINT64_MAX : 8 * m;
    if (count && *count < bits) bits = *count;
    if (bits > static_cast<uint64_t>(INT64_MAX)) return vector_allocation_error(bits);
    BR_ASSIGN(Array out, Array::empty(Shape{static_cast<int64_t>(bits)}));
    const int64_t whole = static_cast<int64_t>(bits / 8), rest = static_cast<int64_t>(bits % 8);
    double* o = out.base();
    if (whole >= kStreamBytes / 64) {
        for_each_run(x, 0, whole, [&](const double* p, int64_t s, int64_t n) {
            for (int64_t i = 0; i < n; ++i, o += 8) stream_line(o, bits_of(p[i * s], msb_first));
        });
        stream_done();
    } else {
        for_each_run(x, 0, whole, [&](const double* p, int64_t s, int64_t n) {
            for (int64_t i = 0; i < n; ++i, o += 8) std::memcpy(o, bits_of(p[i * s], msb_first), 8 * sizeof(double));
        });
    }
    if (rest != 0)
        for_each_run(x, whole, whole + 1, [&](const double* p, int64_t, int64_t) {
            std::memcpy(o, bits_of(*p, msb_first), static_cast<size_t>(rest) * sizeof(double));
        });
    return NdArray(std::move(out));
}

Result<std::string> binary_repr(int64_t num, std::optional<uint64_t> width) {
    if (width && *width > 65535) return value_error("binary_repr: width must be at most 65535");
    const uint64_t mag = num < 0 ? 0 - static_cast<uint64_t>(num) : static_cast<uint64_t>(num);
    // Without a width there is no field for a two's complement: a negative number keeps its sign.
    if (num < 0 && !width) {
        const unsigned digits = static_cast<unsigned>(std::bit_width(mag));
        std::string text(digits + 1, '-');
        for (unsigned i = 0; i < digits; ++i) text[i + 1] = static_cast<char>('0' + ((mag >> (digits - 1 - i)) & 1u));
        return text;
    }
    // A width too narrow would drop digits (or a negative number's sign digit): refused, as NumPy
    // does. A negative num needs the digits of -num - 1 and one more: -2^(w-1) <= num.
    if (width) {
        const unsigned need = static_cast<unsigned>(num < 0 ? std::bit_width(static_cast<uint64_t>(~num)) + 1
                                                            : std::bit_width(mag));
        if (*width < need)
            return value_error("binary_repr: insufficient bit width=" + std::to_string(*width) +
                               " provided for binwidth=" + std::to_string(need));
    }
    const unsigned w = width ? static_cast<unsigned>(*width) : num == 0 ? 1u : static_cast<unsigned>(std::bit_width(mag));
    // v = num + 2^w. From 64 digits on, a negative num is w - 64 ones before its 64-digit two's
    // complement, formed in unsigned arithmetic (no shift reaches 64).
    uint64_t v = mag;
    unsigned ones = 0;
    if (num < 0) {
        if (w >= 64) {
            v = static_cast<uint64_t>(num);
            ones = w - 64;
        } else {
            v = (uint64_t{1} << w) - mag;
        }
    }
    const unsigned digits = v == 0 ? 1u : static_cast<unsigned>(std::bit_width(v));
    const unsigned zeros = w > ones + digits ? w - ones - digits : 0;
    std::string text(ones + zeros + digits, '0');
    std::memset(text.data(), '1', ones);
    char* d = text.data() + ones + zeros;
    for (unsigned i = 0; i < digits; ++i) d[i] = static_cast<char>('0' + ((v >> (digits - 1 - i)) & 1u));
    return text;
}

}  // namespace brontel::bitwise
