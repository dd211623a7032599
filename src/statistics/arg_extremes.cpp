// argmax, argmin (flat index of the whole array) and argmax_axis, argmin_axis.
#include <type_traits>

#include "statistics/folds.h"
#include "statistics/plan.h"
#include "statistics/rules.h"
#include "statistics/statistics.h"

// Vectors of four doubles stay inside the vectorised clones (see folds.h): no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brontel::stats {
namespace {

// One scan in logical row-major order from element 0. argmax replaces its candidate unless the
// candidate is greater (so the last of equal maxima wins, and a NaN is taken and then replaced
// by the next element); argmin only when the candidate is greater (the first of equal minima
// wins, NaN is never taken unless it is element 0).
template <bool Max>
Result<uint64_t> flat_index(const Array& d) {
    if (d.size() == 0) return value_error("Empty array");
    double c = 0.0;
    uint64_t best = 0, i = 0;
    bool first = true;
    auto visit = [&](double x) {
        if (first) {
            c = x;
            first = false;
        } else if (Max ? !(c > x) : c > x) {
            c = x;
            best = i;
        }
        ++i;
    };
    for_each_line(d.base(), d.shape(), d.strides(), [&](const double* p, int64_t n, int64_t s) {
        if (s == 1) {
            for (int64_t k = 0; k < n; ++k) visit(p[k]);
        } else {
            for (int64_t k = 0; k < n; ++k) visit(p[k * s]);
        }
    });
    return best;
}

// FirstArgExtreme, with contiguous lanes taken whole: the strict scan from -inf settles on the
// first element equal to the lane's largest, so that index is found from the largest value.
template <bool Max>
struct FirstArgRule : FirstArgExtreme<Max> {
    double lane(const double* p, int64_t len, int64_t stride, int64_t slot) const {
        if (stride != 1) {
            auto s = this->start(slot);
            for (int64_t j = 0; j < len; ++j) this->step(s, p[j * stride], j);
            return this->finish(s, slot);
        }
        return (double)first_extreme_index<std::conditional_t<Max, MaxFold, MinFold>>(p, len);
    }
};

template <bool Max>
Result<NdArray> arg_along(const NdArray& x, std::optional<int32_t> axis) {
    const Array& d = x.data;
    if (!axis) {
        BR_ASSIGN(uint64_t i, flat_index<Max>(d));
        BR_ASSIGN(Array out, Array::scalar((double)i));
        return NdArray(std::move(out));
    }
    // A negative axis is refused: it does not count from the end here.
    if (d.ndim() == 0 || (uint64_t)(uint32_t)*axis >= d.ndim() || *axis < 0) return value_error("axis out of bounds");
    const size_t a = (size_t)*axis;
    Shape shape = reduced_shape(d.shape(), a, false);
    if (shape.empty()) shape.push_back(1);
    BR_ASSIGN(Array out, Array::filled(shape, 0.0));
    const LaneGeometry g = lane_geometry(d.shape(), a);
    if (out.size() == 0 || g.len == 0) return NdArray(std::move(out));
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    BR_TRY(run_lanes(FirstArgRule<Max>{}, Lanes{v.ptr, g.outer, g.len, g.inner}, out.base(), Where::Caller));
    return NdArray(std::move(out));
}

}  // namespace

Result<uint64_t> array_argmax(const NdArray& x) { return flat_index<true>(x.data); }
Result<uint64_t> array_argmin(const NdArray& x) { return flat_index<false>(x.data); }

Result<NdArray> argmax_axis(const NdArray& a, std::optional<int32_t> axis) { return arg_along<true>(a, axis); }
Result<NdArray> argmin_axis(const NdArray& a, std::optional<int32_t> axis) { return arg_along<false>(a, axis); }

}  // namespace brontel::stats
