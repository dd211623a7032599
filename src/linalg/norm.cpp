// norm: vector norms of a 1-D array, matrix norms of a 2-D array, a flattened norm of any other
// rank, or the vector norm of every lane along an axis. Only the real part is read. The sums of
// the whole-array norms run in row-major order from -0.0 (an empty sum is -0.0); the lanes of the
// axis-wise norms and the maxima start from +0.0, and a maximum skips NaN.
#include <algorithm>
#include <cmath>

#include "core/record/axis.h"
#include "formatting/number_text.h"
#include "linalg/linalg.h"

namespace brontel::linalg {
namespace {

struct AbsSum {
    static double step(double acc, double x) { return acc + std::fabs(x); }
};
struct SquareSum {
    static double step(double acc, double x) { return acc + x * x; }
};
// The larger of the running value and |x|; a NaN element compares false and leaves it.
struct MaxAbs {
    static double step(double acc, double x) {
        const double a = std::fabs(x);
        return a > acc ? a : acc;
    }
};

uint64_t magnitude(int64_t s) { return s < 0 ? 0 - (uint64_t)s : (uint64_t)s; }

// Every element in row-major order, folded from `init`.
template <class Op>
double fold_all(const Array& x, double init) {
    double acc = init;
    for_each_line(x.base(), x.shape(), x.strides(), [&](const double* p, int64_t n, int64_t s) {
        if (s == 1) {
            for (int64_t i = 0; i < n; ++i) acc = Op::step(acc, p[i]);
        } else {
            for (int64_t i = 0; i < n; ++i) acc = Op::step(acc, p[i * s]);
        }
    });
    return acc;
}

// The visiting order cannot change a maximum, so contiguous runs use four running values.
double max_abs_ignore_nan(const Array& x) {
    double acc = 0.0;
    for_each_line(x.base(), x.shape(), x.strides(), [&](const double* p, int64_t n, int64_t s) {
        int64_t i = 0;
        if (s == 1) {
            double m0 = acc, m1 = acc, m2 = acc, m3 = acc;
            for (; i + 4 <= n; i += 4) {
                m0 = MaxAbs::step(m0, p[i]);
                m1 = MaxAbs::step(m1, p[i + 1]);
                m2 = MaxAbs::step(m2, p[i + 2]);
                m3 = MaxAbs::step(m3, p[i + 3]);
            }
            acc = MaxAbs::step(MaxAbs::step(m0, m1), MaxAbs::step(m2, m3));
        }
        for (; i < n; ++i) acc = MaxAbs::step(acc, p[i * s]);
    });
    return acc;
}

// out[l] = the fold from `init` of lane l, the elements base[l * ls + t * ts] for t = 0 .. n-1
// in that order, for l = 0 .. lanes-1. Lanes that run along memory are folded one at a time;
// lanes that lie side by side are stepped together, t outermost, in blocks that stay in cache.
template <class Op>
void fold_lanes(const double* base, int64_t lanes, int64_t ls, int64_t n, int64_t ts, double init, double* out) {
    if (lanes == 1 || magnitude(ts) <= magnitude(ls)) {
        for (int64_t l = 0; l < lanes; ++l) {
            const double* p = base + l * ls;
            double acc = init;
            for (int64_t t = 0; t < n; ++t) acc = Op::step(acc, p[t * ts]);
            out[l] = acc;
        }
        return;
    }
    constexpr int64_t kBlock = 512;
    for (int64_t l0 = 0; l0 < lanes; l0 += kBlock) {
        const int64_t lb = std::min(kBlock, lanes - l0);
        double* o = out + l0;
        for (int64_t l = 0; l < lb; ++l) o[l] = init;
        const double* row = base + l0 * ls;
        for (int64_t t = 0; t < n; ++t, row += ts) {
            if (ls == 1) {
                for (int64_t l = 0; l < lb; ++l) o[l] = Op::step(o[l], row[l]);
            } else {
                for (int64_t l = 0; l < lb; ++l) o[l] = Op::step(o[l], row[l * ls]);
            }
        }
    }
}

// The largest lane sum of absolute values (from 0.0; a sum replaces it only when greater, so a
// NaN sum never does). Lanes are columns (order 1) or rows (order +infinity) of a matrix.
// Empty lanes all sum to -0.0, which never replaces it, however many there are.
double max_lane_sum(const double* base, int64_t lanes, int64_t ls, int64_t n, int64_t ts) {
    if (n == 0) return 0.0;
    constexpr int64_t kBlock = 512;
    double sums[kBlock];
    double best = 0.0;
    for (int64_t l0 = 0; l0 < lanes; l0 += kBlock) {
        const int64_t lb = std::min(kBlock, lanes - l0);
        fold_lanes<AbsSum>(base + l0 * ls, lb, ls, n, ts, -0.0, sums);
        for (int64_t l = 0; l < lb; ++l)
            if (sums[l] > best) best = sums[l];
    }
    return best;
}

// The order as the messages write it: shortest round-trip digits without exponent, "NaN", "inf".
std::string order_text(double ord) {
    if (std::isnan(ord)) return "NaN";
    if (std::isinf(ord)) return ord > 0 ? "inf" : "-inf";
    std::string s;
    append_shortest(s, ord);
    return s;
}

constexpr double kInf = HUGE_VAL;

Result<NdArray> scalar_result(double v) {
    BR_ASSIGN(Array out, Array::scalar(v));
    return NdArray(std::move(out));
}

Result<NdArray> whole_norm(const Array& x, double ord) {
    if (x.ndim() == 1) {
        if (ord == 1.0) return scalar_result(fold_all<AbsSum>(x, -0.0));
        if (ord == 2.0) return scalar_result(std::sqrt(fold_all<SquareSum>(x, -0.0)));
        if (ord == kInf) return scalar_result(max_abs_ignore_nan(x));
        return value_error("Unsupported norm order for 1D array: " + order_text(ord));
    }
    if (x.ndim() == 2) {
        const int64_t rows = x.shape()[0], cols = x.shape()[1];
        const int64_t rs = x.strides()[0], cs = x.strides()[1];
        if (ord == 1.0) return scalar_result(max_lane_sum(x.base(), cols, cs, rows, rs));
        if (ord == 2.0) return scalar_result(std::sqrt(fold_all<SquareSum>(x, -0.0)));
        if (ord == kInf) return scalar_result(max_lane_sum(x.base(), rows, rs, cols, cs));
        return value_error("Unsupported norm order for matrix: " + order_text(ord));
    }
    if (ord == 2.0) return scalar_result(std::sqrt(fold_all<SquareSum>(x, -0.0)));
    return scalar_result(fold_all<AbsSum>(x, -0.0));
}

template <class Op>
void fold_axis(const Array& x, size_t axis, double* out) {
    Shape rest;
    Strides rest_strides;
    for (size_t k = 0; k < x.ndim(); ++k) {
        if (k == axis) continue;
        rest.push_back(x.shape()[k]);
        rest_strides.push_back(x.strides()[k]);
    }
    const int64_t n = x.shape()[axis], ts = x.strides()[axis];
    for_each_line(x.base(), rest, rest_strides, [&](const double* p, int64_t len, int64_t s) {
        fold_lanes<Op>(p, len, s, n, ts, 0.0, out);
        out += len;
    });
}

Result<NdArray> axis_norm(const Array& x, int64_t axis_arg, double ord) {
    auto axis = normalize_axis(axis_arg, x.ndim());
    if (!axis) return value_error("axis out of bounds");
    if (ord != 1.0 && ord != 2.0 && ord != kInf) return value_error("Unsupported norm order: " + order_text(ord));
    Shape shape;
    for (size_t k = 0; k < x.ndim(); ++k)
        if (k != *axis) shape.push_back(x.shape()[k]);
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return NdArray(std::move(out));
    double* o = out.base();
    if (ord == 1.0) {
        fold_axis<AbsSum>(x, *axis, o);
    } else if (ord == 2.0) {
        fold_axis<SquareSum>(x, *axis, o);
        for (int64_t i = 0, n = out.size(); i < n; ++i) o[i] = std::sqrt(o[i]);
    } else {
        fold_axis<MaxAbs>(x, *axis, o);
    }
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> norm(const NdArray& x, std::optional<double> ord, std::optional<int64_t> axis) {
    const double order = ord.value_or(2.0);
    if (axis) return axis_norm(x.data, *axis, order);
    return whole_norm(x.data, order);
}

}  // namespace brontel::linalg
