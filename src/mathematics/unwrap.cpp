// unwrap(p, discont=None, axis=-1, period=2π): phase unwrapping along one axis, on the calling
// thread.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/record/axis.h"
#include "mathematics/mathematics.h"
#include "statistics/axis_plan.h"
#include "core/stop/stop.h"

namespace brontel::math {
namespace {

// The correction C after one step of difference d: at most one period, strict comparisons, so a
// jump of exactly discont stays and a NaN difference (or discont) changes nothing.
inline double corrected(double c, double d, double discont, double period) {
    if (d > discont) return c - period;
    if (d < -discont) return c + period;
    return c;
}

// Asks whether the call is to stop (core/stop/stop.h) once per this many elements done.
class StopEvery {
public:
    bool operator()(int64_t done) {
        if ((left_ -= done) > 0) return false;
        left_ = kPiece;
        return pool::stop_requested();
    }
    static constexpr int64_t kPiece = int64_t(1) << 16;

private:
    int64_t left_ = kPiece;
};

// out = s along lanes of `len` steps of `inner` elements, element k >= 1 of each lane plus the
// running correction, which follows the differences of the input values s, never of corrected ones.
// false when a signal stopped it (out then partly written).
bool unwrap_lanes(const double* s, double* out, const LaneGeometry& g, double discont, double period) {
    const int64_t block = g.len * g.inner;
    StopEvery stop;
    if (g.inner == 1) {
        for (int64_t o = 0; o < g.outer; ++o) {
            const double* in = s + o * block;
            double* dst = out + o * block;
            double c = 0.0;
            dst[0] = in[0];
            for (int64_t k0 = 1; k0 < g.len; k0 += StopEvery::kPiece) {
                const int64_t k1 = std::min(g.len, k0 + StopEvery::kPiece);
                if (stop(k1 - k0)) return false;
                for (int64_t k = k0; k < k1; ++k) {
                    c = corrected(c, in[k] - in[k - 1], discont, period);
                    dst[k] = in[k] + c;
                }
            }
        }
        return true;
    }
    // The lanes of one block advance together, row by row, each with its own correction.
    std::vector<double> c((size_t)g.inner);
    for (int64_t o = 0; o < g.outer; ++o) {
        const double* in = s + o * block;
        double* dst = out + o * block;
        for (int64_t i = 0; i < g.inner; ++i) {
            c[(size_t)i] = 0.0;
            dst[i] = in[i];
        }
        for (int64_t k = 1; k < g.len; ++k) {
            if (stop(g.inner)) return false;
            const double* prev = in + (k - 1) * g.inner;
            const double* row = in + k * g.inner;
            double* to = dst + k * g.inner;
            for (int64_t i = 0; i < g.inner; ++i) {
                c[(size_t)i] = corrected(c[(size_t)i], row[i] - prev[i], discont, period);
                to[i] = row[i] + c[(size_t)i];
            }
        }
    }
    return true;
}

}  // namespace

Result<NdArray> unwrap(const NdArray& p, std::optional<double> discont, std::optional<int64_t> axis, double period) {
    if (p.ndim() == 0) return p.clone();
    const auto a = normalize_axis(axis.value_or(-1), p.ndim());
    if (!a) return value_error("axis out of bounds");
    const Array& d = p.data;
    BR_ASSIGN(Array out, Array::empty(d.shape()));
    const LaneGeometry g = lane_geometry(d.shape(), *a);
    if (d.size() == 0) return NdArray(std::move(out));
    BR_ASSIGN(stats::RowMajorValues s, stats::row_major_values(d));
    if (g.len < 2) {
        std::copy(s.ptr, s.ptr + d.size(), out.base());
        return NdArray(std::move(out));
    }
    try {
        // A discont below period/2 counts as period/2: a step can only be corrected by a whole
        // period, so a smaller threshold would turn jumps between the two into larger ones.
        // (A NaN discont stays, and disables every correction.)
        double limit = discont.value_or(period * 0.5);
        if (limit < period * 0.5) limit = period * 0.5;
        pool::StopScope scope;  // a long unwrap may be stopped by a signal
        if (!unwrap_lanes(s.ptr, out.base(), g, limit, period)) return ErrorValue::stopped();
    } catch (const ScratchAllocationFailure& e) {
        return scratch_allocation_error(e.elements, e.item_bytes);
    } catch (const std::bad_alloc&) {
        return allocation_error_to("unwrap lanes of " + std::to_string(g.len) + " elements");
    }
    return NdArray(std::move(out));
}

}  // namespace brontel::math
