// signbit, spacing, sinc, heaviside and frexp: rules on the bit pattern and piecewise rules, on
// the calling thread.
#include <bit>
#include <cmath>
#include <cstdint>

#include "mathematics/mathematics.h"
#include "mathematics/unary.h"
#include "mathematics/unary_rules.h"

namespace brontel::math {
namespace {

constexpr uint64_t kExponentField = uint64_t(0x7FF) << 52;

struct SignBit {
    double apply(double v) const { return (std::bit_cast<uint64_t>(v) & kSignBit) ? 1.0 : 0.0; }
};

// The next double toward +inf, on the bit pattern: a negative v moves toward zero, so the
// spacing of a negative number is positive (and -inf moves to the most negative finite value).
double next_up(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    if (std::isnan(v) || bits == kExponentField) return v;  // NaN, +inf
    if ((bits & ~kSignBit) == 0) return std::bit_cast<double>(uint64_t(1));
    return std::bit_cast<double>((bits & kSignBit) ? bits - 1 : bits + 1);
}

struct Spacing {
    double apply(double v) const { return next_up(v) - v; }
};

struct Sinc {
    double apply(double v) const {
        if (v == 0.0) return 1.0;
        const double a = v * 3.141592653589793;
        return std::sin(a) / a;
    }
};

// NaN fails both comparisons and takes h0, like both zeros.
struct Heaviside {
    double h0;
    double apply(double v) const { return v > 0.0 ? 1.0 : (v < 0.0 ? 0.0 : h0); }
};

struct Parts {
    double mantissa;
    int64_t exponent;
};

// v = mantissa·2^exponent with 0.5 <= |mantissa| < 1; zeros, infinities and NaN give (v, 0).
Parts frexp_scalar(double v) {
    if (v == 0.0 || !std::isfinite(v)) return {v, 0};
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const int64_t field = int64_t((bits & kExponentField) >> 52);
    if (field == 0) {  // subnormal: scaled by 2^64 into the normal range
        Parts p = frexp_scalar(v * 18446744073709551616.0);
        return {p.mantissa, p.exponent - 64};
    }
    return {std::bit_cast<double>((bits & ~kExponentField) | (uint64_t(1022) << 52)), field - 1022};
}

template <class R>
Result<NdArray> serial(const Array& a, const R& r = R{}) {
    BR_ASSIGN(Array out, serial_map(a, r));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> signbit(const NdArray& x) { return serial<SignBit>(x.data); }
Result<NdArray> spacing(const NdArray& x) { return serial<Spacing>(x.data); }
Result<NdArray> sinc(const NdArray& x) { return serial<Sinc>(x.data); }
Result<NdArray> heaviside(const NdArray& x, double h0) { return serial(x.data, Heaviside{h0}); }

// Both results row-major, filled in the input's logical order.
Result<std::pair<NdArray, NdArray>> frexp(const NdArray& x) {
    const Array& a = x.data;
    BR_ASSIGN(Array mantissas, Array::empty(a.shape()));
    BR_ASSIGN(Array exponents, Array::empty(a.shape()));
    Walk<3> w(a.shape(), {a.strides().data(), mantissas.strides().data(), exponents.strides().data()},
              {const_cast<double*>(a.base()), mantissas.base(), exponents.base()}, false);
    w.run(0, w.total(), [](const Walk<3>::Ptrs& p, const Walk<3>::Steps& s, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            Parts q = frexp_scalar(p[0][i * s[0]]);
            p[1][i * s[1]] = q.mantissa;
            p[2][i * s[2]] = double(q.exponent);
        }
    });
    return std::pair<NdArray, NdArray>(NdArray(std::move(mantissas)), NdArray(std::move(exponents)));
}

}  // namespace brontel::math
