// The one-argument mathematical functions: maps with real and complex rules, absolute value and
// negation, rounding, inspection of the bit pattern, step functions and clipping.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "core/binding.h"

namespace brontel {
namespace math {

// The `ndigits` of round: None, or a 32-bit integer.
struct NDigits {
    std::optional<int32_t> n;
};

// On the unary map engine, the lock released; complex input takes the complex formulas.
Result<NdArray> sin(const NdArray& x);
Result<NdArray> cos(const NdArray& x);
Result<NdArray> tan(const NdArray& x);
Result<NdArray> sinh(const NdArray& x);
Result<NdArray> cosh(const NdArray& x);
Result<NdArray> tanh(const NdArray& x);
Result<NdArray> exp(const NdArray& x);
Result<NdArray> log(const NdArray& x);
Result<NdArray> log10(const NdArray& x);
Result<NdArray> sqrt(const NdArray& x);

// On the engine, real parts only.
Result<NdArray> log2(const NdArray& x);
Result<NdArray> asin(const NdArray& x);
Result<NdArray> acos(const NdArray& x);
Result<NdArray> atan(const NdArray& x);
Result<NdArray> log1p(const NdArray& x);
Result<NdArray> acosh(const NdArray& x);
Result<NdArray> asinh(const NdArray& x);
Result<NdArray> atanh(const NdArray& x);
Result<NdArray> expm1(const NdArray& x);
Result<NdArray> cbrt(const NdArray& x);
Result<NdArray> floor(const NdArray& x);
Result<NdArray> ceil(const NdArray& x);
Result<NdArray> trunc(const NdArray& x);
Result<NdArray> square(const NdArray& x);
Result<NdArray> reciprocal(const NdArray& x);
Result<NdArray> deg2rad(const NdArray& x);
Result<NdArray> rad2deg(const NdArray& x);
Result<NdArray> sign(const NdArray& x);

// abs(x): the engine for a real array, hypot of the parts (serial) for a complex one.
Result<NdArray> abs(const NdArray& x);
// The slots of abs(a) and -a: serial, the lock held.
Result<NdArray> absolute(const NdArray& a);
Result<NdArray> negative(const NdArray& a);

// Rounding: serial, the lock held.
Result<NdArray> rint(const NdArray& x);
Result<NdArray> round(const NdArray& x, NDigits ndigits);
Result<NdArray> round_method(const NdArray& a, NDigits ndigits);

// Inspection and step functions: serial; frexp releases the lock.
Result<NdArray> signbit(const NdArray& x);
Result<NdArray> spacing(const NdArray& x);
Result<NdArray> sinc(const NdArray& x);
Result<NdArray> heaviside(const NdArray& x, double h0);
Result<std::pair<NdArray, NdArray>> frexp(const NdArray& x);

// clip(a, a_min, a_max) and the method: serial, the lock held.
Result<NdArray> clip(const NdArray& a, double a_min, double a_max);
Result<NdArray> clip_method(const NdArray& a, double a_min, double a_max);

}  // namespace math

template <>
struct Arg<math::NDigits> {
    math::NDigits v;
    Status set(PyObject* o, const ParamSpec&) {
        if (o == Py_None) return {};
        BR_ASSIGN(v.n, to_int32(o));
        return {};
    }
    math::NDigits get() { return v; }
};

}  // namespace brontel
