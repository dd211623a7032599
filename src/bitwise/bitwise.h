// The bitwise functions: float64 elements read as signed 64-bit integers through the saturating
// integer view (truncation, NaN as 0, the ends clamped), combined or mapped as integers, and the
// integer result rounded back to the nearest double (so never -0.0 or NaN). Bit packing and the
// binary text of an integer live here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/array.h"
#include "core/error.h"
#include "core/saturate.h"

namespace brontel::bitwise {

// The two-operand rules, x from the first operand.
struct BitAnd {
    static double apply(double x, double y) {
        return static_cast<double>(saturating_to_int64(x) & saturating_to_int64(y));
    }
};
struct BitOr {
    static double apply(double x, double y) {
        return static_cast<double>(saturating_to_int64(x) | saturating_to_int64(y));
    }
};
struct BitXor {
    static double apply(double x, double y) {
        return static_cast<double>(saturating_to_int64(x) ^ saturating_to_int64(y));
    }
};

// The count of both shifts is the low six bits of y's integer view: 64 shifts by 0, -1 by 63.
inline unsigned shift_count(double y) { return static_cast<unsigned>(static_cast<uint64_t>(saturating_to_int64(y)) & 63); }

// In unsigned arithmetic: the bits moved past bit 63 are lost and the one arriving there becomes
// the sign (a signed left shift that overflows is undefined).
struct ShiftLeft {
    static double apply(double x, double y) {
        const uint64_t a = static_cast<uint64_t>(saturating_to_int64(x));
        return static_cast<double>(static_cast<int64_t>(a << shift_count(y)));
    }
};
// Arithmetic: the sign fills the vacated bits, so negative values round toward -inf.
struct ShiftRight {
    static double apply(double x, double y) { return static_cast<double>(saturating_to_int64(x) >> shift_count(y)); }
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
