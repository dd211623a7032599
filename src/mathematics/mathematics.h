// The one-argument mathematical functions: maps with real and complex rules, absolute value and
// negation, rounding, inspection of the bit pattern, step functions and clipping.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/binding/binding.h"

namespace brontel {
namespace math {

// The `ndigits` of round: None, or a 32-bit integer.
struct NDigits {
    std::optional<int32_t> n;
};

// The `base` of base_repr: a signed integer in 0..4294967295 (a base outside 2..36 is no error).
struct Radix {
    uint32_t v;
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

// The module function abs(x): the engine for a real array, hypot of the parts (a vector loop on the
// calling thread) for a complex one.
Result<NdArray> abs(const NdArray& x);
// The slots of Python's abs(a) (`__abs__`) and -a (`__neg__`): serial, the lock held.
Result<NdArray> abs_slot(const NdArray& a);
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

// A bound of clip: a number, a 0-d array (its real part) or None, which leaves that side open
// (held as NaN, which the rule reads as no bound).
struct Bound {
    double v = std::numeric_limits<double>::quiet_NaN();
};
// clip(a, a_min, a_max) and the method: serial, the lock held.
Result<NdArray> clip(const NdArray& a, Bound a_min, Bound a_max);
Result<NdArray> clip_method(const NdArray& a, Bound a_min, Bound a_max);

// i0 and interp: rules on the engine (expensive class), the lock released.
Result<NdArray> i0(const NdArray& x);
Result<NdArray> interp(const NdArray& x, const NdArray& xp, const NdArray& fp, std::optional<double> left,
                       std::optional<double> right);

// The direct convolution: convolve and correlate release the lock; polymul(a1, a2) holds it.
Result<NdArray> convolve(const NdArray& a, const NdArray& v, std::string mode);
Result<NdArray> correlate(const NdArray& a, const NdArray& v, std::string mode);
Result<NdArray> polymul(const NdArray& a1, const NdArray& a2);

// Serial, the lock held.
Result<NdArray> unwrap(const NdArray& p, std::optional<double> discont, std::optional<int64_t> axis, double period);
Result<PyObject*> base_repr(int64_t number, Radix base, uint64_t padding);
Result<NdArray> cross(const NdArray& a, const NdArray& b);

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

template <>
struct Arg<math::Bound> {
    math::Bound v;
    Status set(PyObject* o, const ParamSpec&) {
        if (o == Py_None) return {};
        if (is_ndarray(o)) {
            BR_ASSIGN(SharedBorrow hold, SharedBorrow::take(o));
            const Array& d = ndarray_of(o).data;
            if (d.ndim() != 0) return type_error("clip takes a number, a 0-d array or None as a bound, not an array of " +
                                                 std::to_string(d.ndim()) + " axes");
            v.v = *d.base();
            return {};
        }
        BR_ASSIGN(v.v, to_double(o));
        return {};
    }
    math::Bound get() { return v; }
};

template <>
struct Arg<math::Radix> {
    math::Radix v{};
    Status set(PyObject* o, const ParamSpec&) {
        BR_ASSIGN(int64_t b, to_int64(o));
        if (b < 0 || b > int64_t(UINT32_MAX)) return overflow_error("out of range integral type conversion attempted");
        v.v = uint32_t(b);
        return {};
    }
    math::Radix get() { return v; }
};

}  // namespace brontel
