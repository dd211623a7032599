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

// The sign bit is cleared on the float first, so -2^63 and -inf count 63 bits and no integer
// negation can overflow.
struct BitwiseCount {
    double apply(double v) const {
        return static_cast<double>(std::popcount(static_cast<uint64_t>(saturating_to_int64(std::fabs(v)))));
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
