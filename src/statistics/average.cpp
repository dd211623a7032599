// average: the mean or the weighted mean of the whole array or of the lanes along one axis.
#include "statistics/lane_runner.h"
#include "statistics/axis_plan.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// Sums start from -0.0 and add one term at a time in lane order, so that a lane of -0.0 values
// keeps its sign and no pairing or reordering changes the rounding.
struct MeanOf {
    double n;
    using State = double;
    State start(int64_t) const { return -0.0; }
    void step(State& s, double x, int64_t) const { s = s + x; }
    double finish(State s, int64_t) const { return s / n; }
};

// Weight j pairs with position j of every lane; the sum of the weights is the same for every lane.
struct WeightedMeanOf {
    const double* w;
    double total;
    using State = double;
    State start(int64_t) const { return -0.0; }
    void step(State& s, double x, int64_t j) const { s = s + x * w[j]; }
    double finish(State s, int64_t) const { return s / total; }
};

}  // namespace

Result<NdArray> average(const NdArray& a, std::optional<int64_t> axis, const NdArray* weights, bool returned) {
    const Array& d = a.data;
    BR_ASSIGN(AxisReductionPlan plan, axis_reduction_plan(d, axis, false));
    const int64_t len = plan.axis_len;
    Shape shape = plan.out_shape;
    if (returned) shape.push_back(2);
    BR_ASSIGN(Array out, Array::empty(shape));
    const int64_t lanes = out.size() / (returned ? 2 : 1);

    // The weights are tested once for all lanes, and only when there is a lane.
    RowMajorValues w;
    double second = (double)len;
    if (weights && lanes > 0) {
        const Array& wd = weights->data;
        if (wd.size() != len)
            return value_error(axis ? "weights must have the same length as the axis dimension"
                                    : "weights must have the same length as data");
        if (len == 0) return value_error("sum of weights must not be zero");
        BR_ASSIGN(w, row_major_values(wd));
        if (lanes == 1 && plan.inner == 1) {
            // One lane: its weighted sum and the sum of the weights in one pass (two chains).
            BR_ASSIGN(RowMajorValues v, row_major_values(d));
            double sw = -0.0, total = -0.0;
            for (int64_t j = 0; j < len; ++j) {
                sw = sw + v.ptr[j] * w.ptr[j];
                total = total + w.ptr[j];
            }
            if (total == 0.0) return value_error("sum of weights must not be zero");
            out.base()[0] = sw / total;
            if (returned) out.base()[1] = total;
            return NdArray(std::move(out));
        }
        double total = -0.0;
        for (int64_t j = 0; j < len; ++j) total = total + w.ptr[j];
        if (total == 0.0) return value_error("sum of weights must not be zero");
        second = total;
    }
    if (lanes == 0) return NdArray(std::move(out));

    Storage averages;
    double* avg = out.base();
    if (returned) {
        averages = Storage::allocate((size_t)lanes);
        if (!averages.ptr()) return scratch_allocation_error((uint64_t)lanes);
        avg = averages.ptr();
    }
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    const Lanes g{v.ptr, plan.outer, len, plan.inner};
    if (weights) BR_TRY(run_lanes(WeightedMeanOf{w.ptr, second}, g, avg, Where::Caller));
    else BR_TRY(run_lanes(MeanOf{(double)len}, g, avg, Where::Caller));
    if (returned) {
        double* o = out.base();
        for (int64_t l = 0; l < lanes; ++l) {
            o[2 * l] = avg[l];
            o[2 * l + 1] = second;
        }
    }
    return NdArray(std::move(out));
}

}  // namespace brontel::stats
