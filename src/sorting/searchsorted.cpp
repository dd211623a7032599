// searchsorted and searchsorted_axis: insertion indices, on the calling thread, in the order sort
// gives (NaN after every number, equal to itself), so that data sorted here or by NumPy gives
// NumPy's indices, a NaN value too. Neither sorts nor requires sorted data; on unsorted data each
// gives what its own search gives. searchsorted probes the array where it lies with a fixed loop
// of halving steps; searchsorted_axis gives the index at which a scan from the start of each lane
// would stop, found by binary search in the lane when it is in order, else in the lane's running
// maximum.
//
// For a number w, e < w and e <= w already put NaN after w; only a NaN w needs its own answers:
// every number is before it, and NaN is before it on the right side only.
#include <algorithm>

#include "binary/complex.h"
#include "core/record/axis.h"
#include "core/binding/object.h"
#include "sorting/sort_lanes.h"
#include "sorting/scratch.h"
#include "sorting/sorting.h"

namespace brontel::sorting {
namespace {

enum class Side { Left, Right };

Result<Side> side_of(std::string_view s) {
    if (s == "left") return Side::Left;
    if (s == "right") return Side::Right;
    return value_error("side must be 'left' or 'right'");
}

// Whether lane[0 .. n) is non-decreasing in that order: its numbers by <=, then its NaN.
bool in_order(const double* lane, int64_t n) {
    bool ok = true;
    for (int64_t k = 1; k < n; ++k) ok &= (lane[k - 1] <= lane[k]) | (lane[k] != lane[k]);
    return ok;
}

// The scan stops at the first k with e >= w (left) or e > w (right) in that order, else at n. The
// running maximum of the lane stops it at the same k: it reaches w exactly where an element does.
// So a lane out of order becomes, in place, its running maximum (NaN from its first NaN on), which
// is in order and searched like a sorted lane: one pass per lane instead of one scan per value.
void running_maximum(double* lane, int64_t n) {
    double top = n > 0 ? lane[0] : 0.0;
    for (int64_t k = 1; k < n; ++k) {
        if (top == top && !(lane[k] <= top)) top = lane[k];
        lane[k] = top;
    }
}

// The scan's answers for values w[0 .. m) in a lane verified in order: the count of elements
// below w (left) or not above it (right); for a NaN value the count of numbers (left) or n.
// Groups of values descend the lane together, so that their memory reads overlap.
template <Side S>
void bounds(const double* lane, int64_t n, const double* w, int64_t m, int64_t wstep, double* out, int64_t ostep) {
    int64_t numbers = n;
    while (numbers > 0 && lane[numbers - 1] != lane[numbers - 1]) --numbers;
    constexpr int64_t kGroup = 16;
    auto before = [](double e, double x) { return S == Side::Left ? e < x : e <= x; };
    for (int64_t i0 = 0; i0 < m; i0 += kGroup) {
        const int64_t g = std::min(kGroup, m - i0);
        int64_t base[kGroup] = {};
        double x[kGroup];
        for (int64_t i = 0; i < g; ++i) x[i] = w[(i0 + i) * wstep];
        int64_t size = n;
        while (size > 1) {
            const int64_t half = size / 2;
            for (int64_t i = 0; i < g; ++i) base[i] += before(lane[base[i] + half - 1], x[i]) ? half : 0;
            size -= half;
        }
        for (int64_t i = 0; i < g; ++i) {
            int64_t r = n == 0 ? 0 : base[i] + (before(lane[base[i]], x[i]) ? 1 : 0);
            if (x[i] != x[i]) r = S == Side::Left ? numbers : n;
            out[(i0 + i) * ostep] = (double)r;
        }
    }
}

}  // namespace

Result<uint64_t> searchsorted(const NdArray& a, double v, std::string_view side) {
    const Array& d = a.data;
    BR_ASSIGN(const Side s, side_of(side));
    const int64_t n = d.size();
    if (n == 0) return uint64_t{0};
    // The same probes for every value: ceil(log2 n) halving steps, then one last probe. A NaN v
    // is after every number, and after NaN on the right side. `at` reads flat (row-major) position p.
    const bool nan = v != v;
    auto probe = [&](double e) { return s == Side::Left ? v > e || (nan && e == e) : v >= e || nan; };
    auto search = [&](auto at) {
        int64_t base = 0, size = n;
        while (size > 1) {
            const int64_t half = size / 2;
            base = probe(at(base + half)) ? base + half : base;
            size -= half;
        }
        return (uint64_t)(base + (probe(at(base)) ? 1 : 0));
    };
    const double* e = d.base();
    if (d.is_row_major()) return search([e](int64_t p) { return e[p]; });
    return search([e, &d](int64_t p) { return e[offset_of((uint64_t)p, d.shape(), d.strides())]; });
}

Result<NdArray> searchsorted_axis(const NdArray& a, PyObject* v, std::string_view side, std::optional<int64_t> axis) {
    const Array& d = a.data;
    const auto x = normalize_axis(axis.value_or(-1), d.ndim());
    if (!x) return value_error("axis out of bounds");
    BR_ASSIGN(const Side s, side_of(side));
    const AxisLanes L(d, *x);

    // v: a number, else an ndarray whose real parts are copied (borrowed only meanwhile).
    BR_ASSIGN(const std::optional<double> number, binary::number_of(v));
    Array values;
    if (!number) {
        if (!is_ndarray(v)) return type_mismatch_error(v, "ndarray");
        BR_ASSIGN(SharedBorrow held, SharedBorrow::take(v));
        BR_ASSIGN(values, ndarray_of(v).data.to_row_major());
    }
    const int64_t m = number ? 1 : values.size();
    const double* w = number ? &*number : values.base();

    Shape shape;
    for (size_t k = 0; k < d.ndim(); ++k) {
        if (k != *x) shape.push_back(d.shape()[k]);
        else if (!number) shape.push_back(m);
    }
    // outer * m * inner results: MemoryError when the count cannot be held.
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return NdArray(std::move(out));

    const int64_t n = L.len;
    BR_ASSIGN(auto buf, Scratch<double>::make((size_t)n));
    double* lane = buf.get();
    double* o = out.base();
    for (int64_t q = 0; q < L.outer; ++q) {
        for (int64_t r = 0; r < L.inner; ++r) {
            L.gather(q * L.inner + r, 1, lane);
            // Value k of lane (q, r) goes to (q*m + k)*inner + r.
            double* dst = o + q * m * L.inner + r;
            if (!in_order(lane, n)) running_maximum(lane, n);
            if (s == Side::Left) bounds<Side::Left>(lane, n, w, m, 1, dst, L.inner);
            else bounds<Side::Right>(lane, n, w, m, 1, dst, L.inner);
        }
    }
    return NdArray(std::move(out));
}

}  // namespace brontel::sorting
