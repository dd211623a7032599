// The bitwise functions: float64 elements read as signed 64-bit integers through the saturating
// integer view (truncation, NaN as 0, the ends clamped), combined or mapped as integers, and the
// integer result rounded back to the nearest double (so never -0.0 or NaN). Bit packing and the
// binary text of an integer live here too.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/numerics/saturate.h"

namespace brontel::bitwise {

// The integer view and the way back, in a form the compiler vectorises: no branch, no
// conversion instruction between doubles and 64-bit integers (AVX2 has none), so the contiguous
// loops run on whole vectors. Each gives exactly what the scalar conversions give.
namespace lanes {

inline uint64_t mask_if(bool c) { return 0 - static_cast<uint64_t>(c); }

// saturating_to_int64(x) from the bits of x: the significand with its leading 1 at bit 63,
// shifted right by 1086 - exponent (64 and more: |x| < 1, so 0), negated for a negative x;
// |x| >= 2^63 (infinities included) gives the clamped end, NaN 0.
inline int64_t int_view(double x) {
    const uint64_t u = std::bit_cast<uint64_t>(x);
    const uint64_t a = u & 0x7FFFFFFFFFFFFFFFull;
    const uint64_t m = (u << 11) | 0x8000000000000000ull;
    const uint64_t c = 1086 - (a >> 52);
    const uint64_t mag = (m >> (c & 63)) & mask_if(static_cast<int64_t>(c) < 64);
    const uint64_t neg = mask_if(static_cast<int64_t>(u) < 0);
    const uint64_t r = (mag ^ neg) - neg;
    const uint64_t end = (0x7FFFFFFFFFFFFFFFull ^ neg) & ~mask_if(static_cast<int64_t>(a) > 0x7FF0000000000000ll);
    const uint64_t big = mask_if(static_cast<int64_t>(a) >= 0x43E0000000000000ll);  // |x| >= 2^63
    return static_cast<int64_t>((r & ~big) | (end & big));
}

// static_cast<double>(v): the high half as 2^84 + 2^63 + hi * 2^32 and the low half as
// 2^52 + lo, both exact; removing the offsets from the high half is exact too, so the final
// addition is the one rounding (to nearest even), that of the conversion. 0 gives +0.0.
inline double to_double(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    const double hi = std::bit_cast<double>((u >> 32) ^ 0x4530000080000000ull) - 0x1.00000801p84;
    const double lo = std::bit_cast<double>((u & 0xFFFFFFFFull) | 0x4330000000000000ull);
    return hi + lo;
}

// An integer below 2^51 in magnitude goes both ways in one addition: x + 1.5 * 2^52 is exact
// and its bits are those of 1.5 * 2^52 plus the integer. Whether x is such an integer is told by
// the same addition (it rounds any other x of that range to an integer). The bitwise operations
// keep their operands in that range.
inline constexpr double kMagic = 0x1.8p52;
inline bool small(double x) { return (std::fabs(x) < 0x1p51) & ((x + kMagic) - kMagic == x); }
// In unsigned arithmetic, so that any x gives a defined (if meaningless) value.
inline int64_t small_int_view(double x) {
    return static_cast<int64_t>(std::bit_cast<uint64_t>(x + kMagic) - std::bit_cast<uint64_t>(kMagic));
}
inline double small_to_double(int64_t v) {
    return std::bit_cast<double>(static_cast<uint64_t>(v) + std::bit_cast<uint64_t>(kMagic)) - kMagic;
}

// The count of both shifts is the low six bits of y's integer view: 64 shifts by 0, -1 by 63.
inline uint64_t shift_count(int64_t y) { return static_cast<uint64_t>(y) & 63; }
// The left shift in unsigned arithmetic: the bits moved past bit 63 are lost and the one arriving
// there becomes the sign (a signed left shift that overflows is undefined).
inline int64_t shl(int64_t x, int64_t y) { return static_cast<int64_t>(static_cast<uint64_t>(x) << shift_count(y)); }
// Arithmetic: the sign fills the vacated bits, so negative values round toward -inf. Written as a
// logical shift between two flips by the sign, which AVX2 has for 64-bit lanes.
inline int64_t shr(int64_t x, int64_t y) {
    const uint64_t s = mask_if(x < 0);
    return static_cast<int64_t>(((static_cast<uint64_t>(x) ^ s) >> shift_count(y)) ^ s);
}

}  // namespace lanes

// The two-operand rules, x from the first operand. `apply` holds for every pair; `apply_small`
// gives the same for a pair of small integers, and the contiguous loops use it on blocks whose
// elements all are small.
struct SmallOperands {
    static bool small_first(double x) { return lanes::small(x); }
    static bool small_second(double x) { return lanes::small(x); }
};
struct BitAnd : SmallOperands {
    static double apply(double x, double y) { return lanes::to_double(lanes::int_view(x) & lanes::int_view(y)); }
    static double apply_small(double x, double y) {
        return lanes::small_to_double(lanes::small_int_view(x) & lanes::small_int_view(y));
    }
};
struct BitOr : SmallOperands {
    static double apply(double x, double y) { return lanes::to_double(lanes::int_view(x) | lanes::int_view(y)); }
    static double apply_small(double x, double y) {
        return lanes::small_to_double(lanes::small_int_view(x) | lanes::small_int_view(y));
    }
};
struct BitXor : SmallOperands {
    static double apply(double x, double y) { return lanes::to_double(lanes::int_view(x) ^ lanes::int_view(y)); }
    static double apply_small(double x, double y) {
        return lanes::small_to_double(lanes::small_int_view(x) ^ lanes::small_int_view(y));
    }
};
struct ShiftLeft : SmallOperands {
    static double apply(double x, double y) { return lanes::to_double(lanes::shl(lanes::int_view(x), lanes::int_view(y))); }
    static double apply_small(double x, double y) {
        return lanes::to_double(lanes::shl(lanes::small_int_view(x), lanes::small_int_view(y)));
    }
};
struct ShiftRight : SmallOperands {
    static double apply(double x, double y) { return lanes::to_double(lanes::shr(lanes::int_view(x), lanes::int_view(y))); }
    static double apply_small(double x, double y) {
        return lanes::small_to_double(lanes::shr(lanes::small_int_view(x), lanes::small_int_view(y)));
    }
};

Result<NdArray> bitwise_and(const NdArray& x1, const NdArray& x2);
Result<NdArray> bitwise_or(const NdArray& x1, const NdArray& x2);
Result<NdArray> bitwise_xor(const NdArray& x1, const NdArray& x2);
Result<NdArray> left_shift(const NdArray& x1, const NdArray& x2);
Result<NdArray> right_shift(const NdArray& x1, const NdArray& x2);

// One-operand maps on the calling thread (integer_maps.cpp): the logical complement, the one's
// complement of the integer view and the population count of the view of |x|.
Result<NdArray> invert(const NdArray& x);
Result<NdArray> bitwise_not(const NdArray& x);
Result<NdArray> bitwise_count(const NdArray& x);

// Bit packing and binary text (packing.cpp). The elements are read in logical row-major order;
// exactly "big" is most-significant-bit first, any other text least-significant-bit first.
Result<NdArray> packbits(const NdArray& a, std::string_view bitorder);
Result<NdArray> unpackbits(const NdArray& a, std::optional<uint64_t> count, std::string_view bitorder);
Result<std::string> binary_repr(int64_t num, std::optional<uint64_t> width);

}  // namespace brontel::bitwise
