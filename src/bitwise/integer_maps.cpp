// invert, bitwise_not and bitwise_count: the serial road of the unary map engine (calling thread,
// no threshold), so a result over one block of memory keeps the argument's strides and any other
// argument gives a row-major result.
#include <bit>
#include <cmath>
#include <cstdint>

#include "bitwise/bitwise.h"
#include "mathematics/unary.h"

namespace brontel::bitwise {
namespace {

// 1.0 for either zero, 0.0 for everything else (NaN included).
struct Invert {
    double apply(double v) const { return v == 0.0 ? 1.0 : 0.0; }
};

struct BitwiseNot {
    double apply(double v) const { return static_cast<double>(~saturating_to_int64(v)); }
};

// The sign bit is cleared on the float first, so no integer negation can overflow. The magnitude
// 2^63 (of -2^63, an int64) is one bit; beyond it the integer view saturates to 63 bits.
struct BitwiseCount {
    double apply(double v) const {
        const double a = std::fabs(v);
        if (a == 0x1p63) return 1.0;
        return static_cast<double>(std::popcount(static_cast<uint64_t>(saturating_to_int64(a))));
    }
};

template <class R>
Result<NdArray> serial(const Array& a) {
    BR_ASSIGN(Array out, math::serial_map(a, R{}));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> invert(const NdArray& x) { return serial<Invert>(x.data); }
Result<NdArray> bitwise_not(const NdArray& x) { return serial<BitwiseNot>(x.data); }
Result<NdArray> bitwise_count(const NdArray& x) { return serial<BitwiseCount>(x.data); }

}  // namespace brontel::bitwise
